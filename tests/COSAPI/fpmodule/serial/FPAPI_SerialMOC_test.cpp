// The match-on-chip operations of the serial modules, byte for byte against
// a module scripted on a pseudo-terminal: the transport's repetitions, the
// 32-byte index table, the chunked image, the record comparison on the host
// and the polls of a module that reports by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "COSAPIRecord.h"
#include "COSFeature_FPModule.h"
#include "FPAPI_SerialMOCDataFPModule.h"
#include "FPAPI_SerialMOCFPModule.h"
#include "serial_module_support.h"

namespace {

using namespace serialmod;

constexpr _COSAPI_COSTYPE kMOC = 20;

class SerialMOC : public ::testing::Test {
protected:
    FPAPI_SerialMOCFPModule* fp() { return dynamic_cast<FPAPI_SerialMOCFPModule*>(line.fp()); }
    COSRet enrolState() { return COSAPI_GetEnrollFPState(line.connection, &line.ctx, nullptr); }
    COSRet list(_COSAPI_FPRecord* records, size_t* count) {
        return COSAPI_GetFPList(line.connection, &line.ctx, records, count);
    }

    ScriptedLine line{kMOC};
};

// The transport's repetitions against the module's faults: a module that
// reports itself busy (or the command damaged, status FF) is asked again up
// to ten more times; a lost command or reply, and a reply that will not
// decipher, up to four more times; a reply that arrives damaged is not sent
// again.
TEST_F(SerialMOC, FaultsAgainstTheRepetitions) {
    struct Case {
        const char* what;
        Reply fault;
        size_t times;
        size_t sends;
        COSRet result;
    };
    const Case cases[] = {
        {"busy ten times", reply(0xFF), 10, 11, COSRet::OK},
        {"busy eleven times", reply(0xFF), 11, 11, COSRet::COMMAND_CRC_ERROR},
        {"silent four times", silence(), 4, 5, COSRet::OK},
        {"silent five times", silence(), 5, 5, COSRet::DEV_TIMEOUT},
        {"undecipherable four times", undecipherable(), 4, 5, COSRet::OK},
        {"undecipherable five times", undecipherable(), 5, 5, COSRet::CRYPTO_FAIL},
        {"damaged once", badCrc(), 1, 1, COSRet::RECEIVE_DATA_INVALID},
    };
    // Under a link key, so that a reply can fail to decipher.
    BaseAPIEx_SerialFPModule* transport = line.transport();
    framingtest::setLinkKey(transport->cryptParam);
    transport->activeCryptParam = &transport->cryptParam;
    line.script->setKey(framingtest::linkKey(), framingtest::linkIv());
    // The index table: its command goes under 300 ms of its own, which
    // keeps the silent cases short.
    line.script->always(0x1F, reply(0x00, Bytes(32, 0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.script->forget();
        line.script->clearQueues();
        line.script->queue(0x1F, c.fault, c.times);
        size_t count = 0;
        COSRet r = COSRet::OK;
        const auto took = timed([&] { r = list(nullptr, &count); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(line.sent().size(), c.sends);
        // Silence costs the command's own time-out, not the caller's ten
        // seconds.
        EXPECT_LT(took.count(), 5000);
    }
}

// A silent module: the state poll waits 800 ms of its own, not the caller's
// ten seconds.
TEST_F(SerialMOC, PollsUnderTheirOwnTimeout) {
    line.script->queue(0xF1, silence());
    line.script->queue(0xF1, reply(0xE0));
    COSRet r = COSRet::OK;
    const auto took = timed([&] { r = enrolState(); });
    EXPECT_EQ(r, COSRet::DEV_WAITING);
    EXPECT_EQ(line.sent().size(), 2u);
    EXPECT_GE(took.count(), 800 - 50);
    EXPECT_LT(took.count(), 5000);
}

// The index table is 32 bytes, slots 0 to 255: a shorter one is refused,
// bytes beyond it are ignored.
TEST_F(SerialMOC, TheIndexTableIsThirtyTwoBytes) {
    Bytes table(40, 0);
    table[0] = 0x05;   // slots 0 and 2
    table[31] = 0x80;  // slot 255
    table[32] = 0xFF;  // beyond slot 255: not a slot of this module
    line.script->always(0x1F, reply(0x00, table));
    size_t count = 0;
    ASSERT_EQ(list(nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 3u);
    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(3, &records), COSRet::OK);
    ASSERT_EQ(list(records, &count), COSRet::OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(records[0].index, 0u);
    EXPECT_EQ(records[1].index, 2u);
    EXPECT_EQ(records[2].index, 255u);
    count = 2;
    EXPECT_EQ(cosRaw(list(records, &count)), 0xFFFFFFFFu);
    EXPECT_EQ(count, 3u);
    COSAPI_DeleteFPRecord(records, 3);

    line.script->always(0x1F, reply(0x00, Bytes(31, 0xFF)));
    EXPECT_EQ(list(nullptr, &count), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(list(nullptr, nullptr), COSRet::BASEAPI_INVALID);
}

// No BIOS list; records are compared on the host, without a command.
TEST_F(SerialMOC, NoBiosListAndComparisonOnTheHost) {
    size_t count = 0;
    EXPECT_EQ(COSAPI_GetFPList_BIOS(line.connection, &line.ctx, nullptr, &count), COSRet::NOT_SUPPORTED);
    _COSAPI_FPRecord a, b, c, d;
    COSAPI_InitFPRecord_Index(&a, 4);
    COSAPI_InitFPRecord_Index(&b, 4);
    COSAPI_InitFPRecord_Index(&c, 7);
    const uint8_t bytes[2] = {0x00, 0x04};
    COSAPI_InitFPRecord_Data(&d, bytes, 2);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(line.connection, &line.ctx, &a, &b), COSRet::OK);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(line.connection, &line.ctx, &a, &c), COSRet::DEV_FP_COMMON_ERROR);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(line.connection, &line.ctx, &a, &d), COSRet::ARGUMENTBAD);
    COSAPI_FreeFPRecord(&d);
    EXPECT_TRUE(line.sent().empty());
}

// Enrolment, verification, deletion and the other commands: the same
// payloads as every match-on-chip module.
TEST_F(SerialMOC, CommandsOfTheOperations) {
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, 0x0105);
    m.pressCount = 6;
    m.option2 = 1;
    ASSERT_EQ(COSAPI_EnrollFP(line.connection, &line.ctx, &m), COSRet::OK);
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    line.script->queue(0xF1, reply(0xE4));
    EXPECT_EQ(COSAPI_GetEnrollFPState(line.connection, &line.ctx, &record), COSRet::DEV_FP_GOOD_FINGER);
    ASSERT_EQ(COSAPI_GetEnrollFPState(line.connection, &line.ctx, &record), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.index, 0x0105u);
    COSAPI_FreeFPRecord(&record);

    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    COSAPI_InitFPRecord_Index(&v.range.start, 3);
    v.range.count = 9;
    ASSERT_EQ(COSAPI_VerifyFP(line.connection, &line.ctx, &v), COSRet::OK);
    line.script->queue(0xF1, reply(0x00, hex("00 07 01 2C")));
    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    size_t count = 1;  // room for the one match
    ASSERT_EQ(COSAPI_GetVerifyFPState(line.connection, &line.ctx, &result, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(result.record.index, 7u);
    EXPECT_EQ(result.score, 300);
    line.script->queue(0xF1, reply(0x00, hex("00 07 01")));
    EXPECT_EQ(COSAPI_GetVerifyFPState(line.connection, &line.ctx, &result, &count), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(COSAPI_GetVerifyFPState(line.connection, &line.ctx, &result, nullptr), COSRet::ARGUMENTBAD);
    COSAPI_FreeVerifyFPResult(&result);

    _COSAPI_FPRecord one;
    COSAPI_InitFPRecord_Index(&one, 9);
    EXPECT_EQ(COSAPI_DeleteFP(line.connection, &line.ctx, &one, 1), COSRet::OK);
    EXPECT_EQ(COSAPI_DeleteFP(line.connection, &line.ctx, nullptr, 0), COSRet::OK);
    EXPECT_EQ(COSAPI_CalibrateFP(line.connection, &line.ctx), COSRet::OK);
    EXPECT_EQ(COSAPI_AbortFP(line.connection, &line.ctx), COSRet::OK);
    _AutoModuleSysParam params{};
    line.script->queue(0xA1, reply(0x00, Bytes(37, 1)));
    EXPECT_EQ(fp()->readSysPara(line.handle, &line.ctx, &params), COSRet::RECEIVE_DATA_INVALID);

    EXPECT_EQ(line.sent(), (std::vector<Sent>{
                               {0x31, hex("01 05 06 00 04")},
                               {0xF1, {}},
                               {0xF1, {}},
                               {0x32, hex("00 03 00 09")},
                               {0xF1, {}},
                               {0xF1, {}},
                               {0x0C, hex("00 09 00 01")},
                               {0x0D, {}},
                               {0x40, {}},
                               {0xF2, {}},
                               {0xA1, {}},
                           }));
}

class ChunkedImage : public SerialMOC {
protected:
    std::vector<Sent> oneImage(uint8_t chunks) {
        std::vector<Sent> s{{0x46, {}}, {0x47, hex("00 00")}};
        for (uint8_t i = 0; i < chunks; ++i) s.push_back({0x47, {0x01, i}});
        s.push_back({0xF2, {}});
        return s;
    }
    // The module's answers to 0x47, in order.
    void chunks(std::vector<Reply> replies) {
        for (Reply& r : replies) line.script->queue(0x47, std::move(r));
    }
};

// "Not ready" twice, then two chunks: both asked for in turn, handed out
// joined, and the capture aborted.
TEST_F(ChunkedImage, NotReadyThenTwoChunks) {
    const Bytes first(3400, 0x11);
    const Bytes second(17, 0x22);
    chunks({reply(0xE0), reply(0xE0), reply(0x00, hex("02")), reply(0x00, first), reply(0x00, second)});
    size_t n = 0;
    ASSERT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, first.size() + second.size());
    std::vector<Sent> expected{{0x46, {}}, {0x47, hex("00 00")}, {0x47, hex("00 00")}};
    const std::vector<Sent> rest = oneImage(2);
    expected.insert(expected.end(), rest.begin() + 1, rest.end());
    EXPECT_EQ(line.sent(), expected);

    // The whole image into a buffer; a short buffer gets nothing.
    line.script->forget();
    chunks({reply(0xE7), reply(0xEB), reply(0x00, hex("02")), reply(0x00, first), reply(0x00, second)});
    Bytes got(n);
    ASSERT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, got.data(), &n), COSRet::OK);
    EXPECT_EQ(got, concat({first, second}));
    chunks({reply(0x00, hex("01")), reply(0x00, second)});
    n = second.size() - 1;
    EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, got.data(), &n), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(n, second.size() - 1);

    // No chunk: an empty image.
    line.script->forget();
    chunks({reply(0x00, hex("00"))});
    n = got.size();
    EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, got.data(), &n), COSRet::OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(line.sent(), oneImage(0));
}

// Every failure still aborts the capture.
TEST_F(ChunkedImage, FailuresEndWithTheAbort) {
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        uint8_t chunksAsked;
        COSRet result;
    };
    const Case cases[] = {
        {"a chunk over 3400 bytes", {reply(0x00, hex("02")), reply(0x00, Bytes(3401, 1))}, 1,
         COSRet::RECEIVE_DATA_INVALID},
        {"a count without its byte", {reply(0x00)}, 0, COSRet::RECEIVE_DATA_INVALID},
        {"a failed chunk", {reply(0x00, hex("02")), reply(0x00, Bytes(10, 1)), reply(0xE9)}, 2,
         COSRet::DEV_STORAGE_ERROR},
        {"a failed readiness", {reply(0xE6)}, 0, COSRet::DEV_FP_BAD_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.script->forget();
        chunks(c.replies);
        size_t n = 0;
        EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, nullptr, &n), c.result);
        EXPECT_EQ(line.sent(), oneImage(c.chunksAsked));
    }
    line.script->forget();
    line.script->queue(0x46, reply(0xFC));
    size_t n = 0;
    EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, nullptr, &n), COSRet::COMMAND_INVALID);
    EXPECT_EQ(line.sent(), (std::vector<Sent>{{0x46, {}}, {0xF2, {}}}));
}

