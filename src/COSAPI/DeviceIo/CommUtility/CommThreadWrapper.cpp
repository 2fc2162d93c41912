/*
 * Forwards each C-style thread call unchanged to the matching CommThread static member.
 */
#include "CommThreadWrapper.h"

CommRet CommUtil_Thread_Create(CommThreadFunction function, void* argument, void** handleOut) {
    return CommThread::invoke(function, argument, handleOut);
}

CommRet CommUtil_Thread_Terminate(void* handle) { return CommThread::terminate(handle); }

CommRet CommUtil_Thread_Join(void* handle) { return CommThread::join(handle); }
