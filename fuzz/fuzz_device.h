#pragma once
// A device behind the real DeviceIo dispatcher for the targets whose
// decoders sit above a transport: the DeviceIo test device type lists one
// device, answered by the target's model, and the process keeps one open
// connection to it. Each input resets the model, not the connection.
#include <memory>

#include "DevCommon.h"
#include "DeviceIo.h"
#include "TestDevType.h"

namespace vtfuzz {

template <class Model>
class DeviceBehindDeviceIo {
public:
    // Made on first use and kept to the end: DeviceIo holds the type.
    static DeviceBehindDeviceIo& get() {
        static DeviceBehindDeviceIo* device = new DeviceBehindDeviceIo;
        return *device;
    }

    Model& model() { return *m_model; }
    // The open device; null when it could not be opened.
    DevHandle* handle() const { return m_handle; }

    // A caller's context whose transfers wait briefly: the model answers at
    // once or not at all.
    static _cosDeviceContext context() {
        _cosDeviceContext ctx{};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 50;
        return ctx;
    }

private:
    DeviceBehindDeviceIo() : m_model(std::make_shared<Model>()) {
        m_devices.addDevice("device0", m_model);
        const DevEnumElement element = m_devices.element("device0");
        DeviceIo_Connect_Ex(&element, nullptr, &m_handle);
    }

    testdev::TestDeviceType m_devices;
    std::shared_ptr<Model> m_model;
    DevHandle* m_handle = nullptr;
};

}  // namespace vtfuzz
