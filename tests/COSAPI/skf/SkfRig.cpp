#include "SkfRig.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstring>

#include "BaseAPIEx_HIDKey.h"
#include "BaseAPIEx_SPIKey.h"
#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_WBFKey.h"
#include "BaseAPIEx_Z581Quenta.h"
#include "COSAPI.h"
#include "DeviceIo.h"
#include "HidKeyDevice.h"
#include "HidReportTestDevice.h"
#include "SKFAPI_SKFKey.h"
#include "SKFAPI_SKFSPIKey.h"
#include "SKFAPI_SKFSerial.h"
#include "SKFAPI_SKFUKey.h"
#include "SKFAPI_SKFUartUKey.h"
#include "SKFAPI_Z581Quenta.h"
#include "SerialDevice.h"
#include "SerialKeyModel.h"
#include "TestDevKeys.h"
#include "TestDevType.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnFrameDevice.h"
#include "VtrnTestDevModel.h"

namespace skftest {

namespace {

// A read that finds nothing gives up after this long, so that a reply the
// host waits for in vain fails the case instead of hanging it.
constexpr uint64_t READ_TIMEOUT_MS = 3000;

// Between a key's front end and its device model: loses the reply of a
// chosen command after the key has run it.
class LossyLink : public vtrnemu::FrameDevice {
public:
    explicit LossyLink(std::shared_ptr<vtrnemu::FrameDevice> key) : m_key(std::move(key)) {}

    std::vector<vtrnemu::Bytes> onHostWrite(const vtrnemu::Bytes& written) override {
        std::vector<vtrnemu::Bytes> replies = m_key->onHostWrite(written);
        // Only a write that completed a command brings replies.
        if (replies.empty() || m_countdown == 0) return replies;
        if (--m_countdown != 0) return replies;
        lost = true;
        return {};
    }
    void loseReplyOf(unsigned nth) { m_countdown = nth; }

    // A reply went missing and the host has not read in vain yet.
    std::atomic<bool> lost{false};

private:
    std::shared_ptr<vtrnemu::FrameDevice> m_key;
    std::atomic<unsigned> m_countdown{0};
};

// The device model whose read fails at the transfer level where the link
// lost a reply, as a broken USB read does.
class LossyReads : public testdev::DeviceModel {
public:
    LossyReads(std::shared_ptr<vtrnemu::VtrnTestDevModel> model, std::shared_ptr<LossyLink> link)
        : m_model(std::move(model)), m_link(std::move(link)) {}
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        if (exchange.mode == DEV_MODE_RECEIVE && m_link->lost.exchange(false)) return DevRet::COMMUNICATE_FAIL;
        return m_model->exchange(exchange, reply);
    }

private:
    std::shared_ptr<vtrnemu::VtrnTestDevModel> m_model;
    std::shared_ptr<LossyLink> m_link;
};

// The class of a channel with its status parser gone.
template <class Api>
class WithoutParser : public Api {
public:
    template <class Transport>
    explicit WithoutParser(Transport* transport) : Api(transport) {
        this->m_recvParser.reset();
    }
};

// The class of a channel with helpers of its own.
template <class Api>
class WithOwnHelpers : public Api {
public:
    template <class Transport>
    WithOwnHelpers(Transport* transport, unsigned* randomCalls) : Api(transport), m_randomCalls(randomCalls) {}

    COSRet checkPinType(uint8_t type) override { return type <= 2 ? COSRet::OK : COSRet::ARGUMENTBAD; }
    COSRet genRandom(void* dev, void* ctx, uint8_t* out, size_t length) override {
        ++*m_randomCalls;
        return Api::genRandom(dev, ctx, out, length);
    }

private:
    unsigned* m_randomCalls;
};

// The rig of one channel: a device type, a device model on it, the open
// connection, the transport and the object under test.
template <class Api, class Transport>
class ChannelRig : public KeyRig {
public:
    ~ChannelRig() override {
        m_api.reset();
        if (m_handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(m_handle, nullptr));
        }
    }

