/*
 * Enciphers and deciphers data in place with AES in ECB, CBC, OFB, CFB or CTR mode, using S-boxes
 * and T-tables that are computed at compile time. Each public entry point first validates its
 * arguments in checkArguments. runCipher then expands the key into a KeySchedule on the stack, in
 * inverse form only for ECB and CBC decryption. It hands the schedule to a mode loop that calls
 * RijndaelCipher or RijndaelDecipher once per 16-byte block. The schedule and the chaining blocks
 * of each call wipe themselves with explicit_bzero when they go out of scope, and the unchecked
 * and LTT wrappers log any refusal through reportRefusal.
 */
#include "AES.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "g3_constants.h"
#include "g3_sys.h"
#include "plat_log_linux.h"

namespace {

constexpr int kBlock = 16;
constexpr int kMaxRounds = 14;
// Sized for the 14-round case, 4 * 15 = 60 words; shorter keys use only a prefix of it.
constexpr int kMaxScheduleWords = 4 * (kMaxRounds + 1);  // 240 bytes

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Multiplication(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        // Doubles a, and when a bit is shifted out it folds 0x1b back in (the cast drops the
        // shifted-out bit). Example: Multiplication(0x80, 2) skips the first bit, turns a into
        // 0x1b, then adds that, giving 0x1b.
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
        b >>= 1;
    }
    return product;
}

// Called here only with shifts 1 to 4; the two shifts together rotate the byte left.
constexpr uint8_t rotl8(uint8_t x, int shift) {
    return static_cast<uint8_t>((x << shift) | (x >> (8 - shift)));
}

// S-box: multiplicative inverse followed by the affine map. Walking p through
// the powers of 3 and q through those of its inverse visits every non-zero
// byte together with its inverse.
constexpr std::array<uint8_t, 256> makeSbox() {
    std::array<uint8_t, 256> sbox{};
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        // Multiplies p by 3 with reduction; after 255 steps it returns to 1, which ends the loop
        // once every non-zero byte has been visited.
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0x00));
        // These three shift-and-xor steps multiply q by the inverse of 3, and the conditional xor
        // on the top bit keeps the result reduced.
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) {
            q ^= 0x09;
        }
        const uint8_t affine = q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4);
        sbox[p] = static_cast<uint8_t>(affine ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and p never reaches it, so its entry is set by hand to the affine map of
    // zero.
    sbox[0] = 0x63;
    return sbox;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();

constexpr std::array<uint8_t, 256> makeInvSbox() {
    std::array<uint8_t, 256> inv{};
    for (int i = 0; i < 256; ++i) {
        // Inverts the permutation, so kInvSbox[kSbox[x]] == x for every byte.
        inv[kSbox[i]] = static_cast<uint8_t>(i);
    }
    return inv;
}

constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

// The shift must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the tables use only
// 8, 16 and 24.
constexpr uint32_t rotr32(uint32_t x, int shift) { return (x >> shift) | (x << (32 - shift)); }

// Round tables: SubBytes and MixColumns (or their inverses) for one byte
// position; tables 1 to 3 are table 0 rotated.
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr RoundTables makeEncTables() {
    RoundTables t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kSbox[i];
        // The MixColumns coefficients 2, 1, 1, 3 applied to S(i) for the byte in the top position;
        // rotating by 8 * k moves the column to position k.
        t[0][i] = word(Multiplication(s, 2), s, s, Multiplication(s, 3));
        for (int k = 1; k < 4; ++k) {
            t[k][i] = rotr32(t[0][i], 8 * k);
        }
    }
    return t;
}

constexpr RoundTables makeDecTables() {
    RoundTables t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kInvSbox[i];
        // The InvMixColumns coefficients 14, 9, 13, 11 applied to the inverse S-box.
        t[0][i] = word(Multiplication(s, 14), Multiplication(s, 9), Multiplication(s, 13),
                       Multiplication(s, 11));
        for (int k = 1; k < 4; ++k) {
            t[k][i] = rotr32(t[0][i], 8 * k);
        }
    }
    return t;
}

constexpr RoundTables kTe = makeEncTables();
constexpr RoundTables kTd = makeDecTables();

// Indexed by i / nk. Index 0 is never read because expansion starts at i = nk, and the largest
// index read is 10, for 16-byte keys at i = 40.
constexpr uint8_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Big-endian: p[0] becomes the top byte, which is the byte order the T-tables index.
inline uint32_t load32(const uint8_t* p) { return word(p[0], p[1], p[2], p[3]); }

