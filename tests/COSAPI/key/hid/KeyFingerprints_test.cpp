// The fingerprint operations of the u2f key, the module key and the HID MOS
// SKF module against a key that reads the report frames and APDUs on its
// own side: enrolment by list difference, lists, deletion, verification
// results, exports and imports, and the sensor image with its polling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "COSAPIRecord.h"
#include "FPAPI_HIDMOSSKFModule.h"
#include "FPAPI_Key.h"
#include "FPAPI_ModuleKey.h"
#include "key_rig.h"

namespace {

using namespace keytest;
using hidemu::ApduCommand;
using hidemu::ApduReply;
using Clock = std::chrono::steady_clock;

// The characters of a C string without its terminating zero, used as the text the u2f commands
// carry.
Bytes textBytes(const char* t) { return Bytes(t, t + std::strlen(t)); }

// A vendor APDU with an extended Lc.
Bytes withData(std::initializer_list<uint8_t> head, const Bytes& data) {
    // Builds the header, then the extended length, then the data. For example, "u2f enroll fp" is
    // 13 bytes and gives header + 00 00 0D + text. The 300-byte exports give 00 01 2C.
    Bytes b(head);
    // The zero byte marks the three-byte extended Lc. The two bytes after it are the data length,
    // high byte first.
    b.push_back(0x00);
    b.push_back(static_cast<uint8_t>(data.size() >> 8));
    b.push_back(static_cast<uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes headerOf(const ApduCommand& c) { return Bytes{c.cla, c.ins, c.p1, c.p2}; }

struct Records {
    // Allocates n records for a call to fill, and keeps n because COSAPI_DeleteFPRecord needs it
    // to release them at the end of the scope.
    explicit Records(size_t n) : count(n) { COSAPI_NewFPRecord(n, &r); }
    ~Records() { COSAPI_DeleteFPRecord(r, count); }
    _COSAPI_FPRecord* r = nullptr;
    size_t count;
};

// The u2f key's state over the tests: its list, and the state bytes it
// answers in turn (the last one stays).
struct U2fKey {
    // Every instruction the u2f calls send gets a handler. 0x76 answers the current list. 0x75
    // answers one state byte taken from next(). The others answer empty with the default status.
    explicit U2fKey(KeyRig& rig) {
        rig.key->on(0x76, [this](const ApduCommand&) {
            std::lock_guard<std::mutex> lock(m);
            return ApduReply{list};
        });
        for (uint8_t ins : {0x71, 0x72, 0x73, 0x10, 0x77}) {
            rig.key->on(ins, [](const ApduCommand&) { return ApduReply{}; });
        }
        rig.key->on(0x75, [this](const ApduCommand&) { return ApduReply{{next()}}; });
    }
    // Answers the states in order, but never removes the last one, so it repeats. With {0xE0,
    // 0xE7, 0xD1} the polls see E0, E7, D1, D1, and so on.
    uint8_t next() {
        std::lock_guard<std::mutex> lock(m);
        const uint8_t s = states.front();
        if (states.size() > 1) states.erase(states.begin());
        return s;
    }
    // Taken by the handlers while they read list and states.
    std::mutex m;
    Bytes list;
    // With 0xD1 getEnrollFPState returns OK, so a key left at its default reports every enrolment
    // as finished.
    Bytes states{0xD1};
};

TEST(U2fKeyFingerprints, EnrolmentNamesTheEntryThatWasNotThereBefore) {
    KeyRig rig;
    U2fKey state(rig);
    FPAPI_Key fp(&rig.transport);
    // enrollFP keeps this list as the one a completion is compared against.
    state.list = {3};
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.handle, nullptr, nullptr));
    auto cmds = rig.key->commands();
    ASSERT_EQ(2u, cmds.size());
    // The list read comes first: instruction 0x76 with P1 0x80 and three zero length bytes. The
    // enrol command follows with its text.
    EXPECT_EQ((Bytes{0xFE, 0x76, 0x80, 0x00, 0x00, 0x00, 0x00}), cmds[0].raw);
    EXPECT_EQ(withData({0xFE, 0x71, 0x00, 0x00}, textBytes("u2f enroll fp")), cmds[1].raw);

    _COSAPI_FPRecord rec;
    COSAPI_InitFPRecord_Index(&rec, 99);
    // E0 gives DEV_WAITING and E7 gives DEV_FP_NO_FINGER. Neither touches the record, so it keeps
    // index 99.
    state.states = {0xE0, 0xE7, 0xD1};
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
    EXPECT_EQ(COSRet::DEV_FP_NO_FINGER, fp.getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
    EXPECT_EQ(99u, rec.index);
    state.list = {3, 7};
    // Clears the recorded commands, so the count below covers only the completing call: one state
    // poll and one list read.
    rig.key->forget();
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
    EXPECT_EQ(COSAPI_FPDATA_INDEX, rec.type);
    // 7 is the only entry of {3, 7} that was not in the {3} kept at enrollFP.
    EXPECT_EQ(7u, rec.index);
    cmds = rig.key->commands();
    ASSERT_EQ(2u, cmds.size());
    EXPECT_EQ((Bytes{0xFE, 0x75, 0x00, 0x00, 0x00, 0x00, 0x01}), cmds[0].raw);

    // A completion without a new entry leaves the record as it was.
    state.list = {3};
    // The kept list becomes {3} again, and the state stays at its last value, 0xD1.
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.handle, nullptr, nullptr));
    COSAPI_InitFPRecord_Index(&rec, 42);
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
    EXPECT_EQ(42u, rec.index);
    // Two new entries: the record cannot name both.
    state.list = {3, 8, 9};
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getEnrollFPState(rig.handle, nullptr, nullptr, &rec));

    // A key with more than 128 fingerprints: no enrolment is started.
    state.list = pattern(129);
    rig.key->forget();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.enrollFP(rig.handle, nullptr, nullptr));
    ASSERT_EQ(1u, rig.key->commands().size());
    EXPECT_EQ(0x76, rig.key->commands()[0].ins);
    rig.expectCleanProtocol();
}

