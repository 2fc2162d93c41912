/*
 * Thin wrappers over the C allocator and byte functions. sys_alloc zeroes memory through calloc,
 * while mem_alloc does not; blocks from both go back through free. The byte helpers return early
 * on zero length, so memmove, memset and memcmp are called only with a nonzero length.
 */
#include "plat_mem_linux.h"

#include <cstdlib>
#include <cstring>

void* sys_alloc(size_t count, size_t size) { return std::calloc(count, size); }

void* sys_realloc(void* block, size_t size) { return std::realloc(block, size); }

void sys_free(void* block) { std::free(block); }

void* mem_alloc(uint32_t size) { return std::malloc(size); }

void* mem_realloc(void* block, uint32_t size) { return std::realloc(block, size); }

void mem_free(void* block) { std::free(block); }

void* mem_move(void* destination, const void* source, uint32_t length) {
    if (length != 0) {
        std::memmove(destination, source, length);
    }
    return destination;
}

void* mem_set(void* block, int byte, uint32_t length) {
    if (length != 0) {
        std::memset(block, byte, length);
    }
    return block;
}

int mem_compare(const void* a, const void* b, uint32_t length) {
    // Zero length compares as equal.
    return length == 0 ? 0 : std::memcmp(a, b, length);
}
