#pragma once
// Plain-function facade of the thread wrapper; handles are opaque.
#include "CommThread.h"

CommRet CommUtil_Thread_Create(CommThreadFunction function, void* argument, void** handleOut);
// Waits for the thread to end (it is told to stop by its own flag first) and
// frees the handle; never cancels.
CommRet CommUtil_Thread_Terminate(void* handle);
CommRet CommUtil_Thread_Join(void* handle);