// A module that never has the image ready: the wait ends with a time-out,
// or at once when another thread aborts the capture.
TEST_F(ChunkedImage, AModuleThatNeverHasTheImageReady) {
    line.script->always(0x47, reply(0xE0));
    fp()->setImageReadyLimit(300);
    size_t n = 0;
    COSRet r = COSRet::OK;
    const auto took = timed([&] { r = COSAPI_GetSensorImage(line.connection, &line.ctx, 3, nullptr, &n); });
    EXPECT_EQ(r, COSRet::DEV_TIMEOUT);
    EXPECT_GE(took.count(), 300);
    EXPECT_LT(took.count(), 5000);
    EXPECT_EQ(line.sent().back(), (Sent{0xF2, {}}));

    fp()->setImageReadyLimit(60000);
    line.script->forget();
    auto capture = std::async(std::launch::async, [&] {
        size_t len = 0;
        return COSAPI_GetSensorImage(line.connection, &line.ctx, 3, nullptr, &len);
    });
    // Once the module has been asked a few times, the caller gives up.
    while (line.sent().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The abort's own reply may be one of the capture's: the two threads
    // share the line.
    COSAPI_AbortFP(line.connection, &line.ctx);
    ASSERT_EQ(capture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(capture.get(), COSRet::DEV_OP_CANCEL);
}

// Image types 0 to 2 as on every match-on-chip module; others are refused.
TEST_F(ChunkedImage, OtherImageTypes) {
    line.script->always(0x44, reply(0x00, hex("01 02 03")));
    Bytes got(8);
    size_t n = got.size();
    ASSERT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 1, got.data(), &n), COSRet::OK);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(n)), hex("01 02 03"));
    EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 4, got.data(), &n), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetSensorImage(line.connection, &line.ctx, 3, got.data(), nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(line.sent(), (std::vector<Sent>{{0x44, {}}}));
}

