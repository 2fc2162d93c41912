/*
 * Exposes the registry's named mutexes as free functions that fetch the singleton and forward to
 * its matching member. Destroy, Lock, TryLock and Unlock refuse a NULL handle with ARGUMENT_BAD
 * before consulting the registry, while Init passes its arguments straight to create.
 */
#include "CommMutexWrapper.h"

#include "CommMutex.h"

// After unload the registry is gone; late callers get the failure codes
// instead of a dangling singleton.
CommRet CommUtil_Mutex_Init(const char* name, void** handleOut) {
    CommMutex* registry = CommMutex::getInstance();
    return registry ? registry->create(name, handleOut) : CommRet::MUTEX_CREATE;
}

CommRet CommUtil_Mutex_Destroy(void* handle) {
    CommMutex* registry = CommMutex::getInstance();
    if (!handle) return CommRet::ARGUMENT_BAD;
    // Unlike the other calls, Destroy answers OK rather than a failure code when no registry is
    // left.
    return registry ? registry->destroy(handle) : CommRet::OK;
}

CommRet CommUtil_Mutex_Lock(void* handle) {
    CommMutex* registry = CommMutex::getInstance();
    if (!handle) return CommRet::ARGUMENT_BAD;
    return registry ? registry->lock(handle) : CommRet::MUTEX_LOCK;
}

CommRet CommUtil_Mutex_TryLock(void* handle) {
    CommMutex* registry = CommMutex::getInstance();
    if (!handle) return CommRet::ARGUMENT_BAD;
    return registry ? registry->tryLock(handle) : CommRet::MUTEX_LOCK;
}

CommRet CommUtil_Mutex_Unlock(void* handle) {
    CommMutex* registry = CommMutex::getInstance();
    if (!handle) return CommRet::ARGUMENT_BAD;
    return registry ? registry->unlock(handle) : CommRet::MUTEX_UNLOCK;
}
