/*
 * Implements the Keccak sponge. Init zeroes the state and fixes the capacity. sha3_Update packs
 * input bytes little-endian into 64-bit words and XORs each word into the next rate lane, running
 * keccakf whenever the rate fills. sha3_Finalize pads, permutes once more and exposes the state
 * bytes. partialWord, partialCount and laneIndex carry progress across updates, so the order must
 * be init, any number of updates, then one finalize.
 */
#include "sha3.h"

#include <cstring>

namespace {

constexpr uint64_t keccakf_rndc[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL,
    0x8000000080008000ULL, 0x000000000000808bULL, 0x0000000080000001ULL,
    0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL,
    0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL,
    0x000000000000800aULL, 0x800000008000000aULL, 0x8000000080008081ULL,
    0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// rho offsets (t + 1)(t + 2) / 2 mod 64, in the order of the pi walk.
constexpr unsigned keccakf_rotc[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                       27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};

// Lanes x + 5y visited by the pi walk (x, y) -> (y, 2x + 3y mod 5) from (1, 0).
constexpr unsigned keccakf_piln[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                       15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// n must be 1 to 63, since a shift by 64 is undefined; every value passed here lies in that range.
inline uint64_t rotl64(uint64_t v, unsigned n) { return (v << n) | (v >> (64 - n)); }

// Reading p[7] first puts p[0] in the low byte on any host byte order.
inline uint64_t loadLittle64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Zeroing everything also clears laneIndex and the partial word, so a context can be reinitialised
// and reused.
void init(KeccakSponge* ctx, uint32_t capacityLanes) {
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->capacityLanes = capacityLanes;
}

// For SHA3-256 the capacity is 8 lanes, leaving 17 rate lanes (136 bytes) per permutation.
uint32_t rateLanes(const KeccakSponge* ctx) { return 25 - ctx->capacityLanes; }

// Adds one complete word to the next rate lane, permuting when the rate is full.
void absorbWord(KeccakSponge* ctx, uint64_t word) {
    ctx->lanes[ctx->laneIndex] ^= word;
    if (++ctx->laneIndex == rateLanes(ctx)) {
        keccakf(ctx->lanes);
        ctx->laneIndex = 0;
    }
}

}  // namespace

void keccakf(uint64_t st[25]) {
    uint64_t bc[5];
    for (int round = 0; round < 24; ++round) {
        // theta
        for (int i = 0; i < 5; ++i) {
            bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
        }
        for (int i = 0; i < 5; ++i) {
            // Column i is changed by column i-1 XOR column i+1 rotated by 1.
            const uint64_t t = bc[(i + 4) % 5] ^ rotl64(bc[(i + 1) % 5], 1);
            for (int j = 0; j < 25; j += 5) st[j + i] ^= t;
        }
        // rho and pi as one walk
        uint64_t carried = st[1];
        for (int j = 0; j < 24; ++j) {
            const unsigned lane = keccakf_piln[j];
            const uint64_t old = st[lane];
            st[lane] = rotl64(carried, keccakf_rotc[j]);
            carried = old;
        }
        // chi
        for (int j = 0; j < 25; j += 5) {
            // The row is copied first because chi must read the original neighbours, not ones
            // already changed.
            for (int i = 0; i < 5; ++i) bc[i] = st[j + i];
            for (int i = 0; i < 5; ++i) st[j + i] ^= (~bc[(i + 1) % 5]) & bc[(i + 2) % 5];
        }
        // iota
        st[0] ^= keccakf_rndc[round];
    }
}

void sha3_Init256(KeccakSponge* ctx) { init(ctx, 256 * 2 / 64); }
void sha3_Init384(KeccakSponge* ctx) { init(ctx, 384 * 2 / 64); }
void sha3_Init512(KeccakSponge* ctx) { init(ctx, 512 * 2 / 64); }

void sha3_Update(KeccakSponge* ctx, const void* bytes, size_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // This is the number of bytes that completes the partial word; the & 7 turns 8 (nothing held)
    // into 0.
    const uint32_t missing = (8 - ctx->partialCount) & 7;

    // Example: with 5 bytes held, 10 new bytes give 3 that complete a word, no whole words, and 7
    // held afterwards.
    if (length < missing) {
        while (length--) ctx->partialWord |= uint64_t(*in++) << (8 * ctx->partialCount++);
        return;
    }
    if (missing) {
        for (uint32_t i = 0; i < missing; ++i) {
            ctx->partialWord |= uint64_t(*in++) << (8 * ctx->partialCount++);
        }
        length -= missing;
        absorbWord(ctx, ctx->partialWord);
        ctx->partialWord = 0;
        ctx->partialCount = 0;
    }
    for (; length >= 8; length -= 8, in += 8) absorbWord(ctx, loadLittle64(in));
    while (length--) ctx->partialWord |= uint64_t(*in++) << (8 * ctx->partialCount++);
}

const uint8_t* sha3_Finalize(KeccakSponge* ctx) {
    // The 0x01 padding byte goes just after the held bytes (shift at most 56). laneIndex is always
    // below the rate here.
    ctx->lanes[ctx->laneIndex] ^= ctx->partialWord ^ (uint64_t(1) << (8 * ctx->partialCount));
    // This is the last rate lane; its top bit is the closing 0x80, which shares a lane with 0x01
    // when laneIndex is that lane.
    ctx->lanes[24 - ctx->capacityLanes] ^= 0x8000000000000000ULL;
    keccakf(ctx->lanes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Swapping makes the bytes in memory match the little-endian lane order on big-endian hosts.
    for (uint64_t& lane : ctx->lanes) lane = __builtin_bswap64(lane);
#endif
    // The pointer stays valid only while ctx lives and is not reinitialised.
    return reinterpret_cast<const uint8_t*>(ctx->lanes);
}
