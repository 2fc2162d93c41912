/*
 * Keeps named, recursive, process-shared pthread mutexes in a registry held by one lazily made
 * singleton. Each create of a name adds a reference to the same record, and each destroy drops
 * one. The last destroy frees the mutex and the record. Lock, tryLock and unlock work straight on
 * the handle without the registry's context mutex. A static collector deletes the singleton at
 * unload and sets g_unloaded, so getInstance returns NULL from then on.
 */
#include "CommMutex.h"

#include <sys/select.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "CommTime.h"

CommMutex* CommMutex::m_instance = nullptr;
pthread_mutex_t CommMutex::m_contextMutex = PTHREAD_MUTEX_INITIALIZER;
// A static object whose destructor runs at unload and deletes the singleton.
CommMutex::_GarbageCollector CommMutex::m_gc;

namespace {

// Set once the registry has been torn down at unload: handles still held by
// late destructors are then stale and must not be touched.
bool g_unloaded = false;

class ContextLock {
public:
    explicit ContextLock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~ContextLock() { pthread_mutex_unlock(&m_); }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    pthread_mutex_t& m_;
};

}  // namespace

CommMutex* CommMutex::getInstance() {
    ContextLock guard(m_contextMutex);
    // After unload no new instance is made, so callers get NULL; a failed nothrow new also gives
    // NULL.
    if (!m_instance && !g_unloaded) m_instance = new (std::nothrow) CommMutex();
    return m_instance;
}

CommRet CommMutex::create(const char* name, void** handleOut) {
    if (!name || !handleOut) return CommRet::ARGUMENT_BAD;
    // strnlen reads at most COMMMUTEX_NAME_MAX + 1 bytes, so an overlong name is refused without
    // scanning it to the end.
    if (strnlen(name, COMMMUTEX_NAME_MAX + 1) > COMMMUTEX_NAME_MAX) return CommRet::ARGUMENT_BAD;

    ContextLock guard(m_contextMutex);
    // A registered name gets the same record back with one more reference, so each successful
    // create needs its own destroy.
    auto found = m_registry.find(name);
    if (found != m_registry.end()) {
        found->second->referenceCount++;
        *handleOut = found->second;
        return CommRet::OK;
    }

    auto* record = static_cast<CommMutexRecord*>(std::calloc(1, sizeof(CommMutexRecord)));
    if (!record) return CommRet::HOST_MEMORY;
    if (pthread_mutexattr_init(&record->attribute) != 0) {
        std::free(record);
        return CommRet::MUTEX_CREATE;
    }
    // The recursive type lets the holding thread lock again, but each lock then needs its own
    // unlock.
    if (pthread_mutexattr_setpshared(&record->attribute, PTHREAD_PROCESS_SHARED) != 0 ||
        pthread_mutexattr_settype(&record->attribute, PTHREAD_MUTEX_RECURSIVE) != 0 ||
        pthread_mutex_init(&record->mutex, &record->attribute) != 0) {
        pthread_mutexattr_destroy(&record->attribute);
        std::free(record);
        return CommRet::MUTEX_CREATE;
    }
    std::memcpy(record->name, name, std::strlen(name) + 1);
    record->referenceCount = 1;
    try {
        // emplace can throw bad_alloc, and everything set up above is undone before HOST_MEMORY is
        // returned.
        m_registry.emplace(record->name, record);
    } catch (const std::bad_alloc&) {
        pthread_mutex_destroy(&record->mutex);
        pthread_mutexattr_destroy(&record->attribute);
        std::free(record);
        return CommRet::HOST_MEMORY;
    }
    *handleOut = record;
    return CommRet::OK;
}

CommRet CommMutex::destroy(void* handle) {
    if (!handle) return CommRet::ARGUMENT_BAD;
    auto* record = static_cast<CommMutexRecord*>(handle);

    ContextLock guard(m_contextMutex);
    // Only the last reference tears the record down; earlier destroys just lower the count.
    if (record->referenceCount > 1) {
        record->referenceCount--;
        return CommRet::OK;
    }
    // If the destroy below fails, the record stays registered with a count of 0, and a later
    // create of that name raises it to 1.
    record->referenceCount = 0;
    // The mutex goes first: if a thread still holds it the record stays
    // registered, with its attribute, and a later destroy tries again.
    if (pthread_mutex_destroy(&record->mutex) != 0) return CommRet::MUTEX_DESTROY;
    pthread_mutexattr_destroy(&record->attribute);
    m_registry.erase(record->name);
    std::free(record);
    return CommRet::OK;
}

// These calls skip the context mutex, so the handle must stay registered until the matching
// destroy.
CommRet CommMutex::lock(void* handle) {
    if (!handle) return CommRet::ARGUMENT_BAD;
    auto* record = static_cast<CommMutexRecord*>(handle);
    return pthread_mutex_lock(&record->mutex) == 0 ? CommRet::OK : CommRet::MUTEX_LOCK;
}

CommRet CommMutex::tryLock(void* handle) {
    if (!handle) return CommRet::ARGUMENT_BAD;
    auto* record = static_cast<CommMutexRecord*>(handle);
    // A mutex held elsewhere and any other failure both give MUTEX_LOCK.
    return pthread_mutex_trylock(&record->mutex) == 0 ? CommRet::OK : CommRet::MUTEX_LOCK;
}

CommRet CommMutex::unlock(void* handle) {
    if (!handle) return CommRet::ARGUMENT_BAD;
    auto* record = static_cast<CommMutexRecord*>(handle);
    return pthread_mutex_unlock(&record->mutex) == 0 ? CommRet::OK : CommRet::MUTEX_UNLOCK;
}

int CommMutex::sleep(int64_t milliseconds) {
    while (milliseconds > 0) {
        // Sleeps in steps of at most 1,000,000 ms so each step fits int32_t; for example,
        // 2,500,000 ms runs as 1,000,000 + 1,000,000 + 500,000.
        int32_t step = milliseconds > 1000000 ? 1000000 : static_cast<int32_t>(milliseconds);
        CommUtil_Sleep(step);
        milliseconds -= step;
    }
    return 0;
}

uint64_t CommMutex::getTickCount() { return CommUtil_GetTickCount(); }

int CommMutex::sleepBusy(int64_t microseconds) {
    if (microseconds > 0) {
        struct timeval tv;
        // 2,500,000 µs splits into tv_sec 2 and tv_usec 500,000; select with no descriptors only
        // waits out the time.
        tv.tv_sec = microseconds / 1000000;
        tv.tv_usec = microseconds % 1000000;
        select(0, nullptr, nullptr, nullptr, &tv);
    }
    return 0;
}

// Frees every record still registered, whatever its reference count.
CommMutex::~CommMutex() {
    for (auto& entry : m_registry) {
        pthread_mutex_destroy(&entry.second->mutex);
        pthread_mutexattr_destroy(&entry.second->attribute);
        std::free(entry.second);
    }
    m_registry.clear();
}

// Runs at static destruction under the context mutex, and g_unloaded then stops getInstance from
// making a new registry.
CommMutex::_GarbageCollector::~_GarbageCollector() {
    ContextLock guard(m_contextMutex);
    delete m_instance;
    m_instance = nullptr;
    g_unloaded = true;
}
