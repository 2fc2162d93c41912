#pragma once
// The command lock of the HID key and HID e-wallet transports: the named
// recursive mutex "COSAPI_Lock_" followed by the device name from its second
// '&' on (the whole name when it has fewer than two), so that every
// transport object of one device in the process shares it. The device name
// serves only as the lock's name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "COSReturnCode.h"

class HidCommandLock {
public:
    static constexpr char PREFIX[] = "COSAPI_Lock_";
    // The most bytes of a device name that count, and of a lock name.
    static constexpr size_t NAME_BYTES = 512;
    static constexpr size_t LOCK_NAME_BYTES = 1024;

    HidCommandLock() = default;
    ~HidCommandLock();
    HidCommandLock(const HidCommandLock&) = delete;
    HidCommandLock& operator=(const HidCommandLock&) = delete;

    // The lock name for a device name of len bytes (up to its first NUL).
    static std::string lockName(const uint8_t* devName, size_t len);

    // Creates (or joins) the lock of a device name, giving up a lock made
    // before. ARGUMENTBAD for a missing name; a mutex failure is converted.
    COSRet create(const uint8_t* devName, size_t len);
    bool exists() const { return m_handle != nullptr; }
    void* handle() const { return m_handle; }

    // Holds the lock, when there is one, for one scope.
    class Scope {
    public:
        explicit Scope(const HidCommandLock& lock);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // OK when the lock is held or there is none to take.
        COSRet result() const { return m_result; }

    private:
        void* m_handle;
        COSRet m_result = COSRet::OK;
    };

private:
    void* m_handle = nullptr;
};