    SKFAPI& api() override { return *m_api; }
    std::unique_ptr<SKFAPI> withoutTransport() override { return std::unique_ptr<SKFAPI>(new Api(nullptr)); }
    std::unique_ptr<SKFAPI> withoutParser() override {
        return std::unique_ptr<SKFAPI>(new WithoutParser<Api>(m_transport.get()));
    }
    std::unique_ptr<SKFAPI> withOwnHelpers(unsigned* randomCalls) override {
        return std::unique_ptr<SKFAPI>(new WithOwnHelpers<Api>(m_transport.get(), randomCalls));
    }

protected:
    // On a device model of the test device type.
    ChannelRig(int32_t devType, std::shared_ptr<testdev::DeviceModel> model, std::unique_ptr<Transport> transport)
        : ChannelRig(std::move(transport)) {
        m_devices.reset(new testdev::TestDeviceType(devType));
        EXPECT_EQ(DevRet::OK, m_devices->registration());
        m_devices->addDevice("key0", std::move(model));
        const DevEnumElement element = m_devices->element("key0");
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &m_handle));
    }
    // On a connection the rig opens itself.
    explicit ChannelRig(std::unique_ptr<Transport> transport) : m_transport(std::move(transport)) {
        m_ctx.timeoutFlag = 1;
        m_ctx.timeoutMs = READ_TIMEOUT_MS;
        m_api.reset(new Api(m_transport.get()));
    }

    std::unique_ptr<testdev::TestDeviceType> m_devices;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<SKFAPI> m_api;
};

// The USB key and the key behind a UART bridge share the USB WBF transport
// and its device model.
template <class Api, class FrontEnd>
class WBFKeyRig : public ChannelRig<Api, BaseAPIEx_WBFKey> {
public:
    WBFKeyRig(int32_t devType, std::shared_ptr<skemu::SmartKeyCard> card, bool cascade)
        : WBFKeyRig(devType, std::make_shared<FrontEnd>(std::move(card)), cascade) {}

    bool inject(skemu::Fault fault, unsigned count) override { return m_frontEnd->inject(fault, count); }
    bool transportRepeats() const override { return true; }
    void loseReplyOf(unsigned nth) override { m_link->loseReplyOf(nth); }

    // The facade finds the key under the device type of the COS type; one
    // other than the rig's own is put in front of the same key.
    COSRet connectFacade(_COSAPI_COSTYPE cosType, _COSAPIContext** out) override {
        _DEV_DEVTYPE devType = 0;
        COSRet r = COSAPI_DevTypeFromCOSType(cosType, &devType);
        if (r != COSRet::OK) return r;
        bool listed = devType == this->m_devices->type();
        for (const auto& other : m_others) listed = listed || devType == other->type();
        if (!listed) {
            m_others.emplace_back(new testdev::TestDeviceType(devType));
            EXPECT_EQ(DevRet::OK, m_others.back()->registration());
            m_others.back()->addDevice("key0", m_model);
        }
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strcpy(element.devName, "key0");
        return COSAPI_Connect(&element, &this->m_ctx, out);
    }

private:
    WBFKeyRig(int32_t devType, std::shared_ptr<FrontEnd> frontEnd, bool cascade)
        : WBFKeyRig(devType, frontEnd, std::make_shared<LossyLink>(frontEnd), cascade) {}
    WBFKeyRig(int32_t devType, std::shared_ptr<FrontEnd> frontEnd, std::shared_ptr<LossyLink> link, bool cascade)
        : WBFKeyRig(devType, std::move(frontEnd), link,
                    std::make_shared<LossyReads>(std::make_shared<vtrnemu::VtrnTestDevModel>(link), link), cascade) {}
    WBFKeyRig(int32_t devType, std::shared_ptr<FrontEnd> frontEnd, std::shared_ptr<LossyLink> link,
              std::shared_ptr<LossyReads> model, bool cascade)
        : ChannelRig<Api, BaseAPIEx_WBFKey>(devType, model, makeTransport(cascade)),
          m_frontEnd(std::move(frontEnd)),
          m_link(std::move(link)),
          m_model(std::move(model)) {}

    static std::unique_ptr<BaseAPIEx_WBFKey> makeTransport(bool cascade) {
        std::unique_ptr<BaseAPIEx_WBFKey> t(new BaseAPIEx_WBFKey);
        t->set_cascade_communicate(cascade);
        return t;
    }

    std::shared_ptr<FrontEnd> m_frontEnd;
    std::shared_ptr<LossyLink> m_link;
    std::shared_ptr<LossyReads> m_model;
    std::vector<std::unique_ptr<testdev::TestDeviceType>> m_others;
};