// A key that held more than the 128 kept fingerprints when an enrolment was
// to start leaves no list to compare against: a completion reported after it
// names nothing and reads nothing past the kept records, until an enrolment
// starts with a list read whole.
TEST(KeyFingerprints, ACompletionWithoutAWholeListComparesNothing) {
    // idBytes is the length of one list entry: 1 byte on the u2f key, 32 bytes on the module key.
    struct Case {
        const char* name;
        bool moduleKey;
        size_t idBytes;
    };
    for (const Case& c : {Case{"u2f key", false, 1}, Case{"module key", true, 32}}) {
        SCOPED_TRACE(c.name);
        KeyRig rig;
        std::mutex m;
        Bytes list;
        rig.key->on(0x76, [&](const ApduCommand&) {
            std::lock_guard<std::mutex> lock(m);
            return ApduReply{list};
        });
        rig.key->on(0x71, [](const ApduCommand&) { return ApduReply{}; });
        rig.key->on(0x75, [](const ApduCommand&) { return ApduReply{{0xD1}}; });
        // The list becomes n entries of idBytes each. For example, n = 3 on the module key gives
        // 96 bytes starting at 0x21.
        auto setList = [&](size_t n) {
            std::lock_guard<std::mutex> lock(m);
            list = pattern(n * c.idBytes, 0x21);
        };
        // Both key kinds are driven through the common FPAPI_KeyStore interface, so every step
        // below is the same for each.
        std::unique_ptr<FPAPI_KeyStore> fp;
        if (c.moduleKey) {
            fp = std::make_unique<FPAPI_ModuleKey>(&rig.transport);
        } else {
            fp = std::make_unique<FPAPI_Key>(&rig.transport);
        }

        _COSAPI_FPRecord rec;
        COSAPI_InitFPRecord_Index(&rec, 42);
        // Before any enrolment the kept list is the empty one.
        setList(1);
        ASSERT_EQ(COSRet::OK, fp->getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
        // Releases anything the completion put into rec before it is set back to index 42.
        COSAPI_FreeFPRecord(&rec);
        COSAPI_InitFPRecord_Index(&rec, 42);

        // One entry more than the store keeps. enrollFP refuses it, and no list is left to compare
        // a later completion against.
        setList(FPAPI_KeyStore::LIST_CAPACITY + 1);
        EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp->enrollFP(rig.handle, nullptr, nullptr));
        setList(2);
        // The list of 2 cannot be compared with anything. The state is refused and the record
        // keeps its type and index.
        EXPECT_EQ(COSRet::DEV_STATE_INVALID, fp->getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
        EXPECT_EQ(COSAPI_FPDATA_INDEX, rec.type);
        EXPECT_EQ(42u, rec.index);
        // Asked without a record, the state is answered all the same.
        EXPECT_EQ(COSRet::DEV_STATE_INVALID, fp->getEnrollFPState(rig.handle, nullptr, nullptr, nullptr));

        // This enrolment reads a list of 2 whole, so a later list of 3 has exactly one new entry.
        ASSERT_EQ(COSRet::OK, fp->enrollFP(rig.handle, nullptr, nullptr));
        setList(3);
        ASSERT_EQ(COSRet::OK, fp->getEnrollFPState(rig.handle, nullptr, nullptr, &rec));
        const Bytes all = pattern(3 * c.idBytes, 0x21);
        // The new entry is the bytes from 2 * idBytes to the end. That is bytes 64 to 95 for the
        // module key, or the single byte at offset 2 for the u2f key.
        const Bytes third(all.begin() + static_cast<long>(2 * c.idBytes), all.end());
        // The module key names the new entry as a data record holding the identifier. The u2f key
        // names it as an index record holding its byte.
        if (c.moduleKey) {
            ASSERT_EQ(COSAPI_FPDATA_DATA, rec.type);
            EXPECT_EQ(third, Bytes(rec.data, rec.data + rec.size));
        } else {
            ASSERT_EQ(COSAPI_FPDATA_INDEX, rec.type);
            EXPECT_EQ(third[0], rec.index);
        }
        COSAPI_FreeFPRecord(&rec);
    }
}

TEST(U2fKeyFingerprints, ListsVerificationAndDeletion) {
    KeyRig rig;
    U2fKey state(rig);
    FPAPI_Key fp(&rig.transport);
    state.list = {0x03, 0x07};
    Records list(2);
    size_t count = 1;
    // One slot for two entries: the call refuses and writes 2, the count it needs, back into
    // count.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getFPList(rig.handle, nullptr, list.r, &count));
    EXPECT_EQ(2u, count);
    ASSERT_EQ(COSRet::OK, fp.getFPList(rig.handle, nullptr, list.r, &count));
    EXPECT_EQ(3u, list.r[0].index);
    EXPECT_EQ(7u, list.r[1].index);
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getFPList(rig.handle, nullptr, list.r, nullptr));

    // A match names no fingerprint.
    ASSERT_EQ(COSRet::OK, fp.verifyFP(rig.handle, nullptr, static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    EXPECT_EQ(withData({0xFE, 0x72, 0x00, 0x00}, textBytes("u2f verify fp")), rig.frames().back());
    // Set to 5 so the test can see the call write 0: a u2f match names no fingerprint.
    count = 5;
    ASSERT_EQ(COSRet::OK, fp.getVerifyFPState(rig.handle, nullptr, nullptr, nullptr, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getVerifyFPState(rig.handle, nullptr, nullptr, nullptr, nullptr));

    rig.key->forget();
    Records del(2);
    // Each index goes as P1 = index + 1, one command per record, so 0 and 4 are sent as P1 01 and
    // P1 05.
    COSAPI_InitFPRecord_Index(&del.r[0], 0);
    COSAPI_InitFPRecord_Index(&del.r[1], 4);
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, del.r, 2));
    auto cmds = rig.key->commands();
    ASSERT_EQ(2u, cmds.size());
    EXPECT_EQ(withData({0xFE, 0x73, 0x01, 0x00}, textBytes("u2f delete fp")), cmds[0].raw);
    EXPECT_EQ(withData({0xFE, 0x73, 0x05, 0x00}, textBytes("u2f delete fp")), cmds[1].raw);

    // Refused before the first is deleted: a data record, and index 255,
    // whose index + 1 would wrap to the form that deletes every fingerprint.
    rig.key->forget();
    const uint8_t tmpl[4] = {1, 2, 3, 4};
    COSAPI_InitFPRecord_Data(&del.r[1], tmpl, sizeof tmpl);
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.handle, nullptr, del.r, 2));
    // Releases the data before the slot is set back to an index record.
    COSAPI_FreeFPRecord(&del.r[1]);
    COSAPI_InitFPRecord_Index(&del.r[1], 255);
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.handle, nullptr, del.r, 2));
    // 254 is the highest index taken. It goes out as P1 0xFF.
    COSAPI_InitFPRecord_Index(&del.r[1], 254);
    EXPECT_TRUE(rig.key->commands().empty());
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, &del.r[1], 1));
    EXPECT_EQ(0xFF, rig.key->commands().back().p1);
    // A count of zero sends nothing even when records are given, so only the single command from
    // 254 is recorded.
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, del.r, 0));
    EXPECT_EQ(1u, rig.key->commands().size());
    // No records and a count of zero send P1 0, the form that deletes every fingerprint.
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, nullptr, 0));
    EXPECT_EQ(withData({0xFE, 0x73, 0x00, 0x00}, textBytes("u2f delete fp")), rig.frames().back());

    // A key that fails the second deletion keeps the first one done.
    rig.key->forget();
    // The queued answers are used in turn. The first deletion succeeds and the second fails with
    // status 6A82.
    rig.key->queue(0x73, ApduReply{});
    rig.key->queue(0x73, ApduReply{{}, 0x6A82});
    COSAPI_InitFPRecord_Index(&del.r[1], 4);
    // The failure is reported. Both commands were sent, and nothing undoes the first deletion.
    EXPECT_NE(COSRet::OK, fp.deleteFP(rig.handle, nullptr, del.r, 2));
    EXPECT_EQ(2u, rig.key->commands().size());

    EXPECT_EQ(COSRet::NOT_SUPPORTED, fp.calibrateFP(rig.handle, nullptr));
    rig.expectCleanProtocol();
}

