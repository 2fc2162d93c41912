#pragma once
// A smart key with a fingerprint sensor, on the USB key transport or behind
// the UART bridge, through the real transport and DeviceIo to the emulated
// key (tests/emu/smartkey). The classes under test are built on the rig's
// transport.
#include <cstdint>
#include <memory>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "DeviceIo.h"
#include "FingerSensor.h"
#include "SmartKeyCard.h"
#include "TestDevType.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnTestDevModel.h"

namespace keytest {

using Bytes = std::vector<uint8_t>;

class WbfKeyRig {
public:
    // cascade: the key behind the UART bridge; else the USB key.
    explicit WbfKeyRig(bool cascade, skemu::CardConfig config = {})
        : card(std::make_shared<skemu::SmartKeyCard>(std::move(config))),
          sensor(std::make_shared<skemu::FingerSensor>()),
          m_devices(cascade ? 0x73 : 0x69) {
        card->attachFingerSensor(sensor);
        std::shared_ptr<vtrnemu::FrameDevice> frontEnd;
        if (cascade) {
            bridge = std::make_shared<skemu::UartBridgeFrontEnd>(card);
            frontEnd = bridge;
        } else {
            frontEnd = std::make_shared<skemu::UsbKeyFrontEnd>(card);
        }
        transport.set_cascade_communicate(cascade);
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(frontEnd);
        m_devices.registration();
        m_devices.addDevice("key0", model);
        const DevEnumElement element = m_devices.element("key0");
        DeviceIo_Connect_Ex(&element, nullptr, &m_handle);
        m_ctx.timeoutFlag = 1;
        m_ctx.timeoutMs = 3000;
    }
    ~WbfKeyRig() {
        if (m_handle != nullptr) DeviceIo_DisConnect_Ex(m_handle, nullptr);
    }

    void* dev() { return m_handle; }
    void* ctx() { return &m_ctx; }
    bool connected() const { return m_handle != nullptr; }

    std::shared_ptr<skemu::SmartKeyCard> card;
    std::shared_ptr<skemu::FingerSensor> sensor;
    // The key behind the UART bridge (null on the USB key), and the device
    // model both sit on: what the key sends unasked is queued there.
    std::shared_ptr<skemu::UartBridgeFrontEnd> bridge;
    std::shared_ptr<vtrnemu::VtrnTestDevModel> model;
    BaseAPIEx_WBFKey transport;

private:
    testdev::TestDeviceType m_devices;
    DevHandle* m_handle = nullptr;
    _cosDeviceContext m_ctx{};
};

}  // namespace keytest
