/*
 * Keeps one process-wide manager, made on the first getInstance under a mutex and deleted by a
 * static collector when statics are destroyed, which owns at most one FingerDevice. connect first
 * asks the held device to confirm itself without forcing; if it does not answer, it is dropped,
 * devices are enumerated and the first one is connected with force. getDevice wraps connect and
 * hands out the shared pointer, so a caller's copy outlives a later disconnect. Both hold the
 * recursive firmware lock throughout.
 */
#include "DeviceManager.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "COSCommon.h"
#include "vtbio_firmware.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {
// Guards both the lazy creation in getInstance and the deletion in the collector's destructor.
std::mutex g_instanceMutex;
constexpr size_t kMaxEnumElements = 256;
}  // namespace

DeviceManager* DeviceManager::m_instance = nullptr;
DeviceManager::_GarbageCollector DeviceManager::m_gc;

DeviceManager::_GarbageCollector::~_GarbageCollector() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete DeviceManager::m_instance;
    DeviceManager::m_instance = nullptr;
}

DeviceManager* DeviceManager::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!m_instance) m_instance = new DeviceManager();
    return m_instance;
}

DeviceManager::~DeviceManager() { disconnect(); }

// Only drops the manager's reference; the FingerDevice, whose destructor disconnects it, lives on
// while any caller still holds a copy.
COSRet DeviceManager::disconnect() {
    if (m_connected) {
        m_connected = false;
        m_device.reset();
    }
    return COSRet::OK;
}

bool DeviceManager::holdsConnected(const _COSAPI_ENUM_ELEMENT& element) const {
    if (!m_connected || !m_device || !m_device->isConnected()) return false;
    const _COSAPI_ENUM_ELEMENT& held = m_device->getElement();
    return held.cosType == element.cosType &&
           std::strncmp(held.devName, element.devName, sizeof(held.devName)) == 0;
}

COSRet DeviceManager::getDevice(std::shared_ptr<FingerDevice>& out, uint8_t& alreadyConnected,
                                const vtbio_firmware_listener* firmwareListener) {
    VTBIO_TRACE(code);
    out.reset();
    std::lock_guard<std::recursive_mutex> firmwareLock(vtbio_firmware_lock());
    if ((code = connect(alreadyConnected, firmwareListener)) == COSRet::OK) out = m_device;
    return code;
}

COSRet DeviceManager::connect(uint8_t& alreadyConnected, const vtbio_firmware_listener* firmwareListener) {
    VTBIO_TRACE(code);
    std::lock_guard<std::recursive_mutex> firmwareLock(vtbio_firmware_lock());
    alreadyConnected = 0;
    if (m_connected) {
        // Marked connected but holding no device: reported as OK with alreadyConnected 0, and
        // getDevice hands out an empty pointer.
        if (!m_device) return code = COSRet::OK;
        code = m_device->connect(alreadyConnected, 0, firmwareListener);
        // A connection an operation is using counts as connected, also while
        // the operation reconnects it.
        if (code == COSRet::OK && (alreadyConnected || m_device->isConnected())) return code;
        // The module no longer answers: start over with a fresh enumeration.
        disconnect();
    }

    std::vector<_COSAPI_ENUM_ELEMENT> elements(kMaxEnumElements);
    size_t count = elements.size();
    code = FingerDevice::enumDevice(elements.data(), &count);
    VTBIO_LOG("enumDevice return %s", VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))));
    if (code != COSRet::OK) return code;
    if (count == 0) return code = COSRet::ENUM_FAIL;

    // Only the first enumerated element is used, and force 1 makes the device open a fresh handle;
    // on failure the device is dropped and m_connected stays false, so the next call enumerates
    // again.
    m_device = std::make_shared<FingerDevice>(&elements[0]);
    code = m_device->connect(alreadyConnected, 1, firmwareListener);
    VTBIO_LOG("connect return %s", VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))));
    if (code != COSRet::OK) {
        m_device.reset();
        return code;
    }
    m_connected = true;
    return code;
}
