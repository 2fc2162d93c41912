#include "SkfRig.h"

#include <gtest/gtest.h>

#include "BaseAPIEx_WBFKey.h"
#include "DeviceIo.h"
#include "SKFAPI_SKFUKey.h"
#include "SKFAPI_SKFUartUKey.h"
#include "TestDevType.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnFrameDevice.h"
#include "VtrnTestDevModel.h"

namespace skftest {

namespace {

// A read that finds nothing gives up after this long, so that a reply the
// host waits for in vain fails the case instead of hanging it.
constexpr uint64_t READ_TIMEOUT_MS = 3000;

// The class of a channel with its status parser gone.
template <class Api>
class WithoutParser : public Api {
public:
    template <class Transport>
    explicit WithoutParser(Transport* transport) : Api(transport) {
        this->m_recvParser.reset();
    }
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

protected:
    ChannelRig(int32_t devType, std::shared_ptr<testdev::DeviceModel> model, std::unique_ptr<Transport> transport)
        : m_devices(devType), m_transport(std::move(transport)) {
        EXPECT_EQ(DevRet::OK, m_devices.registration());
        m_devices.addDevice("key0", std::move(model));
        const DevEnumElement element = m_devices.element("key0");
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &m_handle));
        m_ctx.timeoutFlag = 1;
        m_ctx.timeoutMs = READ_TIMEOUT_MS;
        m_api.reset(new Api(m_transport.get()));
    }

    testdev::TestDeviceType m_devices;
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
    void loseNextReply() override {
        m_frontEnd->inject(skemu::Fault::DropReply);
        m_model->failReads({DevRet::COMMUNICATE_FAIL});
    }

private:
    WBFKeyRig(int32_t devType, std::shared_ptr<FrontEnd> frontEnd, bool cascade)
        : WBFKeyRig(devType, frontEnd, std::make_shared<vtrnemu::VtrnTestDevModel>(frontEnd), cascade) {}
    WBFKeyRig(int32_t devType, std::shared_ptr<FrontEnd> frontEnd, std::shared_ptr<vtrnemu::VtrnTestDevModel> model,
              bool cascade)
        : ChannelRig<Api, BaseAPIEx_WBFKey>(devType, model, makeTransport(cascade)),
          m_frontEnd(std::move(frontEnd)),
          m_model(std::move(model)) {}

    static std::unique_ptr<BaseAPIEx_WBFKey> makeTransport(bool cascade) {
        std::unique_ptr<BaseAPIEx_WBFKey> t(new BaseAPIEx_WBFKey);
        t->set_cascade_communicate(cascade);
        return t;
    }

    std::shared_ptr<FrontEnd> m_frontEnd;
    std::shared_ptr<vtrnemu::VtrnTestDevModel> m_model;
};

class UKeyRig : public WBFKeyRig<SKFAPI_SKFUKey, skemu::UsbKeyFrontEnd> {
public:
    explicit UKeyRig(std::shared_ptr<skemu::SmartKeyCard> card) : WBFKeyRig(0x69, std::move(card), false) {}
    Bytes rawCommand(const Bytes& apdu) const override { return apdu; }
    Bytes rawReply(const Bytes& reply) const override { return reply; }
    bool answersEmptyRaw() const override { return true; }
};

class UartUKeyRig : public WBFKeyRig<SKFAPI_SKFUartUKey, skemu::UartBridgeFrontEnd> {
public:
    explicit UartUKeyRig(std::shared_ptr<skemu::SmartKeyCard> card) : WBFKeyRig(0x73, std::move(card), true) {}
    // The bridged key reads module packets; the raw command carries one.
    Bytes rawCommand(const Bytes& apdu) const override { return vtrnemu::modulePacket(apdu, false); }
    Bytes rawReply(const Bytes& reply) const override { return vtrnemu::modulePacket(reply, false); }
    bool answersEmptyRaw() const override { return false; }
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
    }
    return "?";
}

std::vector<Channel> channels() { return {Channel::UKey, Channel::UartUKey}; }

std::unique_ptr<KeyRig> makeRig(Channel channel, std::shared_ptr<skemu::SmartKeyCard> card) {
    switch (channel) {
    case Channel::UKey:
        return std::unique_ptr<KeyRig>(new UKeyRig(std::move(card)));
    case Channel::UartUKey:
        return std::unique_ptr<KeyRig>(new UartUKeyRig(std::move(card)));
    case Channel::SPIKey:
        break;
    }
    return nullptr;
}

}  // namespace skftest
