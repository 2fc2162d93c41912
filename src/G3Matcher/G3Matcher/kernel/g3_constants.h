#pragma once
// Fixed values of the algorithm's persisted data. Stored templates carry check
// values computed from them, so they never change between releases. They are
// never logged.
#include <cstdint>

// Starting value of the template check hash (duro_hash).
extern const uint8_t G3_DURO_HASH_START[16];
// Initialisation vector of LTTAESCipher / LTTAESDeCipher (AES-CBC).
extern const uint8_t G3_LTT_AES_IV[16];
