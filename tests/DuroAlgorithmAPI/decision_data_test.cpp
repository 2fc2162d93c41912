// Opening with stored or zero decision data and closing with the data
// handed back, checked against a record built by hand and enciphered with
// OpenSSL.
#include "algorithm_fixture.h"

namespace algotest {
namespace {

using DecisionData = AlgorithmTest;

// The order a fresh opening leaves in place, as the zero-bytes and short-blob tests expect: each
// of the five entries at its own index.
const Order kStartOrder = {0, 1, 2, 3, 4};

// Floors of the sensor types: match threshold and learning threshold.
struct Floors {
    unsigned type;
    uint16_t matchFloor;
    uint16_t learningFloor;
};

TEST_F(DecisionData, ZeroBytesInstallTheDefaultsOfTheSensorType) {
    // Types 0 and 99 are both expected to give 660 and 735, and 19 and 29 each have their own
    // pair.
    for (const Floors& f : {Floors{19, 620, 670}, Floors{29, 1000, 1000}, Floors{0, 660, 735},
                            Floors{99, 660, 735}}) {
        SCOPED_TRACE(f.type);
        ASSERT_EQ(G3API_OK, open_fresh(f.type));
        EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
        // close() hands back the enciphered blob. unseal deciphers it so the record can be
        // compared field by field with one built by hand.
        const Bytes blob = close();
        const Bytes record = unseal(blob);
        EXPECT_EQ(make_record({f.matchFloor, 2, 0, 0, f.learningFloor, 0, 0}, kStartOrder), record);
        // Between sensor types the fixture is reset, so each type opens from the closed state with
        // zero bytes.
        reset();
    }
}

// With the same key, the same 64-byte record enciphers to the same bytes, so a blob that survives
// opening unchanged must come back byte for byte from closing.
TEST_F(DecisionData, StoredDataRoundTripsThroughTheCaller) {
    const Bytes stored = seal(make_record({1200, 3, 7, 9, 1500, 11, 13}, {3, 1, 4, 0, 2}));
    ASSERT_EQ(G3API_OK, open(29, stored));
    EXPECT_EQ((Policy{1200, 3, 7, 9, 1500, 11, 13}), current_policy());
    EXPECT_EQ((Order{3, 1, 4, 0, 2}), current_order());
    EXPECT_EQ(stored, close());

    // And once more through a second opening of another sensor type whose
    // floors lie below the stored thresholds.
    ASSERT_EQ(G3API_OK, open(19, stored));
    // Type 19's floors (620 and 670) lie below 1200 and 1500, so nothing is raised and the blob is
    // unchanged.
    EXPECT_EQ(stored, close());
}

// The first opening installs {2, 0, 1, 3, 4}. Each later record carries an order that is not a
// permutation of it: 0 twice, 5 out of range, and -1. The order in force therefore outlives
// close() and is only replaced by a valid one.
TEST_F(DecisionData, AnOrderThatIsNoPermutationKeepsTheCurrentOrder) {
    ASSERT_EQ(G3API_OK, open(19, seal(make_record({700, 1, 0, 0, 800, 0, 0}, {2, 0, 1, 3, 4}))));
    close();
    for (const Order& bad : {Order{0, 0, 1, 2, 3}, Order{0, 1, 2, 3, 5}, Order{-1, 0, 1, 2, 3}}) {
        ASSERT_EQ(G3API_OK, open(19, seal(make_record({900, 4, 5, 6, 950, 0, 0}, bad))));
        // The policy half of the record is still taken although its order was refused.
        EXPECT_EQ((Policy{900, 4, 5, 6, 950, 0, 0}), current_policy());
        EXPECT_EQ((Order{2, 0, 1, 3, 4}), current_order());
        close();
    }
}

// A threshold below the floor is raised to it, and one at or above it is kept. For example,
// Case{650, 100}: 650 ≥ 620 stays, while learning 100 < 670 becomes 670. 65535 checks that the top
// of the uint16 range passes unchanged.
TEST_F(DecisionData, ThresholdsBelowTheSensorFloorsAreRaised) {
    struct Case {
        uint16_t match;
        uint16_t learning;
        uint16_t expectedMatch;
        uint16_t expectedLearning;
    };
    // Sensor type 19: floors 620 and 670.
    for (const Case& c : {Case{600, 700, 620, 700}, Case{650, 100, 650, 670}, Case{0, 0, 620, 670},
                          Case{620, 670, 620, 670}, Case{65535, 65535, 65535, 65535}}) {
        SCOPED_TRACE(c.match);
        ASSERT_EQ(G3API_OK,
                  open(19, seal(make_record({c.match, 2, 0, 0, c.learning, 0, 0}, kStartOrder))));
        // Slot 0 holds the match threshold and slot 4 the learning threshold, the same places as
        // in make_record's policy list.
        EXPECT_EQ(c.expectedMatch, g_learning_policy[0]);
        EXPECT_EQ(c.expectedLearning, g_learning_policy[4]);
        close();
    }
}

// The first opening sets the order {4, 3, 2, 1, 0}. Each damaged blob then installs type 29's
// defaults but leaves that order in force.
TEST_F(DecisionData, UnreadableDataInstallsTheDefaultsAndKeepsTheOrder) {
    ASSERT_EQ(G3API_OK, open(29, seal(make_record({1200, 3, 0, 0, 1300, 0, 0}, {4, 3, 2, 1, 0}))));
    close();
    // 24 bytes is the AES-192 key length; any key other than the decision key will do.
    Bytes otherKey(24, 0x5a);
    const Bytes good = make_record({1500, 5, 0, 0, 1600, 0, 0}, {1, 2, 3, 4, 0});
    // The four ways a blob is unreadable: magic characters other than the expected ones,
    // enciphered under another key, not enciphered at all, and one flipped bit.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"wrong magic", seal(make_record({1500, 5, 0, 0, 1600, 0, 0}, {1, 2, 3, 4, 0}, 'A', 'F'))},
        {"other key", aes192_ecb(good, otherKey.data(), true)},
        {"not enciphered", good},
        {"damaged first block",
         [&] {
             Bytes b = seal(good);
             // One flipped bit garbles the whole first 16-byte block on deciphering. Under ECB it
             // garbles only that block, and that block holds the magic.
             b[3] ^= 0x01;
             return b;
         }()},
    };
    for (const auto& [name, blob] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(G3API_OK, open(29, blob));
        // The same values that zero bytes give for type 29: both thresholds at its floor of 1000
        // and 2 in the second slot.
        EXPECT_EQ((Policy{1000, 2, 0, 0, 1000, 0, 0}), current_policy());
        EXPECT_EQ((Order{4, 3, 2, 1, 0}), current_order());
        close();
    }
}

TEST_F(DecisionData, ABlobOfTheWrongSizeIsNotReadPastItsEnd) {
    const Bytes stored = seal(make_record({1100, 4, 0, 0, 1200, 0, 0}, {1, 0, 2, 3, 4}));

    // A 63-byte heap copy: reading the 64th byte would be caught by the
    // address sanitizer. The blob is not used and the defaults stand.
    std::vector<uint8_t> shortBlob(stored.begin(), stored.end() - 1);
    // The entry is called directly so that exactly 63 bytes reach it. All 63 are taken as unusable
    // and nothing is installed.
    ASSERT_EQ(G3API_OK,
              algorithm_initialization_by_sensor(shortBlob.data(), shortBlob.size(), 29, 0));
    EXPECT_EQ((Policy{1000, 2, 0, 0, 1000, 0, 0}), current_policy());
    // No earlier opening in this test has set an order, so the start order stands.
    EXPECT_EQ(kStartOrder, current_order());
    close();

    // A longer blob is read for its first 64 bytes.
    Bytes longBlob = stored;
    // One byte past the 64-byte record, which is ignored: policy and order come from the first 64
    // bytes.
    longBlob.push_back(0xee);
    ASSERT_EQ(G3API_OK, open(29, longBlob));
    EXPECT_EQ((Policy{1100, 4, 0, 0, 1200, 0, 0}), current_policy());
    EXPECT_EQ((Order{1, 0, 2, 3, 4}), current_order());
}

TEST_F(DecisionData, NullDataIsRefusedAndLeavesTheAlgorithmClosed) {
    // The null pointer is refused before any state changes, so the algorithm stays closed and no
    // option record exists.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, algorithm_initialization_by_sensor(nullptr, 64, 29, 0));
    EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
    EXPECT_EQ(nullptr, g_g3_option);
}

TEST_F(DecisionData, ClosingWritesOnlyWholeEncipheredBlocks) {
    const Bytes stored = seal(make_record({1100, 4, 0, 0, 1200, 0, 0}, {1, 0, 2, 3, 4}));
    // Lengths that can be enciphered whole give that many bytes of the
    // 64-byte blob (ECB: every block stands alone).
    for (int length : {16, 32, 48, 64}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(G3API_OK, open(29, stored));
        // The buffer is filled with 0xcc beyond any accepted length, so a write past `length`
        // would show as changed filler.
        Bytes out(80, 0xcc);
        algorithm_uninitialization(out.data(), length);
        // ECB enciphers each block alone, so a prefix of whole blocks equals that prefix of the
        // 64-byte blob. For example, length 32 gives the first two blocks, and 48 bytes of 0xcc
        // follow.
        EXPECT_EQ(Bytes(stored.begin(), stored.begin() + length),
                  Bytes(out.begin(), out.begin() + length));
        EXPECT_EQ(Bytes(80 - length, 0xcc), Bytes(out.begin() + length, out.end()));
        EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
    }
    // Any other length would hand part of the record out in the clear:
    // nothing is written, and the algorithm is closed all the same.
    for (int length : {0, -16, 8, 20, 63, 65, 80}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(G3API_OK, open(29, stored));
        Bytes out(80, 0xcc);
        algorithm_uninitialization(out.data(), length);
        // The whole buffer is left untouched, not only the part past `length`.
        EXPECT_EQ(Bytes(80, 0xcc), out);
        EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
        EXPECT_EQ(nullptr, g_g3_option);
    }
    ASSERT_EQ(G3API_OK, open(29, stored));
    // A null output buffer still closes the algorithm.
    algorithm_uninitialization(nullptr, 64);
    EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
    // The encipher step itself refuses a length that is not a whole number of 16-byte blocks, and
    // a null buffer.
    EXPECT_EQ(G3API_ERR_LENGTH, g3_encrypt_decision_data(Bytes(64).data(), 20));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3_encrypt_decision_data(nullptr, 64));
}