// The image side of the u2f key: state bytes in turn for FE 78 00 00, then
// the blocks for FE 78 01 i; the time of every state poll.
struct U2fImage {
    // 0x77 and 0x10 answer empty. For 0x78, P1 1 reads block P2 and any other P1 is a state poll.
    // A state answer is its state byte, and on 0xD1 the block count follows.
    explicit U2fImage(KeyRig& rig) {
        rig.key->on(0x77, [](const ApduCommand&) { return ApduReply{}; });
        rig.key->on(0x10, [](const ApduCommand&) { return ApduReply{}; });
        rig.key->on(0x78, [this](const ApduCommand& c) {
            std::lock_guard<std::mutex> lock(m);
            // A block number past the end answers empty instead of reading out of range.
            if (c.p1 == 0x01) return ApduReply{c.p2 < blocks.size() ? blocks[c.p2] : Bytes{}};
            // Each poll is timed so the tests can check the pause between polls.
            polls.push_back(Clock::now());
            Bytes s = states.front();
            if (states.size() > 1) states.erase(states.begin());
            return ApduReply{s};
        });
    }
    std::mutex m;
    std::vector<Bytes> states;
    std::vector<Bytes> blocks;
    std::vector<Clock::time_point> polls;
};

TEST(U2fKeyFingerprints, ImagePollsWithPausesUntilTakenAndAlwaysAborts) {
    KeyRig rig;
    U2fImage key(rig);
    FPAPI_Key fp(&rig.transport);
    // Pause between state polls, in milliseconds, kept short for the test.
    fp.imagePollPauseMs = 5;
    key.blocks = {pattern(3400, 1), pattern(10, 2)};
    key.states = {{0xE0}, {0xE7}, {0xE8}, {0xD6}, {0xD1, 0x02}};
    std::vector<uint8_t> image(4000);
    size_t len = image.size();
    ASSERT_EQ(COSRet::OK, fp.getSensorImage(rig.handle, nullptr, 3, image.data(), &len));
    Bytes expected = key.blocks[0];
    expected.insert(expected.end(), key.blocks[1].begin(), key.blocks[1].end());
    EXPECT_EQ(expected, Bytes(image.begin(), image.begin() + len));
    ASSERT_EQ(5u, key.polls.size());
    // Each gap between polls is at least the 5 ms pause.
    for (size_t i = 1; i < key.polls.size(); ++i) EXPECT_GE(key.polls[i] - key.polls[i - 1], std::chrono::milliseconds(5));
    auto cmds = rig.key->commands();
    // The image read starts with FE 77 00 00, with no length bytes.
    EXPECT_EQ((Bytes{0xFE, 0x77, 0x00, 0x00}), cmds.front().raw);
    // The second-to-last command reads block 1, the last block, and the abort FE 10 comes after
    // it.
    EXPECT_EQ((Bytes{0xFE, 0x78, 0x01, 0x01}), cmds[cmds.size() - 2].raw);
    EXPECT_EQ((Bytes{0xFE, 0x10, 0x00, 0x00}), cmds.back().raw);

    // A short buffer: refused, its length as it was, and still the abort.
    len = expected.size() - 1;
    key.states = {{0xD1, 0x02}};
    rig.key->forget();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getSensorImage(rig.handle, nullptr, 3, image.data(), &len));
    EXPECT_EQ(expected.size() - 1, len);
    EXPECT_EQ(0x10, rig.key->commands().back().ins);
    // A null buffer with a length of 0 asks only for the size. The call writes the full 3410 back.
    len = 0;
    ASSERT_EQ(COSRet::OK, fp.getSensorImage(rig.handle, nullptr, 3, nullptr, &len));
    EXPECT_EQ(expected.size(), len);
    rig.expectCleanProtocol();
}

