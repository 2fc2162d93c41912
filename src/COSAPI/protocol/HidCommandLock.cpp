/*
 * Derives a mutex name from a device name and owns one named mutex handle. Scope locks that handle
 * for its lifetime and unlocks it on exit. A Scope copies the handle when it is built, so the
 * HidCommandLock must outlive it and must not be re-created while it is held.
 */
#include "HidCommandLock.h"

#include <cstring>

#include "COSCommon.h"
#include "CommMutexWrapper.h"

HidCommandLock::~HidCommandLock() {
    if (m_handle != nullptr) CommUtil_Mutex_Destroy(m_handle);
}

std::string HidCommandLock::lockName(const uint8_t* devName, size_t len) {
    // Only the first NAME_BYTES bytes are looked at, and strnlen stops earlier at a NUL.
    const size_t n = len < NAME_BYTES ? len : NAME_BYTES;
    const char* name = reinterpret_cast<const char*>(devName);
    const std::string text(name, strnlen(name, n));
    // Names of the form "a&b&rest" share their lock from the second '&'.
    std::string suffix = text;
    const size_t first = text.find('&');
    if (first != std::string::npos) {
        const size_t second = text.find('&', first + 1);
        // The suffix keeps the second '&', e.g. "a&b&rest" gives the lock "COSAPI_Lock_&rest";
        // "a&b" or "ab" keep the whole name.
        if (second != std::string::npos) suffix = text.substr(second);
    }
    std::string lock = std::string(PREFIX) + suffix;
    // Caps the name at LOCK_NAME_BYTES - 1 characters.
    if (lock.size() > LOCK_NAME_BYTES - 1) lock.resize(LOCK_NAME_BYTES - 1);
    return lock;
}

COSRet HidCommandLock::create(const uint8_t* devName, size_t len) {
    if (devName == nullptr) return COSRet::ARGUMENTBAD;
    // The old mutex is destroyed before the new one is made, so a failed init leaves no lock and
    // exists() returns false.
    if (m_handle != nullptr) {
        CommUtil_Mutex_Destroy(m_handle);
        m_handle = nullptr;
    }
    void* handle = nullptr;
    const CommRet r = CommUtil_Mutex_Init(lockName(devName, len).c_str(), &handle);
    if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    m_handle = handle;
    return COSRet::OK;
}

HidCommandLock::Scope::Scope(const HidCommandLock& lock) : m_handle(lock.m_handle) {
    if (m_handle == nullptr) return;
    const CommRet r = CommUtil_Mutex_Lock(m_handle);
    if (r != CommRet::OK) {
        m_result = COSCommon_CommUtilRetConvert(r);
        // Clearing the handle keeps the destructor from unlocking a mutex this scope never took.
        m_handle = nullptr;
    }
}

HidCommandLock::Scope::~Scope() {
    if (m_handle != nullptr) CommUtil_Mutex_Unlock(m_handle);
}
