#include "ml_descriptor.h"

#include "KernelSysLib.h"

void* MLdescriptor_init() { return KSCAlloc(1, ML_DESCRIPTOR_WORK_BYTES); }

void MLdescriptor_uninit(void* area) { KSFree(area); }
