/*
 * Builds the template check hash: duro_hash copies the current starting-value setting into out and
 * XOR-folds the data into its 16 bytes, and hash_value sums those bytes into one number for trace
 * lines.
 */
#include "duro_hash.h"

#include <cstring>

#include "g3_constants.h"

void duro_hash(const uint8_t* data, int length, uint8_t out[16]) {
    if (out == nullptr) {
        return;
    }
    std::memcpy(out, g3_setting_value(g3_setting::duro_hash_start), 16);
    if (data == nullptr) {
        return;
    }
    for (int i = 0; i < length; ++i) {
        out[i % 16] ^= data[i];
    }
}

int hash_value(const uint8_t* data, int length) {
    uint8_t hash[16];
    duro_hash(data, length, hash);
    int sum = 0;
    for (uint8_t byte : hash) {
        sum += byte;
    }
    return sum;
}