TEST(U2fKeyFingerprints, ImageFailuresEndWithTheAbort) {
    struct Case {
        const char* what;
        uint8_t type;
        std::vector<Bytes> states;
        std::vector<Bytes> blocks;
        COSRet result;
        bool started;
    };
    // started tells whether the first command was 0x77. Type 1 is refused before the read starts,
    // but the abort is still sent.
    const Case cases[] = {
        {"another image type", 1, {{0xD1, 0}}, {}, COSRet::NOT_SUPPORTED, false},
        {"a bad image", 3, {{0xE0}, {0xE6}}, {}, COSRet::DEV_FP_BAD_IMAGE, true},
        {"an empty state answer", 3, {{}}, {}, COSRet::RECEIVE_DATA_INVALID, true},
        {"a state without the block count", 3, {{0xD1}}, {}, COSRet::IN_DATA_INVALID, true},
        {"a block over 3400 bytes", 3, {{0xD1, 1}}, {pattern(3401)}, COSRet::IN_DATA_INVALID, true},
        {"no blocks", 3, {{0xD1, 0}}, {}, COSRet::OK, true},
        {"a key that never takes the image", 3, {{0xE0}}, {}, COSRet::DEV_TIMEOUT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyRig rig;
        U2fImage key(rig);
        key.states = c.states;
        key.blocks = c.blocks;
        FPAPI_Key fp(&rig.transport);
        fp.imagePollPauseMs = 2;
        fp.imageDeadlineMs = 40;
        // Large enough for every case, including the 3401-byte block, so a length check never
        // decides the result.
        uint8_t out[8192];
        size_t len = sizeof out;
        const auto start = Clock::now();
        EXPECT_EQ(c.result, fp.getSensorImage(rig.handle, nullptr, c.type, out, &len));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        const auto cmds = rig.key->commands();
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ((Bytes{0xFE, 0x10, 0x00, 0x00}), cmds.back().raw);
        EXPECT_EQ(c.started, cmds.front().ins == 0x77);
        // Only the case where the key stays at 0xE0 reaches the deadline.
        if (c.result == COSRet::DEV_TIMEOUT) {
            // Polls paused: a handful in 40 ms, not thousands.
            EXPECT_GE(key.polls.size(), 2u);
            EXPECT_LE(key.polls.size(), 25u);
        }
        // Zero blocks finish with OK and a length of 0.
        if (c.result == COSRet::OK) EXPECT_EQ(0u, len);
    }
    // Without a length: refused, still aborting.
    KeyRig rig;
    U2fImage key(rig);
    FPAPI_Key fp(&rig.transport);
    // Refused without a length, yet the abort is still the one command sent.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getSensorImage(rig.handle, nullptr, 3, nullptr, nullptr));
    ASSERT_EQ(1u, rig.key->commands().size());
    EXPECT_EQ(0x10, rig.key->commands()[0].ins);
}

// The module key: identifiers of 32 bytes.
Bytes ids(size_t n, size_t extra = 0) { return pattern(n * 32 + extra, 0x21); }

TEST(ModuleKeyFingerprints, IdentifierListsResultsAndDeletion) {
    KeyRig rig;
    FPAPI_ModuleKey fp(&rig.transport);
    // Two 32-byte identifiers plus 6 trailing bytes. The trailing bytes make no identifier, so the
    // count comes back as 2.
    rig.key->on(0x76, [](const ApduCommand&) { return ApduReply{ids(2, 6)}; });
    Records list(3);
    // An index record in slot 1 is turned into a data record with its own 32-byte buffer.
    COSAPI_InitFPRecord_Index(&list.r[1], 5);  // not a 32-byte buffer: given one
    size_t count = 3;
    ASSERT_EQ(COSRet::OK, fp.getFPList(rig.handle, nullptr, list.r, &count));
    EXPECT_EQ(2u, count);
    const Bytes answer = ids(2);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(COSAPI_FPDATA_DATA, list.r[i].type);
        ASSERT_EQ(32u, list.r[i].size);
        EXPECT_EQ(Bytes(answer.begin() + 32 * i, answer.begin() + 32 * (i + 1)),
                  Bytes(list.r[i].data, list.r[i].data + 32));
    }
    uint8_t* kept = list.r[0].data;
    ASSERT_EQ(COSRet::OK, fp.getFPList(rig.handle, nullptr, list.r, &count));
    EXPECT_EQ(kept, list.r[0].data);  // an identifier buffer is reused
    // Too small: the call refuses, writes the needed count of 2, and releases slot 0's data.
    count = 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getFPList(rig.handle, nullptr, list.r, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(COSAPI_FPDATA_EMPTY, list.r[0].type);  // its data released
    EXPECT_EQ(nullptr, list.r[0].data);

    // P1 0 answers the state 0xD1. P1 1 answers the matched identifiers, here one of them.
    rig.key->on(0x75, [](const ApduCommand& c) {
        return c.p1 == 0x01 ? ApduReply{ids(1)} : ApduReply{{0xD1}};
    });
    _COSAPI_VerifyFPResult results[2] = {};
    count = 2;
    ASSERT_EQ(COSRet::OK, fp.getVerifyFPState(rig.handle, nullptr, nullptr, results, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(ids(1), Bytes(results[0].record.data, results[0].record.data + 32));
    COSAPI_FreeFPRecord(&results[0].record);
    auto cmds = rig.key->commands();
    // The state poll comes first, then the read of the matches with P1 01.
    EXPECT_EQ((Bytes{0xFE, 0x75, 0x00, 0x00, 0x00, 0x00, 0x00}), cmds[cmds.size() - 2].raw);
    EXPECT_EQ((Bytes{0xFE, 0x75, 0x01, 0x00, 0x00, 0x00, 0x00}), cmds.back().raw);

    rig.key->on(0x73, [](const ApduCommand&) { return ApduReply{}; });
    Records del(2);
    COSAPI_InitFPRecord_Index(&del.r[0], 4);
    COSAPI_InitFPRecord_Index(&del.r[1], 5);
    // Only the first record is deleted. Index 4 goes as a one-byte data field after the extended
    // length 00 00 01.
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, del.r, 1));
    EXPECT_EQ((Bytes{0xFE, 0x73, 0x01, 0x05, 0x00, 0x00, 0x01, 0x04}), rig.frames().back());
    const size_t sent = rig.frames().size();
    // The module key refuses two records in one call.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.handle, nullptr, del.r, 2));
    COSAPI_InitFPRecord_Index(&del.r[0], 255);
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.handle, nullptr, del.r, 1));
    // Neither refused call sent a frame.
    EXPECT_EQ(sent, rig.frames().size());
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.handle, nullptr, nullptr, 0));
    // With no records and a count of 0, the command carries no data.
    EXPECT_EQ((Bytes{0xFE, 0x73, 0x00, 0x00, 0x00, 0x00, 0x00}), rig.frames().back());
    rig.expectCleanProtocol();
}