TEST_F(DecisionData, TheKeyIsASettingWithItsDefaultRestoredByReset) {
    // decision_key() points at the key in force, 24 bytes long.
    const Bytes defaultKey(decision_key(), decision_key() + 24);
    const Bytes record = make_record({1100, 4, 0, 0, 1200, 0, 0}, {1, 0, 2, 3, 4});

    const Bytes newKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67,
                          0x89, 0xab, 0xcd, 0xef, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78};
    // 16 and 32 bytes (the AES-128 and AES-256 lengths) are refused, and the key in force is
    // unchanged.
    EXPECT_EQ(G3API_ERR_LENGTH, g3_setting_set(g3_setting::decision_key, newKey.data(), 16));
    EXPECT_EQ(G3API_ERR_LENGTH, g3_setting_set(g3_setting::decision_key, newKey.data(), 32));
    EXPECT_EQ(defaultKey, Bytes(decision_key(), decision_key() + 24));
    ASSERT_EQ(G3API_OK, g3_setting_set(g3_setting::decision_key, newKey.data(), newKey.size()));

    ASSERT_EQ(G3API_OK, open(29, aes192_ecb(record, newKey.data(), true)));
    // Closing enciphers with the key that was set, so the blob comes back identical.
    EXPECT_EQ(aes192_ecb(record, newKey.data(), true), close());

    // Data written under the default key no longer opens.
    ASSERT_EQ(G3API_OK, open(29, aes192_ecb(record, defaultKey.data(), true)));
    // Data under the old key is unreadable now and gets type 29's defaults.
    EXPECT_EQ((Policy{1000, 2, 0, 0, 1000, 0, 0}), current_policy());
    close();

    // The reset puts back the default key, and data enciphered under it opens again.
    g3_settings_reset();
    EXPECT_EQ(defaultKey, Bytes(decision_key(), decision_key() + 24));
    ASSERT_EQ(G3API_OK, open(29, aes192_ecb(record, defaultKey.data(), true)));
    EXPECT_EQ((Policy{1100, 4, 0, 0, 1200, 0, 0}), current_policy());
}

