#pragma once
// The algorithm's only contact with the system allocator and the C string
// routines. Everything above goes through KSAlloc/KSCAlloc/KSFree
// (KernelSysLib.h); the mem_ family is kept for ports that want the
// 32-bit-length forms.
#include <cstddef>
#include <cstdint>

// Zero-filled array of count elements of size bytes (calloc); null when the
// system has no memory left.
void* sys_alloc(size_t count, size_t size);
void* sys_realloc(void* block, size_t size);
void sys_free(void* block);

void* mem_alloc(uint32_t size);
void* mem_realloc(void* block, uint32_t size);
void mem_free(void* block);

// Copies length bytes and returns destination. Callers keep the ranges
// apart; an overlap is still copied correctly.
void* mem_move(void* destination, const void* source, uint32_t length);
void* mem_set(void* block, int byte, uint32_t length);
int mem_compare(const void* a, const void* b, uint32_t length);