TEST(ModuleKeyFingerprints, ExportsImportsAndTheCommandsWithoutData) {
    KeyRig rig;
    FPAPI_ModuleKey fp(&rig.transport);
    const Bytes data = pattern(300, 9);  // more than one report
    rig.key->on(0x7F, [&](const ApduCommand&) { return ApduReply{data}; });
    rig.key->on(0x7D, [&](const ApduCommand&) { return ApduReply{data}; });
    for (uint8_t ins : {0x7E, 0x7C, 0x71, 0x72, 0x74, 0x77}) {
        rig.key->on(ins, [](const ApduCommand&) { return ApduReply{}; });
    }
    std::vector<uint8_t> out(400);
    // One byte short: refused, with the length left at 299.
    size_t len = 299;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getEnrollFPData(rig.handle, nullptr, out.data(), &len));
    EXPECT_EQ(299u, len);
    len = 0;
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPModule(rig.handle, nullptr, nullptr, &len));
    EXPECT_EQ(300u, len);
    len = out.size();
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPData(rig.handle, nullptr, out.data(), &len));
    EXPECT_EQ(data, Bytes(out.begin(), out.begin() + len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getEnrollFPData(rig.handle, nullptr, out.data(), nullptr));

    ASSERT_EQ(COSRet::OK, fp.importFPData(rig.handle, nullptr, data.data(), data.size()));
    // The import sends the 300 bytes with the extended length 00 01 2C.
    EXPECT_EQ(withData({0xFE, 0x7E, 0x00, 0x00}, data), rig.frames().back());
    ASSERT_EQ(COSRet::OK, fp.importFPModule(rig.handle, nullptr, data.data(), data.size()));
    EXPECT_EQ(withData({0xFE, 0x7C, 0x00, 0x00}, data), rig.frames().back());
    // A null buffer with a length of 3 is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.importFPData(rig.handle, nullptr, nullptr, 3));

    rig.key->forget();
    // An empty list lets enrollFP go on to 0x71 after its list read.
    rig.key->on(0x76, [](const ApduCommand&) { return ApduReply{}; });
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.handle, nullptr, nullptr));
    ASSERT_EQ(COSRet::OK, fp.verifyFP(rig.handle, nullptr, static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    ASSERT_EQ(COSRet::OK, fp.abortFP(rig.handle, nullptr));
    ASSERT_EQ(COSRet::OK, fp.enrollImage(rig.handle, nullptr));
    std::vector<Bytes> heads;
    for (const auto& c : rig.key->commands()) heads.push_back(c.raw);
    // Each command here ends in three zero length bytes. On this key the abort is 0x74, not the
    // u2f key's 0x10.
    const std::vector<Bytes> expected = {
        {0xFE, 0x76, 0x80, 0x00, 0x00, 0x00, 0x00}, {0xFE, 0x71, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xFE, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFE, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xFE, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00}};
    EXPECT_EQ(expected, heads);
    rig.expectCleanProtocol();
}

TEST(ModuleKeyFingerprints, AShortImageBufferLearnsTheWholeLength) {
    KeyRig rig;
    FPAPI_ModuleKey fp(&rig.transport);
    const std::vector<Bytes> blocks = {pattern(100, 1), pattern(100, 2), pattern(100, 3)};
    // P1 1 reads block P2. Any other P1 answers a count of 3 blocks.
    rig.key->on(0x79, [&](const ApduCommand& c) {
        return c.p1 == 0x01 ? ApduReply{blocks.at(c.p2)} : ApduReply{{3}};
    });
    std::vector<uint8_t> out(300, 0xEE);
    size_t len = 150;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getSensorImage(rig.handle, nullptr, 1, out.data(), &len));
    EXPECT_EQ(300u, len);  // the total, not the 200 read when the buffer ran out
    len = 0;
    ASSERT_EQ(COSRet::OK, fp.getSensorImage(rig.handle, nullptr, 1, nullptr, &len));
    EXPECT_EQ(300u, len);
    // len is 300 from the size query, exactly the three blocks, so out is filled completely.
    ASSERT_EQ(COSRet::OK, fp.getSensorImage(rig.handle, nullptr, 1, out.data(), &len));
    Bytes expected;
    for (const Bytes& b : blocks) expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(expected, out);
    EXPECT_EQ((Bytes{0xFE, 0x79, 0x01, 0x02, 0x00, 0x00, 0x00}), rig.frames().back());  // no abort after it
    // Type 3 is refused on the module key, which reads images of type 1.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, fp.getSensorImage(rig.handle, nullptr, 3, out.data(), &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getSensorImage(rig.handle, nullptr, 1, out.data(), nullptr));

    rig.key->on(0x79, [](const ApduCommand&) { return ApduReply{}; });
    // A count answer with no bytes is refused as invalid received data.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, fp.getSensorImage(rig.handle, nullptr, 1, out.data(), &len));
    rig.key->on(0x79, [](const ApduCommand&) { return ApduReply{{0}}; });
    len = 50;
    // A count of 0 finishes with OK and writes a length of 0 over the 50.
    ASSERT_EQ(COSRet::OK, fp.getSensorImage(rig.handle, nullptr, 1, out.data(), &len));
    EXPECT_EQ(0u, len);
}

TEST(SkfModuleFingerprints, AbortGoesInTheSmartKeysReports) {
    KeyRig rig;
    FPAPI_HIDMOSSKFModule fp(&rig.transport);
    rig.key->on(0xF4, [](const ApduCommand&) { return ApduReply{}; });
    ASSERT_EQ(COSRet::OK, fp.abortFP(rig.handle, nullptr));
    ASSERT_EQ(1u, rig.model->requests().size());
    // The abort goes in a request with report id 0xD0, and its APDU is 80 F4 with three zero
    // length bytes.
    EXPECT_EQ(0xD0, rig.model->requests()[0].id);
    EXPECT_EQ((Bytes{0x80, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00}), rig.frames()[0]);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, fp.enrollFP(rig.handle, nullptr, nullptr));
    // Without a transport, abortFP returns BASEAPI_INVALID.
    FPAPI_HIDMOSSKFModule bare(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.abortFP(nullptr, nullptr));
}

}  // namespace
