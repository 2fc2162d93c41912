#pragma once
// Work area of the learned descriptor: one per feature detection or match,
// handed to the option record's descriptor callback with every patch.
#include <cstddef>

constexpr size_t ML_DESCRIPTOR_WORK_BYTES = 21728;

// A zeroed work area of ML_DESCRIPTOR_WORK_BYTES, or null when memory is short.
void* MLdescriptor_init();
// Releases it; null is ignored.
void MLdescriptor_uninit(void* area);