// A module that reports its state by itself is not polled: each state poll
// reads the module's next report.
TEST_F(SerialMOC, ReportsTheModuleSendsByItself) {
    COSFeature_FPModule features;
    features.stateReportFlag = true;
    line.transport()->moduleFeatures = &features;
    line.device.send(serialemu::now(ModuleLineModel::packet(hex("E4"))));
    EXPECT_EQ(enrolState(), COSRet::DEV_FP_GOOD_FINGER);
    line.device.send(serialemu::now(ModuleLineModel::packet(hex("00"))));
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    EXPECT_EQ(COSAPI_GetEnrollFPState(line.connection, &line.ctx, &record), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);

    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    size_t count = 1;  // room for the one match
    line.device.send(serialemu::now(ModuleLineModel::packet(hex("00 00 0A 00 50"))));
    ASSERT_EQ(COSAPI_GetVerifyFPState(line.connection, &line.ctx, &result, &count), COSRet::OK);
    EXPECT_EQ(result.record.index, 10u);
    EXPECT_EQ(result.score, 80);
    // A report of "no match" with data is not taken as a match.
    line.device.send(serialemu::now(ModuleLineModel::packet(hex("E2 00 0A 00 50"))));
    EXPECT_EQ(COSAPI_GetVerifyFPState(line.connection, &line.ctx, &result, &count), COSRet::DEV_FP_COMMON_ERROR);
    COSAPI_FreeVerifyFPResult(&result);
    EXPECT_TRUE(line.sent().empty());
    line.transport()->moduleFeatures = nullptr;
}

