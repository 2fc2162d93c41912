#pragma once
// A minimal joinable-thread wrapper.
#include <pthread.h>

#include "CommReturnCode.h"

typedef int (*CommThreadFunction)(void* argument);

struct CommThreadRecord {
    CommThreadFunction function;
    void* argument;
    pthread_t threadId;
    bool started;
};

class CommThread {
public:
    CommThread() {}
    ~CommThread() {}

    static CommRet invoke(CommThreadFunction function, void* argument, void** handleOut);
    static CommRet terminate(void* handle);
    static CommRet join(void* handle);

    // Starts a thread (detached when the flag is non-zero); 0 on success, the
    // POSIX error otherwise.
    static int createThread(void* (*startRoutine)(void*), void* argument,
                            unsigned char detached, pthread_t* threadOut);
    // Cancels first when the flag is non-zero, then joins.
    static int terminateThread(pthread_t threadId, unsigned char cancel);
    static int joinThread(pthread_t threadId);
};
