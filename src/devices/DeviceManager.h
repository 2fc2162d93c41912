#pragma once
// The process-wide owner of the driver's one module connection.
#include <cstdint>
#include <memory>

#include "FingerDevice.h"

class DeviceManager {
public:
    static DeviceManager* getInstance();

    // The open connection: the existing one when it still answers
    // (alreadyConnected 1), else a new one to the first supported device.
    // The listener (may be null) hears the steps of a firmware update that a
    // new connection makes. The manager keeps the connection until it drops
    // it; a caller's reference keeps it alive beyond that.
    COSRet getDevice(std::shared_ptr<FingerDevice>& out, uint8_t& alreadyConnected,
                     const vtbio_firmware_listener* firmwareListener = nullptr);
    COSRet connect(uint8_t& alreadyConnected, const vtbio_firmware_listener* firmwareListener = nullptr);
    COSRet disconnect();
    // Whether the connection the manager holds is open to the enumerated
    // device. Call with vtbio_firmware_lock() held, as every connect holds it.
    bool holdsConnected(const _COSAPI_ENUM_ELEMENT& element) const;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    DeviceManager() = default;
    ~DeviceManager();

    bool m_connected = false;
    std::shared_ptr<FingerDevice> m_device;

    // Disconnects and deletes the manager when the library is unloaded.
    class _GarbageCollector {
    public:
        ~_GarbageCollector();
    };
    static DeviceManager* m_instance;
    static _GarbageCollector m_gc;
};
