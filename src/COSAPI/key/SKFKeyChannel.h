#pragma once
// How the key device and fingerprint classes reach a smart key: the
// transport they were given (borrowed; the connection owns it), the framing
// record its codec takes, the APDU command set of the channel and the link
// key an exchange carries. Every operation is written once against this
// interface; a channel is one instance of SKFKeyChannelOf.
#include <memory>
#include <type_traits>
#include <utility>

#include "BaseAPIEx.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "CmdSet_APDU.h"
#include "COSReturnCode.h"

class SKFKeyChannel {
public:
    // Which link key an exchange carries: none, or the one the transport
    // holds for its secure channel (null unless one was set up there).
    enum class Crypt { None, Secure };

    virtual ~SKFKeyChannel() = default;

    virtual bool hasTransport() const = 0;
    // A fresh APDU command set of the channel.
    virtual std::unique_ptr<CmdSet_APDU> newApdu() const = 0;
    // One whole exchange, one write, one read, under a fresh framing record.
    virtual COSRet exchange(void* dev, const void* ctx, Crypt crypt, const CmdSet& out, CmdSet& in) = 0;
    // The same for a command that must reach the key at most once (it
    // spends a PIN try or the key's challenge): where the transport's
    // exchange writes a command again after a lost reply, one write and one
    // read instead, and a lost reply fails the call.
    virtual COSRet exchangeOnce(void* dev, const void* ctx, Crypt crypt, const CmdSet& out, CmdSet& in) = 0;
    virtual COSRet write(void* dev, const void* ctx, Crypt crypt, const CmdSet& out) = 0;
    virtual COSRet read(void* dev, const void* ctx, Crypt crypt, CmdSet& in) = 0;
    // The transport's named lock.
    virtual COSRet initCommunicateMutex(const uint8_t* name, size_t length) = 0;
};

namespace skfkey_detail {
// The transport's secure-channel key where the transport has one.
template <class T, class = void>
struct HasLinkKey : std::false_type {};
template <class T>
struct HasLinkKey<T, std::void_t<decltype(std::declval<T&>().activeCryptParam)>> : std::true_type {};

template <class T>
const CmdCryptParam* linkKeyOf(T* transport) {
    if constexpr (HasLinkKey<T>::value) {
        return transport->activeCryptParam;
    } else {
        (void)transport;
        return nullptr;
    }
}
}  // namespace skfkey_detail

template <class Transport, class FramingParam, class ApduSet>
class SKFKeyChannelOf : public SKFKeyChannel {
public:
    explicit SKFKeyChannelOf(Transport* transport) : m_transport(transport) {}

    bool hasTransport() const override { return m_transport != nullptr; }
    std::unique_ptr<CmdSet_APDU> newApdu() const override { return std::unique_ptr<CmdSet_APDU>(new ApduSet); }

    COSRet exchange(void* dev, const void* ctx, Crypt crypt, const CmdSet& out, CmdSet& in) override {
        FramingParam param = framing();
        return m_transport->sendCommand(dev, ctx, key(crypt), nullptr, &param, &out, &in);
    }
    COSRet exchangeOnce(void* dev, const void* ctx, Crypt crypt, const CmdSet& out, CmdSet& in) override {
        if constexpr (BaseAPIEx_RepeatsCommands<Transport>::value) {
            FramingParam param = framing();
            const COSRet r = m_transport->sendOutput(dev, ctx, key(crypt), nullptr, &param, &out);
            if (r != COSRet::OK) return r;
            return m_transport->sendInput(dev, ctx, key(crypt), nullptr, &param, &in);
        } else {
            // The transport never writes a command twice: its whole exchange,
            // with the locks and pauses it takes around it.
            return exchange(dev, ctx, crypt, out, in);
        }
    }
    COSRet write(void* dev, const void* ctx, Crypt crypt, const CmdSet& out) override {
        FramingParam param = framing();
        return m_transport->sendOutput(dev, ctx, key(crypt), nullptr, &param, &out);
    }
    COSRet read(void* dev, const void* ctx, Crypt crypt, CmdSet& in) override {
        FramingParam param = framing();
        return m_transport->sendInput(dev, ctx, key(crypt), nullptr, &param, &in);
    }
    COSRet initCommunicateMutex(const uint8_t* name, size_t length) override {
        return m_transport->initCommunicateMutex(name, length);
    }

    Transport* transport() const { return m_transport; }

protected:
    // The framing record of one exchange, with the channel's values.
    virtual FramingParam framing() const { return FramingParam(); }

private:
    const CmdCryptParam* key(Crypt crypt) const {
        return crypt == Crypt::Secure ? skfkey_detail::linkKeyOf(m_transport) : nullptr;
    }

    Transport* m_transport;
};
