/*
 * Wraps POSIX threads: invoke heap-allocates a record holding the function and argument, starts a
 * joinable thread on threadEntry with that record, and hands the record back as the handle. join,
 * and terminate, which only forwards to it, waits for the thread and then deletes the record, so
 * each handle is freed by its join.
 */
#include "CommThread.h"

#include <new>

namespace {

// Runs the caller's function on the new thread and discards its int result; the thread itself
// returns nullptr.
void* threadEntry(void* argument) {
    auto* record = static_cast<CommThreadRecord*>(argument);
    if (record && record->function) record->function(record->argument);
    return nullptr;
}

}  // namespace

int CommThread::createThread(void* (*startRoutine)(void*), void* argument,
                             unsigned char detached, pthread_t* threadOut) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return rc;
    pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    rc = pthread_create(threadOut, &attr, startRoutine, argument);
    // The attribute is released whether or not the thread started.
    pthread_attr_destroy(&attr);
    return rc;
}

int CommThread::terminateThread(pthread_t threadId, unsigned char cancel) {
    if (cancel) pthread_cancel(threadId);
    return pthread_join(threadId, nullptr);
}

int CommThread::joinThread(pthread_t threadId) { return pthread_join(threadId, nullptr); }

CommRet CommThread::invoke(CommThreadFunction function, void* argument, void** handleOut) {
    if (!function || !handleOut) return CommRet::ARGUMENT_BAD;
    auto* record = new (std::nothrow) CommThreadRecord{function, argument, pthread_t(), false};
    if (!record) return CommRet::HOST_MEMORY;
    // The id is written by pthread_create before the new thread can observe
    // the record, so the thread never sees a half-filled record.
    if (createThread(threadEntry, record, 0, &record->threadId) != 0) {
        delete record;
        return CommRet::FAIL;
    }
    record->started = true;
    *handleOut = record;
    return CommRet::OK;
}

CommRet CommThread::terminate(void* handle) { return join(handle); }

CommRet CommThread::join(void* handle) {
    if (!handle) return CommRet::ARGUMENT_BAD;
    auto* record = static_cast<CommThreadRecord*>(handle);
    // The record is deleted only after pthread_join returns, so the thread never reads a freed
    // record.
    if (record->started) joinThread(record->threadId);
    delete record;
    return CommRet::OK;
}
