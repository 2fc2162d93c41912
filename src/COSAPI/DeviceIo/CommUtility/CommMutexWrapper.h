#pragma once
// Plain-function facade of the named mutexes; handles are opaque.
#include "CommReturnCode.h"

CommRet CommUtil_Mutex_Init(const char* name, void** handleOut);
CommRet CommUtil_Mutex_Destroy(void* handle);
CommRet CommUtil_Mutex_Lock(void* handle);
CommRet CommUtil_Mutex_Unlock(void* handle);

// Holds a named mutex for one scope.
class CommMutexGuard {
public:
    explicit CommMutexGuard(void* handle) : m_handle(handle) {
        m_locked = CommUtil_Mutex_Lock(m_handle) == CommRet::OK;
    }
    ~CommMutexGuard() {
        if (m_locked) CommUtil_Mutex_Unlock(m_handle);
    }
    bool locked() const { return m_locked; }
    CommMutexGuard(const CommMutexGuard&) = delete;
    CommMutexGuard& operator=(const CommMutexGuard&) = delete;

private:
    void* m_handle;
    bool m_locked;
};
