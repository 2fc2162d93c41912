/*
 * Routes every allocation through sys_alloc and sys_free, turning away sizes a size_t cannot hold
 * and zeroing KSCAlloc blocks itself before returning them.
 */
#include "KernelSysLib.h"

#include <cstring>
#include <limits>

#include "plat_mem_linux.h"

void* KSAlloc(uint64_t size) {
    // Where size_t is 64 bits wide this test can never hold.
    if (size > std::numeric_limits<size_t>::max()) {
        return nullptr;
    }
    return sys_alloc(1, static_cast<size_t>(size));
}

void* KSCAlloc(size_t count, size_t size) {
    // A wrapped product would hand back a block far smaller than asked for.
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) {
        return nullptr;
    }
    const size_t total = count * size;
    void* block = KSAlloc(total);
    if (block != nullptr && total != 0) {
        std::memset(block, 0, total);
    }
    return block;
}

void KSFree(void* block) {
    if (block != nullptr) {
        sys_free(block);
    }
}

int KSReAlloc() { return 0; }
