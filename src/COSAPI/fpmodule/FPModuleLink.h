#pragma once
// What a fingerprint-module device class needs of its connection's transport:
// one exchange, a lone write and a lone read, the transport's lock hook, and
// the link session state the transport keeps for every API object of the
// connection (the link key in force, the transport's own key record and the
// connection's feature set).
//
// The device classes hold their transport through this interface, so that
// the module operations are written once for the USB WBF, HID and serial
// transports alike. FPModuleTransportLink adapts any transport that offers
// the usual members (sendCommand, sendOutput, sendInput,
// initCommunicateMutex, activeCryptParam, cryptParam, and the connection's
// feature set as FPModuleLinkFeatures finds it); the framing record of each
// exchange is a fresh default one of the transport's kind.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BaseAPIEx.h"
#include "COSReturnCode.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "CmdSet_SModule.h"

class COSFeature_FPModule;

// Whether a command travels under the link key in force (in clear until one
// is set) or always in clear.
enum class FPModuleCipher { Session, Clear };

class FPModuleLink {
public:
    virtual ~FPModuleLink() = default;

    // False when the device class was made without a transport.
    virtual bool present() const = 0;
    virtual COSRet initCommunicateMutex(const uint8_t* devName, size_t length) = 0;

    // One write and its reply.
    virtual COSRet exchange(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out,
                            CmdSet& in) = 0;
    // The exchange of a module command, made again by the transport while
    // the line fails or the module answers that the command arrived damaged
    // or found it busy; the caller maps the last reply's status. A transport
    // without such a form makes one exchange.
    virtual COSRet exchangeRepeating(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet_SModule& out,
                                     CmdSet_SModule& in) {
        return exchange(dev, devCtx, cipher, out, in);
    }
    // One exchange whose transfers wait at most defaultTimeoutMs when the
    // caller's context sets no time-out of its own; a context that sets one
    // keeps it. Here on a copy of the context; a transport whose framing
    // record carries such a time-out puts it there instead.
    virtual COSRet exchangeWithDefaultTimeout(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out,
                                              CmdSet& in, uint64_t defaultTimeoutMs) {
        _cosDeviceContext ctx{};
        const COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
        if (r != COSRet::OK) return r;
        if (ctx.timeoutFlag == 0) {
            ctx.timeoutFlag = 1;
            ctx.timeoutMs = defaultTimeoutMs;
        }
        return exchange(dev, &ctx, cipher, out, in);
    }
    // A write whose reply is not awaited.
    virtual COSRet write(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out) = 0;
    // One read, with no write before it.
    virtual COSRet read(void* dev, const void* devCtx, FPModuleCipher cipher, CmdSet& in) = 0;

    // The link key in force: null while commands travel in clear.
    virtual CmdCryptParam* sessionCrypt() const = 0;
    virtual void setSessionCrypt(CmdCryptParam* crypt) = 0;
    // The transport's own key record, which the session key and IV go to.
    virtual CmdCryptParam& ownCrypt() = 0;
    // The connection's feature set (not owned), null until a connect set-up
    // stores one.
    virtual COSFeature_FPModule* features() const = 0;
    virtual void setFeatures(COSFeature_FPModule* features) = 0;
};

// Where a transport keeps the connection's feature set. Transports of the
// module families have a member of that name; others specialise this.
template <class Transport>
struct FPModuleLinkFeatures {
    static COSFeature_FPModule* get(const Transport& t) { return t.moduleFeatures; }
    static void set(Transport& t, COSFeature_FPModule* features) { t.moduleFeatures = features; }
};

template <class Transport, class Framing>
class FPModuleTransportLink : public FPModuleLink {
public:
    explicit FPModuleTransportLink(Transport* transport) : m_transport(transport) {}

    Transport* transport() const { return m_transport; }

    bool present() const override { return m_transport != nullptr; }

    COSRet initCommunicateMutex(const uint8_t* devName, size_t length) override {
        return m_transport->initCommunicateMutex(devName, length);
    }

    COSRet exchange(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out, CmdSet& in) override {
        Framing framing;
        return m_transport->sendCommand(dev, devCtx, cryptFor(cipher), nullptr, &framing, &out, &in);
    }

    COSRet write(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out) override {
        Framing framing;
        return m_transport->sendOutput(dev, devCtx, cryptFor(cipher), nullptr, &framing, &out);
    }

    COSRet read(void* dev, const void* devCtx, FPModuleCipher cipher, CmdSet& in) override {
        Framing framing;
        return m_transport->sendInput(dev, devCtx, cryptFor(cipher), nullptr, &framing, &in);
    }

    CmdCryptParam* sessionCrypt() const override { return m_transport->activeCryptParam; }
    void setSessionCrypt(CmdCryptParam* crypt) override { m_transport->activeCryptParam = crypt; }
    CmdCryptParam& ownCrypt() override { return m_transport->cryptParam; }
    COSFeature_FPModule* features() const override { return FPModuleLinkFeatures<Transport>::get(*m_transport); }
    void setFeatures(COSFeature_FPModule* features) override {
        FPModuleLinkFeatures<Transport>::set(*m_transport, features);
    }

protected:
    const CmdCryptParam* cryptFor(FPModuleCipher cipher) const {
        return cipher == FPModuleCipher::Session ? m_transport->activeCryptParam : nullptr;
    }

private:
    Transport* m_transport;
};

template <class Framing, class Transport>
std::unique_ptr<FPModuleLink> FPModuleLink_Make(Transport* transport) {
    return std::unique_ptr<FPModuleLink>(new FPModuleTransportLink<Transport, Framing>(transport));
}
