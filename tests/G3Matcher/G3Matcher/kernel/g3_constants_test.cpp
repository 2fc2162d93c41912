/*
 * Checks the byte settings behind the kernel's keys and hash start. Each setting takes a new value
 * only at its exact size, reset brings the defaults back, and the hash starts from the setting's
 * bytes. The fixture resets the settings after every test, so a value set in one test cannot reach
 * the next.
 */
#include "g3_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "duro_hash.h"

namespace {

class G3Settings : public ::testing::Test {
protected:
    void TearDown() override { g3_settings_reset(); }
};

struct Sized {
    g3_setting which;
    size_t size;
};
// Expected byte length of each setting; the loop checks it against g3_setting_size before using it
// as a buffer length.
constexpr Sized kSettings[] = {{g3_setting::duro_hash_start, 16},
                               {g3_setting::decision_key, 24},
                               {g3_setting::template_key, 32},
                               {g3_setting::probe_key, 32}};

TEST_F(G3Settings, EachSettingTakesOnlyItsOwnSize) {
    for (const Sized& s : kSettings) {
        SCOPED_TRACE(static_cast<int>(s.which));
        ASSERT_EQ(s.size, g3_setting_size(s.which));
        const std::vector<uint8_t> before(g3_setting_value(s.which),
                                          g3_setting_value(s.which) + s.size);
        const std::vector<uint8_t> other(s.size + 1, 0xa5);
        // These writes are refused: a size one short, one over or zero gives -1008, and a null
        // source gives -1007. None of them may change the stored bytes, which the memcmp below
        // confirms.
        EXPECT_EQ(-1008, g3_setting_set(s.which, other.data(), s.size - 1));
        EXPECT_EQ(-1008, g3_setting_set(s.which, other.data(), s.size + 1));
        EXPECT_EQ(-1008, g3_setting_set(s.which, other.data(), 0));
        EXPECT_EQ(-1007, g3_setting_set(s.which, nullptr, s.size));
        EXPECT_EQ(0, std::memcmp(before.data(), g3_setting_value(s.which), s.size));

        ASSERT_EQ(0, g3_setting_set(s.which, other.data(), s.size));
        EXPECT_EQ(0, std::memcmp(other.data(), g3_setting_value(s.which), s.size));
        g3_settings_reset();
        EXPECT_EQ(0, std::memcmp(before.data(), g3_setting_value(s.which), s.size));
    }
    // A value outside the listed settings reports size 0 and no value pointer, and a write to it
    // gives -1002.
    const auto outside = static_cast<g3_setting>(4);
    const uint8_t byte = 0;
    EXPECT_EQ(0u, g3_setting_size(outside));
    EXPECT_EQ(nullptr, g3_setting_value(outside));
    EXPECT_EQ(-1002, g3_setting_set(outside, &byte, 1));
}

TEST_F(G3Settings, DefaultsDifferFromOneAnother) {
    // Distinct keys: a template must not open under the probe key.
    EXPECT_NE(0, std::memcmp(g3_setting_value(g3_setting::template_key),
                             g3_setting_value(g3_setting::probe_key), 32));
}

TEST_F(G3Settings, CheckHashStartsFromTheSetting) {
    const uint8_t start[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(0, g3_setting_set(g3_setting::duro_hash_start, start, sizeof(start)));
    const uint8_t data[2] = {0xff, 0x0f};
    uint8_t out[16];
    duro_hash(data, 2, out);
    // With start bytes 1 and 2 and data 0xff and 0x0f, the expected bytes are 1 ^ 0xff = 0xfe and
    // 2 ^ 0x0f = 0x0d. The fourteen bytes past the data stay equal to the start.
    EXPECT_EQ(0xfe, out[0]);
    EXPECT_EQ(0x0d, out[1]);
    EXPECT_EQ(0, std::memcmp(start + 2, out + 2, 14));
}

}  // namespace