class UKeyRig : public WBFKeyRig<SKFAPI_SKFUKey, skemu::UsbKeyFrontEnd> {
public:
    explicit UKeyRig(std::shared_ptr<skemu::SmartKeyCard> card) : WBFKeyRig(0x69, std::move(card), false) {}
    std::vector<_COSAPI_COSTYPE> facadeCosTypes() const override { return {169, 196, 217, 220}; }
};

class UartUKeyRig : public WBFKeyRig<SKFAPI_SKFUartUKey, skemu::UartBridgeFrontEnd> {
public:
    explicit UartUKeyRig(std::shared_ptr<skemu::SmartKeyCard> card) : WBFKeyRig(0x73, std::move(card), true) {}
    // The bridged key reads module packets; the raw command carries one.
    Bytes rawCommand(const Bytes& apdu) const override { return vtrnemu::modulePacket(apdu, false); }
    Bytes rawReply(const Bytes& reply) const override { return vtrnemu::modulePacket(reply, false); }
    bool answersEmptyRaw() const override { return false; }
    std::vector<_COSAPI_COSTYPE> facadeCosTypes() const override { return {193, 218}; }
};

// The SPI key's class polling for replies every millisecond instead of every
// 100: the emulated key answers at once, and the suite runs every case on
// this channel too.
class QuickSPIKey : public SKFAPI_SKFSPIKey {
public:
    explicit QuickSPIKey(BaseAPIEx_SPIKey* baseAPI) : SKFAPI_SKFSPIKey(baseAPI) {}

protected:
    std::unique_ptr<Framing> newFraming() const override {
        std::unique_ptr<ChannelFraming> framing(new ChannelFraming);
        framing->param.pollMs = 1;
        return std::unique_ptr<Framing>(framing.release());
    }
};

// The key behind an SPI bridge, on its user device type. Its transport hunts
// for each reply and never writes a command again.
class SPIKeyRig : public ChannelRig<QuickSPIKey, BaseAPIEx_SPIKey> {
public:
    explicit SPIKeyRig(std::shared_ptr<skemu::SmartKeyCard> card)
        : SPIKeyRig(std::make_shared<skemu::SpiKeyModel>(std::move(card))) {}

    bool inject(skemu::Fault fault, unsigned count) override { return m_model->inject(fault, count); }

private:
    explicit SPIKeyRig(std::shared_ptr<skemu::SpiKeyModel> model)
        : ChannelRig(skemu::SpiKeyModel::DEVICE_TYPE, model,
                     // No pause after replies: the tests need none.
                     std::unique_ptr<BaseAPIEx_SPIKey>(new BaseAPIEx_SPIKey(0))),
          m_model(std::move(model)) {}

    std::shared_ptr<skemu::SpiKeyModel> m_model;
};

// The HID key on its device type, each report through the in-process test
// device: the key answers a whole command before the host reads. The
// transport is the one of SKFMOSKeyCore (no option byte), so one trailing
// report follows every reply; the transport's named lock is made as the
// key's device class makes it.
class SKFKeyRig : public ChannelRig<SKFAPI_SKFKey, BaseAPIEx_HIDKey> {
public:
    explicit SKFKeyRig(std::shared_ptr<skemu::SmartKeyCard> card)
        : SKFKeyRig(std::make_shared<skemu::HidKeyDevice>(std::move(card))) {}

    bool inject(skemu::Fault fault, unsigned count) override { return m_key->inject(fault, count); }

private:
    explicit SKFKeyRig(std::shared_ptr<skemu::HidKeyDevice> key)
        : ChannelRig(testdev::TestDeviceType::DEFAULT_TYPE, std::make_shared<hidemu::HidReportTestDevice>(key),
                     std::unique_ptr<BaseAPIEx_HIDKey>(new BaseAPIEx_HIDKey)),
          m_key(std::move(key)) {
        static const char kName[] = "hid&7c1e&100c&key0";
        EXPECT_EQ(COSRet::OK,
                  m_transport->initCommunicateMutex(reinterpret_cast<const uint8_t*>(kName), sizeof kName - 1));
    }

    std::shared_ptr<skemu::HidKeyDevice> m_key;
};