inline void store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t subWord(uint32_t w) {
    return word(kSbox[w >> 24], kSbox[(w >> 16) & 0xff], kSbox[(w >> 8) & 0xff], kSbox[w & 0xff]);
}

// InvMixColumns of one round-key word.
uint32_t MatrixMultiplication32(uint32_t w) {
    const uint8_t a0 = static_cast<uint8_t>(w >> 24);
    const uint8_t a1 = static_cast<uint8_t>(w >> 16);
    const uint8_t a2 = static_cast<uint8_t>(w >> 8);
    const uint8_t a3 = static_cast<uint8_t>(w);
    auto mix = [](uint8_t x0, uint8_t x1, uint8_t x2, uint8_t x3) {
        return static_cast<uint8_t>(Multiplication(x0, 14) ^ Multiplication(x1, 11) ^
                                    Multiplication(x2, 13) ^ Multiplication(x3, 9));
    };
    // Each output byte rotates the inputs one place, the same column rotation that MixColumns
    // uses.
    return word(mix(a0, a1, a2, a3), mix(a1, a2, a3, a0), mix(a2, a3, a0, a1), mix(a3, a0, a1, a2));
}

// One call's expanded key, wiped when the call ends.
struct KeySchedule {
    // Only the first 4 * (rounds + 1) words are filled; the rest stay unset.
    uint32_t words[kMaxScheduleWords];
    // Equal to nk + 6: 10, 12 or 14 rounds for 16, 24 or 32 byte keys.
    int rounds;

    KeySchedule() = default;
    // Copying is deleted so that no unwiped duplicate of the schedule can exist.
    KeySchedule(const KeySchedule&) = delete;
    KeySchedule& operator=(const KeySchedule&) = delete;
    // explicit_bzero is not removed as a dead store, so the key material is cleared even though
    // the object dies right after.
    ~KeySchedule() { explicit_bzero(words, sizeof(words)); }
};

// Key expansion on 32-bit words. For decryption the round keys come in
// reverse order with InvMixColumns applied to the inner ones, so that the
// inverse cipher runs in the same shape as the forward one.
void KeyExpan32(const uint8_t* key, unsigned keyLength, bool decrypt, KeySchedule& ks) {
    // Requires keyLength to be 16, 24 or 32, which checkArguments enforces. For example, 24 gives
    // nk = 6, 12 rounds and 52 words.
    const int nk = static_cast<int>(keyLength / 4);
    ks.rounds = nk + 6;
    const int total = 4 * (ks.rounds + 1);
    uint32_t* w = ks.words;
    for (int i = 0; i < nk; ++i) {
        w[i] = load32(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // Every nk-th word gets RotWord, SubWord and the round constant.
        if (i % nk == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ (uint32_t(kRcon[i / nk]) << 24);
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    if (!decrypt) {
        return;
    }
    // Swaps whole 4-word round keys end for end. The indexes meet in the middle, so with the odd
    // count of round keys the middle one stays in place.
    for (int lo = 0, hi = total - 4; lo < hi; lo += 4, hi -= 4) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t t = w[lo + k];
            w[lo + k] = w[hi + k];
            w[hi + k] = t;
        }
    }
    // The first and last round keys skip InvMixColumns because the initial key addition and the
    // final round have no MixColumns step.
    for (int i = 4; i < total - 4; ++i) {
        w[i] = MatrixMultiplication32(w[i]);
    }
}

// The rounds of the cipher on T-tables. Column j of a round takes byte k from
// state column j + step * k: step 1 is ShiftRows, step 3 its inverse.
template <int Step>
void rijndaelRounds(const KeySchedule& ks, const RoundTables& tables,
                    const std::array<uint8_t, 256>& sbox, const uint8_t in[kBlock],
                    uint8_t out[kBlock]) {
    // in is read fully into s before out is written, so in and out may be the same buffer, which
    // every mode loop relies on.
    const uint32_t* rk = ks.words;
    uint32_t s[4];
    uint32_t t[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = load32(in + 4 * j) ^ rk[j];
    }
    // Runs rounds - 1 full rounds through the tables; the last round below uses the plain S-box
    // and no MixColumns.
    for (int r = 1; r < ks.rounds; ++r) {
        rk += 4;
        for (int j = 0; j < 4; ++j) {
            // For column 0, Step 1 reads columns 0, 1, 2, 3 and Step 3 reads 0, 3, 2, 1; the & 3
            // wraps the index.
            t[j] = tables[0][s[j] >> 24] ^ tables[1][(s[(j + Step) & 3] >> 16) & 0xff] ^
                   tables[2][(s[(j + 2 * Step) & 3] >> 8) & 0xff] ^
                   tables[3][s[(j + 3 * Step) & 3] & 0xff] ^ rk[j];
        }
        std::memcpy(s, t, sizeof(s));
    }
    rk += 4;
    for (int j = 0; j < 4; ++j) {
        store32(out + 4 * j,
                word(sbox[s[j] >> 24], sbox[(s[(j + Step) & 3] >> 16) & 0xff],
                     sbox[(s[(j + 2 * Step) & 3] >> 8) & 0xff], sbox[s[(j + 3 * Step) & 3] & 0xff]) ^
                    rk[j]);
    }
}

void RijndaelCipher(const KeySchedule& ks, const uint8_t in[kBlock], uint8_t out[kBlock]) {
    rijndaelRounds<1>(ks, kTe, kSbox, in, out);
}

// Runs on the schedule of KeyExpan32 with the decrypt flag.
void RijndaelDecipher(const KeySchedule& ks, const uint8_t in[kBlock], uint8_t out[kBlock]) {
    rijndaelRounds<3>(ks, kTd, kInvSbox, in, out);
}

inline void xorBlock(uint8_t* data, const uint8_t* mask) {
    for (int i = 0; i < kBlock; ++i) {
        data[i] ^= mask[i];
    }
}

// Feedback and keystream blocks derive from the key: wiped after each call.
struct Block {
    uint8_t bytes[kBlock];
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { explicit_bzero(bytes, sizeof(bytes)); }
};

// Steps a big-endian 128-bit counter, wrapping from all 0xFF to all zero.
void ArrayIncrement(uint8_t counter[kBlock]) {
    for (int i = kBlock - 1; i >= 0; --i) {
        // Carries leftward while a byte wraps to zero; for example, last bytes 00 FF FF become 01
        // 00 00.
        if (++counter[i] != 0) {
            return;
        }
    }
}

void AESEncrypt_ECB(const KeySchedule& ks, uint8_t* data, int blocks) {
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        RijndaelCipher(ks, data, data);
    }
}

