#pragma once
// The algorithm's own AES (FIPS-197) for its persisted data: templates and
// probes travel under AES-256-ECB, the decision data under AES-192-ECB. Data
// is processed in place, whole 16-byte blocks only: the length is rounded
// down to a multiple of 16 and any tail bytes stay as they are (the template
// envelope leaves them in plain).
#include <cstdint>

enum : int {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_OFB = 3,
    AES_MODE_CFB = 4,  // 128-bit feedback
    AES_MODE_CTR = 5,  // big-endian 128-bit counter starting at the IV
};

// Enciphers or deciphers length bytes of data in place with a 16, 24 or 32
// byte key. The 16-byte IV is read only and may be null in ECB mode.
// 0 on success; -1001 for another key length, an unknown mode or a negative
// length; -1002 for a missing key, data or IV. On failure the data is left
// untouched, so callers that store the result must check it.
[[nodiscard]] int AESEncryptChecked(uint8_t* data, const uint8_t* key, int length,
                                    unsigned keyLength, const uint8_t* iv, int mode);
[[nodiscard]] int AESDecryptChecked(uint8_t* data, const uint8_t* key, int length,
                                    unsigned keyLength, const uint8_t* iv, int mode);

// The same without a result: a refused call is reported in the trace log as an
// error and the data stays unchanged.
void AESEncrypt(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                const uint8_t* iv, int mode);
void AESDecrypt(uint8_t* data, const uint8_t* key, int length, unsigned keyLength,
                const uint8_t* iv, int mode);

// AES-CBC under the library's fixed IV. 1 on success, 0 when refused.
int LTTAESCipher(uint8_t* data, const uint8_t* key, unsigned keyLength, int dataLength);
int LTTAESDeCipher(uint8_t* data, const uint8_t* key, unsigned keyLength, int dataLength);