// The key on a serial module line: a pseudo-terminal whose far end the
// emulated key serves, opened as the serial device type. No link key, as on
// the connections of the serial smart-key cores.
class SKFSerialRig : public ChannelRig<SKFAPI_SKFSerial, BaseAPIEx_SerialFPModule> {
public:
    explicit SKFSerialRig(std::shared_ptr<skemu::SmartKeyCard> card)
        : ChannelRig(std::unique_ptr<BaseAPIEx_SerialFPModule>(new BaseAPIEx_SerialFPModule)),
          m_key(std::make_shared<skemu::SerialKeyModel>(std::move(card))),
          m_line(m_pty.master(), m_key) {
        m_ctx.serial = {115200, 0, 3, 0, 0};
        DevEnumElement element{};
        element.devType = SERIAL_DEVTYPE;
        std::strncpy(element.devName, m_pty.slavePath().c_str(), sizeof element.devName - 1);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, &m_ctx, &m_handle));
    }
    ~SKFSerialRig() override {
        // The connection goes before the line it runs on.
        m_api.reset();
        if (m_handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(m_handle, nullptr));
            m_handle = nullptr;
        }
    }

    // A packet cut short leaves the host waiting for the rest until its
    // read times out; the channel's own tests show that.
    bool inject(skemu::Fault fault, unsigned count) override {
        return fault != skemu::Fault::ShortReply && m_key->inject(fault, count);
    }
    // The serial transport writes a raw command as it is and hands back the
    // whole packet it read: the raw command carries a packet.
    Bytes rawCommand(const Bytes& apdu) const override { return vtrnemu::modulePacket(apdu, false); }
    Bytes rawReply(const Bytes& reply) const override { return vtrnemu::modulePacket(reply, false); }
    bool answersEmptyRaw() const override { return false; }

private:
    static constexpr int32_t SERIAL_DEVTYPE = 0x14;

    std::shared_ptr<skemu::SerialKeyModel> m_key;
    serialemu::PtyPair m_pty;
    serialemu::SerialDevice m_line;
};

// The customer key on its user device type.
class Z581QuentaRig : public ChannelRig<SKFAPI_Z581Quenta, BaseAPIEx_Z581Quenta> {
public:
    explicit Z581QuentaRig(std::shared_ptr<skemu::SmartKeyCard> card)
        : Z581QuentaRig(std::make_shared<skemu::CustomerKeyModel>(std::move(card))) {}

    // A busy key answers with a frame status of its own, which the transport
    // asks again about (the channel's own tests): it never reaches the
    // operations as a status word.
    bool inject(skemu::Fault fault, unsigned count) override {
        return fault != skemu::Fault::Busy && m_model->inject(fault, count);
    }
    // A request is one 8192-byte frame with a 12-byte header.
    size_t apduLimit() const override { return 8180; }

private:
    explicit Z581QuentaRig(std::shared_ptr<skemu::CustomerKeyModel> model)
        : ChannelRig(skemu::CustomerKeyModel::DEVICE_TYPE, model,
                     std::unique_ptr<BaseAPIEx_Z581Quenta>(new BaseAPIEx_Z581Quenta)),
          m_model(std::move(model)) {}

    std::shared_ptr<skemu::CustomerKeyModel> m_model;
};

}  // namespace

std::string channelName(Channel channel) {
    switch (channel) {
    case Channel::UKey:
        return "UKey";
    case Channel::UartUKey:
        return "UartUKey";
    case Channel::SPIKey:
        return "SPIKey";
    case Channel::SKFKey:
        return "SKFKey";
    case Channel::SKFSerial:
        return "SKFSerial";
    case Channel::Z581Quenta:
        return "Z581Quenta";
    }
    return "?";
}

std::vector<Channel> channels() {
    return {Channel::UKey, Channel::UartUKey, Channel::SPIKey, Channel::SKFKey, Channel::SKFSerial,
            Channel::Z581Quenta};
}

std::unique_ptr<KeyRig> makeRig(Channel channel, std::shared_ptr<skemu::SmartKeyCard> card) {
    switch (channel) {
    case Channel::UKey:
        return std::unique_ptr<KeyRig>(new UKeyRig(std::move(card)));
    case Channel::UartUKey:
        return std::unique_ptr<KeyRig>(new UartUKeyRig(std::move(card)));
    case Channel::SPIKey:
        return std::unique_ptr<KeyRig>(new SPIKeyRig(std::move(card)));
    case Channel::SKFKey:
        return std::unique_ptr<KeyRig>(new SKFKeyRig(std::move(card)));
    case Channel::SKFSerial:
        return std::unique_ptr<KeyRig>(new SKFSerialRig(std::move(card)));
    case Channel::Z581Quenta:
        return std::unique_ptr<KeyRig>(new Z581QuentaRig(std::move(card)));
    }
    return nullptr;
}

}  // namespace skftest
