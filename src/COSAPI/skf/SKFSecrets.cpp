/*
 * Keeps the built-in values as a constant and a process-wide copy that callers read, replace or
 * restore; the copy starts equal to the built-ins.
 */
#include "SKFSecrets.h"

namespace {

// Copies the literal's first N characters and drops its terminator; a literal of any other length
// does not match and fails to compile.
template <size_t N>
constexpr std::array<uint8_t, N> textBytes(const char (&text)[N + 1]) {
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
    return bytes;
}

constexpr SKFSecrets kBuiltin = {
    // devAuthKey: the customary factory key of GM/T 0016 keys, "1234567812345678".
    textBytes<SKFSecrets::DEV_AUTH_KEY_SIZE>("1234567812345678"),
    // clearCosGuardBlock.
    textBytes<SKFSecrets::CLEAR_COS_GUARD_SIZE>("VT209 SKF CLEAR COS GUARD BLOCK!"),
};

SKFSecrets g_current = kBuiltin;

}  // namespace

const SKFSecrets& SKFSecrets::defaults() { return kBuiltin; }

const SKFSecrets& SKFSecrets_Current() { return g_current; }

void SKFSecrets_Set(const SKFSecrets& secrets) { g_current = secrets; }

void SKFSecrets_Reset() { g_current = kBuiltin; }
