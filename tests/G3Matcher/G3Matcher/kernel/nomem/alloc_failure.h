#pragma once
// Makes a chosen allocation of the algorithm fail: the test executable links
// with -Wl,--wrap=_Z9sys_allocmm and includes this header in one file.
#include <cstddef>

// sys_alloc(size_t, size_t) has C++ linkage; the linker wraps its mangled
// name (_Z9sys_allocmm).
extern "C" void* __real__Z9sys_allocmm(size_t count, size_t size);

namespace {

int g_failAt = 0;  // 1-based allocation to fail while armed; 0 disarmed
int g_allocations = 0;

}  // namespace

extern "C" void* __wrap__Z9sys_allocmm(size_t count, size_t size) {
    if (g_failAt > 0 && ++g_allocations == g_failAt) {
        return nullptr;
    }
    return __real__Z9sys_allocmm(count, size);
}
