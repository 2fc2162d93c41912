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
        m_result = CommUtil_Mutex_Lock(m_handle);
        m_locked = m_result == CommRet::OK;
    }
    ~CommMutexGuard() {
        if (m_locked) CommUtil_Mutex_Unlock(m_handle);
    }
    bool locked() const { return m_locked; }
    // What the lock call answered.
    CommRet result() const { return m_result; }
    CommMutexGuard(const CommMutexGuard&) = delete;
    CommMutexGuard& operator=(const CommMutexGuard&) = delete;

private:
    void* m_handle;
    CommRet m_result;
    bool m_locked;
};
