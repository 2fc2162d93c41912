#pragma once
// Named recursive mutexes in a process-wide registry: everyone who creates a
// lock with the same name gets the same mutex, counted by reference.
#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>

#include "CommReturnCode.h"

// Longest accepted name, without the terminator.
constexpr size_t COMMMUTEX_NAME_MAX = 4095;

struct CommMutexRecord {
    char name[COMMMUTEX_NAME_MAX + 1];
    pthread_mutex_t mutex;
    pthread_mutexattr_t attribute;
    uint64_t referenceCount;
};

class CommMutex {
public:
    static CommMutex* getInstance();

    CommRet create(const char* name, void** handleOut);
    CommRet destroy(void* handle);
    CommRet lock(void* handle);
    // Takes the mutex only when no other thread holds it: MUTEX_LOCK when
    // one does.
    CommRet tryLock(void* handle);
    CommRet unlock(void* handle);

    static int sleep(int64_t milliseconds);
    static uint64_t getTickCount();
    static int sleepBusy(int64_t microseconds);

    ~CommMutex();

private:
    CommMutex() = default;
    CommMutex(const CommMutex&) = delete;
    CommMutex& operator=(const CommMutex&) = delete;

    std::map<std::string, CommMutexRecord*> m_registry;

    static CommMutex* m_instance;
    static pthread_mutex_t m_contextMutex;

    // Destroys the singleton, and every mutex still registered, when the
    // library is unloaded.
    class _GarbageCollector {
    public:
        ~_GarbageCollector();
    };
    static _GarbageCollector m_gc;
};