void AESDecrypt_ECB(const KeySchedule& ks, uint8_t* data, int blocks) {
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        RijndaelDecipher(ks, data, data);
    }
}

void AESEncrypt_CBC(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    const uint8_t* previous = iv;
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        // previous is first the IV and then the ciphertext block just written in place. That block
        // is never touched again, so no copy is needed.
        xorBlock(data, previous);
        RijndaelCipher(ks, data, data);
        previous = data;
    }
}

void AESDecrypt_CBC(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    Block previous;
    Block cipher;
    std::memcpy(previous.bytes, iv, kBlock);
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        // The ciphertext is saved before deciphering overwrites it, because it chains into the
        // next block.
        std::memcpy(cipher.bytes, data, kBlock);
        RijndaelDecipher(ks, data, data);
        xorBlock(data, previous.bytes);
        std::memcpy(previous.bytes, cipher.bytes, kBlock);
    }
}

// OFB is its own inverse.
void AESEncrypt_OFB(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    Block stream;
    std::memcpy(stream.bytes, iv, kBlock);
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        // The keystream is the IV enciphered again and again and never depends on the data, so the
        // same loop serves both directions.
        RijndaelCipher(ks, stream.bytes, stream.bytes);
        xorBlock(data, stream.bytes);
    }
}

void AESEncrypt_CFB(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    Block stream;
    std::memcpy(stream.bytes, iv, kBlock);
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        RijndaelCipher(ks, stream.bytes, stream.bytes);
        xorBlock(data, stream.bytes);
        // The feedback for the next block is the ciphertext this block just produced.
        std::memcpy(stream.bytes, data, kBlock);
    }
}

void AESDecrypt_CFB(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    Block stream;
    Block cipher;
    std::memcpy(stream.bytes, iv, kBlock);
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        // The feedback must be the incoming ciphertext, so it is saved before the xor turns it
        // into plaintext.
        std::memcpy(cipher.bytes, data, kBlock);
        RijndaelCipher(ks, stream.bytes, stream.bytes);
        xorBlock(data, stream.bytes);
        std::memcpy(stream.bytes, cipher.bytes, kBlock);
    }
}

// CTR is its own inverse.
void AESEncrypt_CTR(const KeySchedule& ks, uint8_t* data, int blocks, const uint8_t* iv) {
    Block counter;
    Block stream;
    std::memcpy(counter.bytes, iv, kBlock);
    for (int b = 0; b < blocks; ++b, data += kBlock) {
        // The IV itself is the first counter value, and the counter is stepped after each block.
        RijndaelCipher(ks, counter.bytes, stream.bytes);
        xorBlock(data, stream.bytes);
        ArrayIncrement(counter.bytes);
    }
}