TEST(SerialMOCChecks, MissingTransport) {
    FPAPI_SerialMOCFPModule fp(nullptr);
    size_t n = 0;
    EXPECT_EQ(fp.getSensorImage(nullptr, nullptr, 3, nullptr, &n), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getEnrollFPState(nullptr, nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getFPList(nullptr, nullptr, nullptr, &n), COSRet::BASEAPI_INVALID);
}

// The data module's twin sends every command once: a busy module is not
// asked again; its identity rows travel as on the USB module.
TEST(SerialMOCData, PlainExchangesAndIdentityRows) {
    ScriptedLine line(kMOC);
    FPAPI_SerialMOCDataFPModule fp(line.transport());
    line.script->queue(0xF1, reply(0xFF));
    EXPECT_EQ(fp.getEnrollFPState(line.handle, &line.ctx, nullptr, nullptr), COSRet::COMMAND_CRC_ERROR);
    EXPECT_EQ(line.sent().size(), 1u);

    // Rows of slots 5 and 3: one read over slots 3 to 5.
    line.script->forget();
    Bytes rows(3 * 64, 0);
    for (uint16_t slot : {3, 5}) {
        Bytes& r = rows;
        const size_t at = (slot - 3) * 64;
        r[at + 1] = static_cast<uint8_t>(slot);
        r[at + 3] = 32;
        for (size_t i = 0; i < 32; ++i) r[at + 4 + i] = static_cast<uint8_t>(slot + i);
    }
    line.script->queue(0xA6, reply(0x00, rows));
    std::vector<uint64_t> slots{5, 3};
    std::vector<_UUIDRecord> got;
    ASSERT_EQ(fp.readUUIDRecords(line.handle, &line.ctx, slots, got), COSRet::OK);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].slotNumber(), 3);
    EXPECT_EQ(got[1].slotNumber(), 5);
    EXPECT_EQ(got[1].uuid[0], 5);
    EXPECT_EQ(line.sent(), (std::vector<Sent>{{0xA6, hex("00 C0 00 C0")}}));
    // Its list carries the BIOS table.
    line.script->queue(0x1E, reply(0x00, hex("02")));
    size_t count = 0;
    EXPECT_EQ(fp.getFPListBios(line.handle, &line.ctx, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
}

}  // namespace
