#pragma once
// The smart-key command set on the customer key: each APDU the data of a
// "SAFE" request padded to 8192 bytes, answered by an "EFAS" reply, on the
// customer key transport, which writes a command once and reads until the
// key is no longer busy.
//
// Every operation draws its session id from the system's cryptographic
// generator when it starts, before its guards; all its exchanges carry it
// and every reply must echo it, so that a late reply to an earlier command
// cannot pass for this one's.
#include <memory>

#include "BaseAPIEx_Z581Quenta.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_Z581Quenta.h"
#include "SKFChannel.h"

class SKFAPI_Z581Quenta : public SKFChannel<BaseAPIEx_Z581Quenta, ProtocalParam_Z581Quenta, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_Z581Quenta(BaseAPIEx_Z581Quenta* baseAPI);

protected:
    // The record of one operation, with the result of its draw.
    struct SessionFraming : ChannelFraming {
        SessionFraming() : drawn(param.newSession()) {}
        COSRet drawn;
    };

    std::unique_ptr<Framing> newFraming() const override;
    COSRet exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                    Resend resend) override;
    bool repeatsCommands() const override { return false; }
};
