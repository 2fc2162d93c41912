/*
 * Every test in the fixture starts and ends through reset(), which unloads verification if it is
 * active, frees the enrolment database and cached features, closes the algorithm, resets the
 * settings, zeroes the learning policy and restores the identity match order. make_record,
 * record_policy and record_order pack and unpack the policy at bytes 2-15 and the order at bytes
 * 16-35. seal and unseal encrypt and decrypt whole records under the key the settings currently
 * hold. current_policy and current_order copy the live globals so tests can compare them with a
 * record. open, open_fresh and close wrap the interface's opening and closing, and stdout_of
 * captures what a call prints.
 */
#pragma once
// Shared set-up of the algorithm interface tests: the process-wide state back
// to a closed algorithm with default settings around every test, and an
// AES-192-ECB reference (OpenSSL) with a hand-built decision-data record, so
// that the record layout and its cipher are checked apart from the code.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "g3_constants.h"

namespace algotest {

using Bytes = std::vector<uint8_t>;
using Policy = std::array<uint16_t, 7>;
using Order = std::array<int32_t, 5>;

// The 64-byte record: magic, seven little-endian u16, five little-endian
// i32, zeros.
inline Bytes make_record(const Policy& policy, const Order& order, uint8_t magic0 = 'A',
                         uint8_t magic1 = 'E') {
    // The zero fill leaves bytes 36-63 zero; for example, policy[0] = 800 (0x0320) gives r[2] =
    // 0x20 and r[3] = 0x03.
    Bytes r(64, 0);
    r[0] = magic0;
    r[1] = magic1;
    for (size_t i = 0; i < policy.size(); ++i) {
        r[2 + 2 * i] = static_cast<uint8_t>(policy[i] & 0xff);
        r[3 + 2 * i] = static_cast<uint8_t>(policy[i] >> 8);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // Converting to uint32_t before shifting keeps the shifts defined for negative entries; -1
        // becomes four 0xff bytes.
        const auto v = static_cast<uint32_t>(order[i]);
        for (size_t b = 0; b < 4; ++b) {
            r[16 + 4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
    return r;
}

inline Policy record_policy(const Bytes& r) {
    Policy p{};
    for (size_t i = 0; i < p.size(); ++i) {
        // The high byte is promoted to int before the shift, so it lands in bits 8-15 and the sum
        // fits in uint16_t.
        p[i] = static_cast<uint16_t>(r[2 + 2 * i] | r[3 + 2 * i] << 8);
    }
    return p;
}

inline Order record_order(const Bytes& r) {
    Order o{};
    for (size_t i = 0; i < o.size(); ++i) {
        uint32_t v = 0;
        for (size_t b = 0; b < 4; ++b) {
            v |= static_cast<uint32_t>(r[16 + 4 * i + b]) << (8 * b);
        }
        // Converting back to int32_t restores negative values; four 0xff bytes give -1 again.
        o[i] = static_cast<int32_t>(v);
    }
    return o;
}

// AES-ECB without padding over whole blocks through OpenSSL.
inline Bytes aes_ecb(const EVP_CIPHER* cipher, const Bytes& in, const uint8_t* key, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding is off, so `in` must be a whole number of 16-byte blocks; the extra block of room
    // covers the final call, and the resize below trims to what was produced.
    Bytes out(in.size() + 16);
    int n = 0;
    int tail = 0;
    // ECB takes no IV, hence the null pointer; the last argument picks encryption (1) or
    // decryption (0).
    EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

inline Bytes aes192_ecb(const Bytes& in, const uint8_t* key, bool encrypt) {
    return aes_ecb(EVP_aes_192_ecb(), in, key, encrypt);
}

// The key is fetched on every call, so seal and unseal follow whatever decision key the current
// settings hold.
inline const uint8_t* decision_key() { return g3_setting_value(g3_setting::decision_key); }

inline Bytes seal(const Bytes& record) { return aes192_ecb(record, decision_key(), true); }

inline Bytes unseal(const Bytes& blob) { return aes192_ecb(blob, decision_key(), false); }

inline Policy current_policy() {
    Policy p{};
    // Copies sizeof(g_learning_policy) bytes, which must not exceed the 14 bytes of Policy.
    std::memcpy(p.data(), g_learning_policy, sizeof(g_learning_policy));
    return p;
}

inline Order current_order() {
    Order o{};
    std::memcpy(o.data(), g_match_index_array, sizeof(g_match_index_array));
    return o;
}

class AlgorithmTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        // What verification and extraction keep between calls.
        if (g_g3_algo_api_state == G3API_STATE_VERIFYING) {
            g3api_verify_uninit();
        }
        g_g3_enroll_db.requested = 0;
        g_g3_enroll_db.count = 0;
        g3_free_features(g_fix_pattern_ref);
        g_fix_pattern_ref = nullptr;
        g3_free_features(g_max_img_feat);
        g_max_img_feat = nullptr;
        g3api_uninit_spd();
        g_learning = 2;
        g_nbl = 1;
        uint8_t sink[64];
        // Closes through the real interface; the 64 bytes it writes go into a scratch buffer and
        // are dropped.
        algorithm_uninitialization(sink, sizeof(sink));
        // Runs after the closing, so the decision key and the other settings are back to their
        // defaults for the next test.
        g3_settings_reset();
        std::memset(g_learning_policy, 0, sizeof(g_learning_policy));
        // Restores the identity order 0, 1, ..., G3API_MAX_TEMPLATES - 1.
        for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) {
            g_match_index_array[i] = i;
        }
        g_g3_sensor_type = 0;
        g_fix_pattern_flag = 0;
        g_verify_queue_alloc = 0;
        g_verify_queue_enable = 0;
        g_init_max_enroll = G3API_DEFAULT_MAX_ENROLL;
        g_finger_on_state = 0;
    }

    static int open(unsigned type, const Bytes& data) {
        // The last argument is always passed as 0 here.
        return algorithm_initialization_by_sensor(data.data(), data.size(), type, 0);
    }

    // Opens with 64 zero bytes in place of a saved closing record.
    static int open_fresh(unsigned type) { return open(type, Bytes(64, 0)); }

    // Closes and hands back the 64 bytes written.
    static Bytes close() {
        Bytes out(64, 0);
        algorithm_uninitialization(out.data(), static_cast<int>(out.size()));
        return out;
    }

    template <typename F>
    static std::string stdout_of(F&& run) {
        // Only one capture can be active at a time, so a nested stdout_of inside `run` is not
        // supported.
        testing::internal::CaptureStdout();
        run();
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace algotest