int checkArguments(const uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                   const uint8_t* iv, int mode) {
    // Key length and mode are checked before any pointer, so a bad size reports G3_ERR_INVALID
    // even when the pointers are also null.
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) {
        return G3_ERR_INVALID;
    }
    if (mode < AES_MODE_ECB || mode > AES_MODE_CTR || length < 0) {
        return G3_ERR_INVALID;
    }
    if (key == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    // Data and IV are required only when there is at least one whole block, and ECB never reads
    // the IV.
    if (length >= kBlock && (data == nullptr || (mode != AES_MODE_ECB && iv == nullptr))) {
        return G3_ERR_ARGUMENT;
    }
    return G3_OK;
}

int runCipher(bool encrypt, uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
              const uint8_t* iv, int mode) {
    const int result = checkArguments(data, key, length, keyLength, iv, mode);
    if (result != G3_OK) {
        return result;
    }
    // Tail bytes stay unchanged: a length of 40 gives 2 blocks and leaves the last 8 bytes as they
    // were.
    const int blocks = length / kBlock;
    // Fewer than 16 bytes do nothing and skip key expansion.
    if (blocks == 0) {
        return G3_OK;
    }
    // Only ECB and CBC decryption run the inverse cipher; the stream modes
    // decipher with the forward one.
    const bool inverse = !encrypt && (mode == AES_MODE_ECB || mode == AES_MODE_CBC);
    KeySchedule ks;
    KeyExpan32(key, keyLength, inverse, ks);
    switch (mode) {
        case AES_MODE_ECB:
            encrypt ? AESEncrypt_ECB(ks, data, blocks) : AESDecrypt_ECB(ks, data, blocks);
            break;
        case AES_MODE_CBC:
            encrypt ? AESEncrypt_CBC(ks, data, blocks, iv) : AESDecrypt_CBC(ks, data, blocks, iv);
            break;
        case AES_MODE_OFB:
            AESEncrypt_OFB(ks, data, blocks, iv);
            break;
        case AES_MODE_CFB:
            encrypt ? AESEncrypt_CFB(ks, data, blocks, iv) : AESDecrypt_CFB(ks, data, blocks, iv);
            break;
        // Only CTR reaches this branch, because checkArguments bounds the mode.
        default:
            AESEncrypt_CTR(ks, data, blocks, iv);
            break;
    }
    return G3_OK;
}

// A refused call leaves the data as it was; the trace says so (the key
// length and mode only, never key material).
int reportRefusal(const char* function, int result, unsigned keyLength, int mode) {
    // Returns result unchanged so that callers can test it after logging.
    if (result != G3_OK) {
        output_log(G3_LOG_ERROR, "RIR-ALGOAPI", "AES.cpp", function, __LINE__,
                   "refused: result %d, key length %u, mode %d", result, keyLength, mode);
    }
    return result;
}

}  // namespace

int AESEncryptChecked(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                      const uint8_t* iv, int mode) {
    return runCipher(true, data, key, length, keyLength, iv, mode);
}

int AESDecryptChecked(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                      const uint8_t* iv, int mode) {
    return runCipher(false, data, key, length, keyLength, iv, mode);
}

void AESEncrypt(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                const uint8_t* iv, int mode) {
    reportRefusal("AESEncrypt", AESEncryptChecked(data, key, length, keyLength, iv, mode), keyLength,
                  mode);
}

void AESDecrypt(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                const uint8_t* iv, int mode) {
    reportRefusal("AESDecrypt", AESDecryptChecked(data, key, length, keyLength, iv, mode), keyLength,
                  mode);
}

int LTTAESCipher(uint8_t* data, const uint8_t* key, unsigned keyLength, int dataLength) {
    const int result = AESEncryptChecked(data, key, dataLength, keyLength, G3_LTT_AES_IV, AES_MODE_CBC);
    // Maps the status to 1 on success and 0 on any refusal, after logging the refusal.
    return reportRefusal("LTTAESCipher", result, keyLength, AES_MODE_CBC) == G3_OK ? 1 : 0;
}

int LTTAESDeCipher(uint8_t* data, const uint8_t* key, unsigned keyLength, int dataLength) {
    const int result = AESDecryptChecked(data, key, dataLength, keyLength, G3_LTT_AES_IV, AES_MODE_CBC);
    return reportRefusal("LTTAESDeCipher", result, keyLength, AES_MODE_CBC) == G3_OK ? 1 : 0;
}