TEST_F(DecisionData, ATypeWhoseTemplatesAreTooLargeIsRefused) {
    // Sensor type 33 allows templates of 1,200,000 bytes.
    const std::string trace = stdout_of([] { EXPECT_EQ(G3API_ERR_TEMPLATE_SIZE, open_fresh(33)); });
    // The refusal is expected to leave this marker in the standard output trace.
    EXPECT_NE(std::string::npos, trace.find("990702==>"));
    EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
    EXPECT_EQ(nullptr, g_g3_option);
    // The next opening of a good type works.
    EXPECT_EQ(G3API_OK, open_fresh(29));
}

// The current order is a permutation of the stored one exactly when each stored entry can claim a
// distinct entry of the current order. Example: stored {0, 0, 0, 1, 2} against current {0, 0, 1,
// 1, 2}: the third 0 finds no unclaimed 0, so the result is 0.
TEST_F(DecisionData, PermutationCheckTakesEachCurrentEntryOnce) {
    struct Case {
        Order stored;
        Order current;
        int expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 1},
        {{4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}, 1},
        {{2, 0, 4, 1, 3}, {3, 1, 4, 0, 2}, 1},
        {{0, 0, 1, 2, 3}, {0, 1, 2, 3, 4}, 0},  // 0 used twice
        {{0, 1, 2, 3, 5}, {0, 1, 2, 3, 4}, 0},  // 5 is no entry
        {{-1, 0, 1, 2, 3}, {0, 1, 2, 3, 4}, 0},
        {{0, 0, 1, 1, 2}, {0, 0, 1, 1, 2}, 1},  // repeats matched one for one
        {{0, 0, 0, 1, 2}, {0, 0, 1, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        // On failure the stored order is streamed as the message.
        EXPECT_EQ(c.expected, check_match_idx_array(c.stored.data(), c.current.data()))
            << c.stored[0] << c.stored[1] << c.stored[2] << c.stored[3] << c.stored[4];
    }
    // A null stored order gives 0, not a crash.
    EXPECT_EQ(0, check_match_idx_array(nullptr, kStartOrder.data()));
}

TEST_F(DecisionData, RecordLayoutOfPushAndPop) {
    // Only slots 0 and 6 are set. The hand-built record expects zeros in slots 1 to 5, as the
    // fixture leaves them.
    g_learning_policy[0] = 0x1234;
    g_learning_policy[6] = 0xfedc;
    const Order order = {4, 0, 3, 1, 2};
    // The push reads the order from this global array, so it is copied in directly.
    std::memcpy(g_match_index_array, order.data(), sizeof(g_match_index_array));
    // A 0xff fill shows any byte the push does not write.
    Bytes record(64, 0xff);
    ASSERT_EQ(G3API_OK, g3_push_decision_data(record.data()));
    EXPECT_EQ(make_record({0x1234, 0, 0, 0, 0, 0, 0xfedc}, order), record);

    g3_decision_data popped{};
    ASSERT_EQ(0, g3_pop_decision_data(record.data(), &popped));
    EXPECT_EQ(0x1234, popped.policy[0]);
    EXPECT_EQ(0xfedc, popped.policy[6]);
    EXPECT_EQ(4, popped.order[0]);
    EXPECT_EQ(2, popped.order[4]);
    // Byte 1 is part of the magic, so changing it makes the pop answer -1.
    record[1] = 'F';
    EXPECT_EQ(-1, g3_pop_decision_data(record.data(), &popped));
}

}  // namespace
}  // namespace algotest
