#pragma once
// The smart-key command set on the customer key: each APDU the data of a
// "SAFE" request padded to 8192 bytes, answered by an "EFAS" reply, on the
// customer key transport, which writes a command once and reads until the
// key is no longer busy.
//
// Every operation draws its session id from the system's cryptographic
// generator when it starts, before its guards; every exchange of the
// operation carries it, also those of the operations it runs inside itself
// (the challenge of a PIN verification, the command MAC), and every reply
// must echo it, so that a late reply to an earlier command cannot pass for
// this one's.
#include <memory>

#include "BaseAPIEx_Z581Quenta.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_Z581Quenta.h"
#include "SKFChannel.h"

class SKFAPI_Z581Quenta : public SKFChannel<BaseAPIEx_Z581Quenta, ProtocalParam_Z581Quenta, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_Z581Quenta(BaseAPIEx_Z581Quenta* baseAPI);

protected:
    // The record of one operation. It takes the session of the operation of
    // this object that the thread is running it inside, if any, else draws
    // one; the records of one thread live and go in nested order.
    class SessionFraming : public ChannelFraming {
    public:
        explicit SessionFraming(const SKFAPI_Z581Quenta* owner);
        ~SessionFraming() override;
        SessionFraming(const SessionFraming&) = delete;
        SessionFraming& operator=(const SessionFraming&) = delete;

        // The result of the draw: nothing is sent without a session id.
        COSRet drawn() const { return m_drawn; }

    private:
        const SKFAPI_Z581Quenta* m_owner;
        SessionFraming* m_outer;
        COSRet m_drawn = COSRet::OK;
    };

    std::unique_ptr<Framing> newFraming() const override;
    COSRet exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                    Resend resend) override;
};
