#pragma once
// The Keccak sponge over Keccak-f[1600] with the Keccak submission's padding
// (first padding byte 0x01). Whole 8-byte words go straight into the lanes;
// bytes are gathered one by one only at the ends of a piece.
#include <cstddef>
#include <cstdint>

struct KeccakSponge {
    uint64_t partialWord;    // bytes of a lane not yet complete, little-endian
    uint64_t lanes[25];      // the state; lane (x, y) at index x + 5y
    uint32_t partialCount;   // bytes (0 to 7) held in partialWord
    uint32_t laneIndex;      // the rate lane the next complete word goes into
    uint32_t capacityLanes;  // capacity in 64-bit lanes: 2 x output bits / 64
};

void sha3_Init256(KeccakSponge* ctx);
void sha3_Init384(KeccakSponge* ctx);
void sha3_Init512(KeccakSponge* ctx);
void sha3_Update(KeccakSponge* ctx, const void* bytes, size_t length);
// Pads, permutes and returns the state as bytes (lanes little-endian): the
// digest is its first 32, 48 or 64 bytes. The bytes live in ctx.
const uint8_t* sha3_Finalize(KeccakSponge* ctx);
// The 24 rounds of Keccak-f[1600].
void keccakf(uint64_t lanes[25]);
