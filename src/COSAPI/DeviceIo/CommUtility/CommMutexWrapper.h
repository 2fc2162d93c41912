#pragma once
// Plain-function facade of the named mutexes; handles are opaque.
#include <mutex>

#include "CommReturnCode.h"

CommRet CommUtil_Mutex_Init(const char* name, void** handleOut);
CommRet CommUtil_Mutex_Destroy(void* handle);
CommRet CommUtil_Mutex_Lock(void* handle);
// Takes the mutex only when no other thread holds it (the holder may take it
// again); MUTEX_LOCK when another thread does.
CommRet CommUtil_Mutex_TryLock(void* handle);
CommRet CommUtil_Mutex_Unlock(void* handle);

// Holds a named mutex for one scope.
class CommMutexGuard {
public:
    explicit CommMutexGuard(void* handle) : m_handle(handle), m_result(CommUtil_Mutex_Lock(handle)) {}
    // Only when no other thread holds it; locked() tells whether it was taken.
    CommMutexGuard(void* handle, std::try_to_lock_t)
        : m_handle(handle), m_result(CommUtil_Mutex_TryLock(handle)) {}
    ~CommMutexGuard() {
        if (locked()) CommUtil_Mutex_Unlock(m_handle);
    }
    bool locked() const { return m_result == CommRet::OK; }
    // The answer of the lock: why it was not taken.
    CommRet result() const { return m_result; }
    CommMutexGuard(const CommMutexGuard&) = delete;
    CommMutexGuard& operator=(const CommMutexGuard&) = delete;

private:
    void* m_handle;
    CommRet m_result;
};
