#pragma once
// Allocation entry points of the fingerprint algorithm. Every block the
// algorithm owns comes from KSAlloc or KSCAlloc and goes back through KSFree,
// so that a port changes memory handling in one place.
#include <cstddef>
#include <cstdint>

// Zero-filled block of size bytes, or null when memory is short.
void* KSAlloc(uint64_t size);
// Zero-filled block of count * size bytes, or null when memory is short or
// the product does not fit in a size_t.
void* KSCAlloc(size_t count, size_t size);
// Releases a block of KSAlloc or KSCAlloc; null is ignored.
void KSFree(void* block);
// Resizing is not offered: always 0, nothing changes.
int KSReAlloc();
