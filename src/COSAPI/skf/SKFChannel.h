#pragma once
// The channel of a smart-key class: the transport it was given, the framing
// record and command set its transport's codec takes, and the link key its
// exchanges carry. The command set itself is SKFAPI_SKFCore's.
//
// Exchanges that must not reach the key twice go out as one write and one
// read, bypassing the transport's whole-command repeat; the others go
// through the transport's sendCommand. A channel whose transport never
// writes a command twice (BaseAPIEx_RepeatsCommands) sends every exchange
// through sendCommand, keeping the locks and pauses it takes around it.
#include <memory>

#include "BaseAPIEx.h"
#include "CmdCryptParam.h"
#include "SKFAPI_SKFCore.h"

template <class Transport, class FramingParam, class CommandSet>
class SKFChannel : public SKFAPI_SKFCore {
public:
    // The transport is borrowed: the connection owns it. A null one makes
    // every operation that sends answer BASEAPI_INVALID.
    explicit SKFChannel(Transport* baseAPI) : m_baseAPI(baseAPI) {}

protected:
    // The transport's framing record of one operation, with its defaults.
    struct ChannelFraming : Framing {
        FramingParam param;
    };

    bool hasTransport() const override { return m_baseAPI != nullptr; }

    std::unique_ptr<Framing> newFraming() const override { return std::unique_ptr<Framing>(new ChannelFraming); }

    std::unique_ptr<CmdSet_APDU> newCommandSet() const override {
        return std::unique_ptr<CmdSet_APDU>(new CommandSet);
    }

    COSRet exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                    Resend resend) override {
        FramingParam& param = static_cast<ChannelFraming&>(framing).param;
        const CmdCryptParam* crypt = linkKey();
        if (resend == Resend::Never && BaseAPIEx_RepeatsCommands<Transport>::value) {
            const COSRet r = m_baseAPI->sendOutput(dev, ctx, crypt, nullptr, &param, &out);
            if (r != COSRet::OK) return r;
            return m_baseAPI->sendInput(dev, ctx, crypt, nullptr, &param, &in);
        }
        return m_baseAPI->sendCommand(dev, ctx, crypt, nullptr, &param, &out, &in);
    }

    // The link key of an exchange, read just before it; none by default.
    virtual const CmdCryptParam* linkKey() const { return nullptr; }

    Transport* m_baseAPI;
};
