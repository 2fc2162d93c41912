#pragma once
// Check hash of the algorithm's templates: a 16-byte XOR fold over a
// starting value (a setting, g3_constants.h). It detects a damaged template
// body, not a forged one.
#include <cstdint>

// out[i mod 16] ^= data[i] over the starting value. A null or empty
// input (length 0 or below) gives the starting value.
void duro_hash(const uint8_t* data, int length, uint8_t out[16]);
// Sum of the 16 bytes of duro_hash (0 to 4080), printed in trace lines.
int hash_value(const uint8_t* data, int length);
