#pragma once
// The smart-key classes on their channels, each wired to the emulated key
// (tests/emu/smartkey) through the real transport and DeviceIo, for one
// conformance suite that runs every case on every channel.
//
//     auto card = std::make_shared<skemu::SmartKeyCard>();
//     std::unique_ptr<skftest::KeyRig> rig = skftest::makeRig(skftest::Channel::UKey, card);
//     rig->api().genRandom(rig->dev(), rig->ctx(), buf, 8);
//
// A new channel adds its value to Channel, its rig to makeRig and its name
// to channels(); every suite instantiated over channels() then runs on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "Faults.h"
#include "SKFAPI.h"
#include "SmartKeyCard.h"

namespace skftest {

using Bytes = std::vector<uint8_t>;

enum class Channel {
    UKey,      // SKFAPI_SKFUKey on the USB WBF transport
    UartUKey,  // SKFAPI_SKFUartUKey on the USB WBF transport in cascade mode
    SPIKey,    // SKFAPI_SKFSPIKey on the SPI key transport
    SKFKey,    // SKFAPI_SKFKey on the HID key transport, one trailing report after each reply
    SKFSerial, // SKFAPI_SKFSerial on the serial module transport, no link key
    Z581Quenta,  // SKFAPI_Z581Quenta on the customer key transport
};

std::string channelName(Channel channel);
// The channels the suites run on.
std::vector<Channel> channels();

class KeyRig {
public:
    virtual ~KeyRig() = default;

    // The object under test, on its transport and connection.
    virtual SKFAPI& api() = 0;
    void* dev() { return m_handle; }
    void* ctx() { return &m_ctx; }

    // Objects of the channel's class without a transport, and with a
    // transport but without a status parser.
    virtual std::unique_ptr<SKFAPI> withoutTransport() = 0;
    virtual std::unique_ptr<SKFAPI> withoutParser() = 0;
    // An object of the channel's class whose checkPinType also takes the
    // type 2 and whose genRandom counts its calls in *randomCalls.
    virtual std::unique_ptr<SKFAPI> withOwnHelpers(unsigned* randomCalls) = 0;

    // Spoils the next replies of the channel's front end.
    virtual bool inject(skemu::Fault fault, unsigned count = 1) = 0;

    // What the raw command carries for the key to read `apdu`, and what it
    // hands back for the key's reply (data || SW1 SW2); by default the APDU
    // and the reply themselves.
    virtual Bytes rawCommand(const Bytes& apdu) const { return apdu; }
    virtual Bytes rawReply(const Bytes& reply) const { return reply; }
    // Whether the key answers a raw command of no bytes at all.
    virtual bool answersEmptyRaw() const { return true; }

    // A size of serialised APDU that the channel's frames carry, the most
    // they carry where that is less than 64 KiB.
    virtual size_t apduLimit() const { return 60016; }

    // Whether the channel's transport writes a command again when its read
    // fails at the transfer level (by default not); if so, loseReplyOf(n)
    // makes the reply of the n-th command from now (1: the next) go missing
    // after the key has run the command, the host's read failing at the
    // transfer level.
    virtual bool transportRepeats() const { return false; }
    virtual void loseReplyOf(unsigned nth) { (void)nth; }

    // The COS types whose cores build the channel's classes for the facade
    // (none by default), and a facade connection of one of them opened to
    // the rig's key, its reply losses included; the caller closes it.
    virtual std::vector<_COSAPI_COSTYPE> facadeCosTypes() const { return {}; }
    virtual COSRet connectFacade(_COSAPI_COSTYPE cosType, _COSAPIContext** out) {
        (void)cosType;
        (void)out;
        return COSRet::NOT_SUPPORTED;
    }

protected:
    DevHandle* m_handle = nullptr;
    _cosDeviceContext m_ctx{};
};

std::unique_ptr<KeyRig> makeRig(Channel channel, std::shared_ptr<skemu::SmartKeyCard> card);

}  // namespace skftest
