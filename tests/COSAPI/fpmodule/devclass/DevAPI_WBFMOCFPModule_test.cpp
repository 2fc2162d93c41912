// The USB WBF match-on-chip device class through the facade, against a
// module with hand-written replies: device information at the boundaries of
// each reply's layout, the masks, the contexts of the class, the connect
// set-up, the loader switch, erase, format, signature and pass-through.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "ScriptedModule.h"

namespace devclass {
namespace {

// The OR of the nine field bits exercised below: 0x8, 0x10, 0x800 and 0x1000 make 0x1818, and
// adding 0x8000, 0x20000, 0x40000, 0x100000 and 0x200000 gives 0x369818.
constexpr uint32_t ALL_FIELDS = 0x369818;

// Each test gets a fresh scripted module whose devices are registered in SetUp. Tests that need a
// session call connect() first, and info() then reaches the class through the facade on that
// connection.
class WBFMOCModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(module.devices.registration(), DevRet::OK);
    }

    // Connects and forgets what the connect set-up sent.
    void connect() {
        // Connecting runs the class's set-up exchanges. Forgetting them afterwards lets codes()
        // and received() show only what the test itself caused, although the transfer log still
        // holds the connect's four transfers, as the pass-through tests count.
        conn.reset(new Connection(module.element()));
        ASSERT_EQ(conn->result, COSRet::OK);
        module.forget();
    }

    // A null context lets the class choose its own timeouts. The mask selects which fields of out
    // are filled, and so which module commands are sent.
    COSRet info(uint32_t mask, _COSAPI_DevInfo* out, _cosDeviceContext* ctx = nullptr) {
        return COSAPI_GetDeviceInfo(*conn, ctx, mask, out);
    }

    ScriptedModule module;
    std::unique_ptr<Connection> conn;
};

TEST(WBFMOCModuleConnect, DrainsThenReadsInformationAndOpensTheSessionUnderItsOwnTimeouts) {
    ScriptedModule module;
    // A reply of an interrupted exchange still waits in the pipe.
    module.model->queueReply({0x56, 0x54, 0x52, 0x4E, 0xC0, 0x00, 0x00});
    // The stale reply is taken up by the drain read, so 0xA1 and 0xB1 still get their own answers
    // and the connect succeeds.
    Connection c(module.element());
    ASSERT_EQ(c.result, COSRet::OK);
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xA1, 0xB1}));

    const auto transfers = module.model->transfers();
    ASSERT_EQ(transfers.size(), 5u);  // drain, A1 out and in, B1 out and in
    EXPECT_EQ(transfers[0].mode, DEV_MODE_RECEIVE);
    EXPECT_EQ(transfers[0].timeoutFlag, 1);
    // The drain read waits only 32 ms, while each of the four exchange transfers after it waits
    // 2000 ms.
    EXPECT_EQ(transfers[0].timeoutMs, 32u);
    for (size_t i = 1; i < transfers.size(); ++i) {
        EXPECT_EQ(transfers[i].timeoutFlag, 1) << i;
        EXPECT_EQ(transfers[i].timeoutMs, 2000u) << i;
    }
}

TEST(WBFMOCModuleConnect, OnAnEmptyLineCostsOnlyTheDrainRead) {
    ScriptedModule module;
    // With nothing queued, the drain read finds nothing and the connect still sends just 0xA1 and
    // then 0xB1.
    Connection c(module.element());
    ASSERT_EQ(c.result, COSRet::OK);
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xA1, 0xB1}));
}

TEST(WBFMOCModuleConnect, FailsWithTheModulesCodeAndClosesTheDevice) {
    struct Case {
        uint8_t cmd;
        uint8_t status;
        COSRet expected;
    };
    // A failing status on either set-up command ends the connect with the mapped code, sets no
    // handle and leaves no connection open on the device list.
    const Case cases[] = {
        {0xA1, 0xFA, COSRet::DEV_STATE_INVALID},  // a module in its loader
        {0xA1, 0xFF, COSRet::COMMAND_CRC_ERROR},  // busy
        {0xB1, 0xFC, COSRet::COMMAND_INVALID},
        {0xB1, 0x01, COSRet::UNKOWN},
    };
    for (const Case& c : cases) {
        ScriptedModule m;
        m.set(c.cmd, c.status);
        Connection conn(m.element());
        EXPECT_EQ(conn.result, c.expected) << std::hex << int(c.cmd) << " " << int(c.status);
        EXPECT_EQ(conn.handle, nullptr);
        EXPECT_EQ(m.devices.openConnections(), 0u);
    }
}

TEST_F(WBFMOCModule, EveryMaskBitAsksForItsCommandOnly) {
    connect();
    struct Case {
        uint32_t bit;
        std::vector<uint8_t> commands;
    };
    // Bits that read fields of one reply share a command, and a combined mask sends it once:
    // 0x1818 sends a single 0xA1 and 0x120000 a single 0xB7. The full mask sends five commands in
    // the order 0xA1, 0xB7, 0xA7, 0xA9, 0xFC, while 0x0 and bit 0x2 need no exchange.
    const Case cases[] = {
        {0x8, {0xA1}},       {0x10, {0xA1}},     {0x800, {0xA1}},     {0x1000, {0xA1}},     {0x8000, {0xA9}},
        {0x20000, {0xB7}},   {0x100000, {0xB7}}, {0x40000, {0xA7}},   {0x200000, {0xFC}},
        {0x1818, {0xA1}},    {0x120000, {0xB7}}, {ALL_FIELDS, {0xA1, 0xB7, 0xA7, 0xA9, 0xFC}},
        {0x0, {}},           {0x2, {}},
    };
    for (const Case& c : cases) {
        // Forgetting before each case keeps each case's command list apart from the others.
        module.forget();
        _COSAPI_DevInfo devInfo;
        EXPECT_EQ(info(c.bit, &devInfo), COSRet::OK) << std::hex << c.bit;
        EXPECT_EQ(module.codes(), c.commands) << std::hex << c.bit;
    }
}

TEST_F(WBFMOCModule, FieldsComeFromTheirReplies) {
    connect();
    _COSAPI_DevInfo devInfo;
    // Bit 0x2 adds the COS type, which the mask test shows costs no exchange. The other values
    // come from the scripted module's default replies.
    ASSERT_EQ(info(ALL_FIELDS | 0x2, &devInfo), COSRet::OK);
    EXPECT_EQ(devInfo.cosType, 194);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(devInfo.pbSerialNumber), 32), ScriptedModule::SERIAL);
    const uint8_t version[4] = {0x01, 0x00, 0x00, 0x0E};
    EXPECT_EQ(std::memcmp(&devInfo.firmwareVersion, version, 4), 0);
    EXPECT_EQ(devInfo.recordCapacity, 40u);
    EXPECT_EQ(devInfo.firstRecordIndex, 2u);
    EXPECT_EQ(devInfo.enrollPressCount, 9u);
    EXPECT_EQ(devInfo.enrollPressCount2, 9u);
    EXPECT_EQ(devInfo.productId, 0x0209u);
    EXPECT_STREQ(devInfo.versionString, "V3.1.69_01|");
    // The default chip id reply counts up from 0xC0, one byte per position.
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(devInfo.chipId[i], 0xC0 + i) << i;
}

TEST_F(WBFMOCModule, OnlyTheAskedFieldsAreWritten) {
    connect();
    _COSAPI_DevInfo devInfo;
    // Only bit 0x800 is asked, so the 0xA1 reply, which also carries the first record index and
    // the version, fills just the record capacity.
    ASSERT_EQ(info(0x800, &devInfo), COSRet::OK);
    EXPECT_EQ(devInfo.recordCapacity, 40u);
    EXPECT_EQ(devInfo.firstRecordIndex, 0u);
    EXPECT_EQ(devInfo.firmwareVersion, 0u);
    EXPECT_EQ(devInfo.pbSerialNumber[0], 0);
}

TEST_F(WBFMOCModule, AMaskBitOutsideTheClassRefusesBeforeAnyExchange) {
    connect();
    _COSAPI_DevInfo devInfo;
    // Bits 0x1, 0x4, 0x10000, 0x80000 and 0x80000000 lie outside the class. One such bit refuses
    // the whole mask even when every other bit is supported, and the refusal comes before any
    // command is sent.
    for (uint32_t mask : {0x10000u, 0x80000u, 0x1u, 0x369818u | 0x4u, 0x80000000u}) {
        EXPECT_EQ(info(mask, &devInfo), COSRet::NOT_SUPPORTED) << std::hex << mask;
    }
    EXPECT_TRUE(module.codes().empty());
    // A null output is refused with ARGUMENTBAD rather than NOT_SUPPORTED.
    EXPECT_EQ(info(0x8, nullptr), COSRet::ARGUMENTBAD);
}

// Each reply at the edges of its layout.
TEST_F(WBFMOCModule, RepliesAtTheirLengthLimits) {
    connect();
    const std::string serial = ScriptedModule::SERIAL;
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes data;
        uint32_t mask;
        COSRet expected;
    };
    // The 0xA1 reply holds 4 version bytes, a capacity byte, an index byte and the 32-byte serial,
    // so it needs 4 + 1 + 1 + 32 = 38 bytes, and longer replies are accepted. 0xA7 needs 64 bytes
    // and 0xB7 one. 0xA9 takes at most 127 bytes and 0xFC at most 32, and both accept an empty
    // reply.
    const Case cases[] = {
        {"0xA1 of 38 bytes", 0xA1, deviceInfoReply({1, 2, 3, 4}, 5, 6, serial), 0x1818, COSRet::OK},
        {"0xA1 of 37 bytes", 0xA1, deviceInfoReply({1, 2, 3, 4}, 5, 6, serial.substr(1)), 0x1818,
         COSRet::RECEIVE_DATA_INVALID},
        {"0xA1 with more", 0xA1, deviceInfoReply({1, 2, 3, 4}, 5, 6, serial + "tail"), 0x1818, COSRet::OK},
        {"0xA7 of 64 bytes", 0xA7, Bytes(64, 0x7F), 0x40000, COSRet::OK},
        {"0xA7 of 63 bytes", 0xA7, Bytes(63, 0x7F), 0x40000, COSRet::RECEIVE_DATA_INVALID},
        {"0xA9 of 127 bytes", 0xA9, Bytes(127, 'v'), 0x8000, COSRet::OK},
        {"0xA9 of 128 bytes", 0xA9, Bytes(128, 'v'), 0x8000, COSRet::RECEIVE_DATA_INVALID},
        {"0xA9 empty", 0xA9, Bytes{}, 0x8000, COSRet::OK},
        {"0xB7 of 1 byte", 0xB7, Bytes{12}, 0x100000, COSRet::OK},
        {"0xB7 empty", 0xB7, Bytes{}, 0x100000, COSRet::RECEIVE_DATA_INVALID},
        {"0xFC of 10 bytes", 0xFC, Bytes(10, 0x11), 0x200000, COSRet::OK},
        {"0xFC of 32 bytes", 0xFC, Bytes(32, 0x11), 0x200000, COSRet::OK},
        {"0xFC of 33 bytes", 0xFC, Bytes(33, 0x11), 0x200000, COSRet::RECEIVE_DATA_INVALID},
        {"0xFC empty", 0xFC, Bytes{}, 0x200000, COSRet::OK},
    };
    for (const Case& c : cases) {
        // Each case replaces the reply of its one command with status 0x00 and the case's data, on
        // the same connection.
        module.set(c.cmd, 0x00, c.data);
        _COSAPI_DevInfo devInfo;
        EXPECT_EQ(info(c.mask, &devInfo), c.expected) << c.what;
        // The comparison with a value-initialized struct checks that a refused reply leaves every
        // byte of the output zero.
        if (c.expected != COSRet::OK) {
            // A refused reply fills nothing.
            const _COSAPI_DevInfo zero{};
            EXPECT_EQ(std::memcmp(&devInfo, &zero, sizeof zero), 0) << c.what;
            continue;
        }
        switch (c.cmd) {
            case 0xA1:
                EXPECT_EQ(devInfo.recordCapacity, 5u) << c.what;
                EXPECT_EQ(devInfo.firstRecordIndex, 6u) << c.what;
                break;
            case 0xA7:
                // Two 0x7F bytes give the product id 0x7F7F.
                EXPECT_EQ(devInfo.productId, 0x7F7Fu) << c.what;
                break;
            case 0xA9:
                EXPECT_EQ(std::string(devInfo.versionString), std::string(c.data.begin(), c.data.end())) << c.what;
                break;
            case 0xB7:
                // The single byte of 0xB7 fills both press counts.
                EXPECT_EQ(devInfo.enrollPressCount, 12u);
                EXPECT_EQ(devInfo.enrollPressCount2, 12u);
                break;
            case 0xFC:
                for (size_t i = 0; i < 32; ++i) {
                    // A chip id shorter than 32 bytes is padded with 0xFF. Ten bytes give ten 0x11
                    // followed by twenty-two 0xFF, and an empty reply gives 32 bytes of 0xFF.
                    EXPECT_EQ(devInfo.chipId[i], i < c.data.size() ? 0x11 : 0xFF) << c.what << " " << i;
                }
                break;
        }
    }
}

TEST_F(WBFMOCModule, TheVersionsFirstByteWrapsWithoutCarry) {
    connect();
    // A first byte of 0xFF comes back as 0x00 while the 0x07 after it is unchanged, so the wrap
    // carries nothing into the next byte.
    module.set(0xA1, 0x00, deviceInfoReply({0xFF, 0x07, 0x00, 0x01}, 1, 0, ScriptedModule::SERIAL));
    _COSAPI_DevInfo devInfo;
    ASSERT_EQ(info(0x10, &devInfo), COSRet::OK);
    const uint8_t expected[4] = {0x00, 0x07, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(&devInfo.firmwareVersion, expected, 4), 0);
}

TEST_F(WBFMOCModule, AFailedStepKeepsTheFieldsBeforeIt) {
    connect();
    module.set(0xB7, 0x00, {});
    _COSAPI_DevInfo devInfo;
    // Mask 0x361800 asks for 0xA1, 0xB7, 0xA7 and 0xFC. The empty 0xB7 reply stops the walk there,
    // so the 0xA1 fields stay filled, 0xA7 and 0xFC are never sent, and the product id stays zero.
    EXPECT_EQ(info(0x361800, &devInfo), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(devInfo.recordCapacity, 40u);
    EXPECT_EQ(devInfo.firstRecordIndex, 2u);
    EXPECT_EQ(devInfo.productId, 0u);
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xA1, 0xB7}));
}

TEST_F(WBFMOCModule, ModuleStatusesBecomeTheirCodes) {
    connect();
    struct Case {
        uint8_t status;
        COSRet expected;
    };
    // 0xFF, 0xFA, 0xFC, 0xE9 and 0xEA map to their own codes, any other nonzero status such as
    // 0x01 maps to UNKOWN, and 0xE1 counts as success just like 0x00.
    const Case cases[] = {
        {0xFF, COSRet::COMMAND_CRC_ERROR},   {0xFA, COSRet::DEV_STATE_INVALID}, {0xFC, COSRet::COMMAND_INVALID},
        {0xE9, COSRet::DEV_STORAGE_ERROR},   {0xEA, COSRet::DEV_TIMEOUT},       {0x01, COSRet::UNKOWN},
        {0xE1, COSRet::OK},
    };
    for (const Case& c : cases) {
        module.set(0xA9, c.status, Bytes{'x'});
        _COSAPI_DevInfo devInfo;
        EXPECT_EQ(info(0x8000, &devInfo), c.expected) << std::hex << int(c.status);
    }
}

TEST_F(WBFMOCModule, DeviceInformationAlwaysWaitsTwoSecondsAtMost) {
    connect();
    // The caller's 500 ms context is replaced by the class's 2000 ms for both the write and the
    // read, just as when no context is given.
    _cosDeviceContext own{};
    own.timeoutFlag = 1;
    own.timeoutMs = 500;
    for (_cosDeviceContext* ctx : {static_cast<_cosDeviceContext*>(nullptr), &own}) {
        _COSAPI_DevInfo devInfo;
        const size_t before = module.model->transfers().size();
        ASSERT_EQ(info(0x8, &devInfo, ctx), COSRet::OK);
        const auto transfers = module.model->transfers();
        ASSERT_EQ(transfers.size(), before + 2);
        for (size_t i = before; i < transfers.size(); ++i) {
            EXPECT_EQ(transfers[i].timeoutFlag, 1);
            EXPECT_EQ(transfers[i].timeoutMs, 2000u);
        }
    }
    // The caller's context is copied, never changed.
    EXPECT_EQ(own.timeoutMs, 500u);
}

TEST_F(WBFMOCModule, ASilentModuleTimesOut) {
    connect();
    // With 0xA9 left unanswered, the read runs out its wait and the call returns DEV_TIMEOUT.
    module.silence(0xA9);
    _COSAPI_DevInfo devInfo;
    EXPECT_EQ(info(0x8000, &devInfo), COSRet::DEV_TIMEOUT);
}

TEST_F(WBFMOCModule, AReadFailingAtTheTransferLevelIsWrittenAgainFourTimesAtMost) {
    connect();
    // Each of the two failed reads makes the command go out again, so the third write gets its
    // answer. Four failures in a row end the call with COMMUNICATE_FAIL after four writes in all.
    module.model->failReads({DevRet::COMMUNICATE_FAIL, DevRet::COMMUNICATE_FAIL});
    _COSAPI_DevInfo devInfo;
    EXPECT_EQ(info(0x8000, &devInfo), COSRet::OK);
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xA9, 0xA9, 0xA9}));

    module.forget();
    module.model->failReads(std::deque<DevRet>(4, DevRet::COMMUNICATE_FAIL));
    EXPECT_EQ(info(0x8000, &devInfo), COSRet::COMMUNICATE_FAIL);
    EXPECT_EQ(module.codes().size(), 4u);
}

// The driver's COS types do not await the switch: the module restarts first.
TEST_F(WBFMOCModule, TheLoaderSwitchIsWrittenWithTheGuardOfItsFormAndNotAwaited) {
    connect();
    // The module is told not to answer 0xFD, so an awaited switch would time out, yet both forms
    // still return OK.
    module.silence(0xFD);
    const size_t before = module.model->transfers().size();
    EXPECT_EQ(COSAPI_FPModule_ToLoader(*conn, nullptr, 0, 0), COSRet::OK);
    // The arguments 7 and 9 do not change the payload. Each form writes its own four-byte guard,
    // unenciphered.
    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(*conn, nullptr, 7, 9), COSRet::OK);
    const auto received = module.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].cmd, 0xFD);
    EXPECT_EQ(received[0].data, (Bytes{'V', 'T', 'L', '1'}));
    EXPECT_FALSE(received[0].enciphered);
    EXPECT_EQ(received[1].data, (Bytes{'V', 'T', 'L', '2'}));
    // Two writes, nothing read.
    const auto transfers = module.model->transfers();
    // Each call costs exactly one send transfer and no receive.
    ASSERT_EQ(transfers.size(), before + 2);
    for (size_t i = before; i < transfers.size(); ++i) EXPECT_EQ(transfers[i].mode, DEV_MODE_SEND);

    // A failed write still counts as sent.
    module.model->failWrites({DevRet::COMMUNICATE_FAIL});
    // Even a failed write returns OK.
    EXPECT_EQ(COSAPI_FPModule_ToLoader(*conn, nullptr, 0, 0), COSRet::OK);
}

TEST_F(WBFMOCModule, EraseSendsTheGuardBlockAndReportsTheStatus) {
    connect();
    // With no scripted reply for 0xFE, the module answers as it does to an unknown command, and
    // the class returns that as COMMAND_INVALID.
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(*conn, nullptr), COSRet::COMMAND_INVALID);  // default: unknown
    module.set(0xFE, 0x00);
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(*conn, nullptr), COSRet::OK);
    const auto received = module.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].cmd, 0xFE);
    ASSERT_EQ(received[1].data.size(), 128u);
    EXPECT_EQ(std::string(received[1].data.begin(), received[1].data.begin() + 16), "VT209 ERASE COS!");
    // After the 16-byte text, the remaining 112 bytes are i * 7 + 0x3C truncated to a byte:
    // position 16 gives 112 + 60 = 0xAC, and position 100 gives 760 mod 256 = 0xF8.
    for (size_t i = 16; i < 128; ++i) EXPECT_EQ(received[1].data[i], static_cast<uint8_t>(i * 7 + 0x3C)) << i;
}

TEST_F(WBFMOCModule, FormatSendsB2WithoutPayload) {
    connect();
    module.set(0xB2, 0x00, Bytes{1, 2, 3});
    const uint8_t ignored[] = {9};
    // The mode 0x55 and the data byte are ignored. 0xB2 goes out with an empty payload, and the
    // reply's data bytes are not passed back.
    EXPECT_EQ(COSAPI_FormatDevice(*conn, nullptr, 0x55, ignored, sizeof ignored), COSRet::OK);
    module.set(0xB2, 0xE9);
    EXPECT_EQ(COSAPI_FormatDevice(*conn, nullptr, 0, nullptr, 0), COSRet::DEV_STORAGE_ERROR);
    const auto received = module.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].cmd, 0xB2);
    EXPECT_TRUE(received[0].data.empty());
}

TEST_F(WBFMOCModule, SignatureFollowsTheOutputRule) {
    connect();
    const Bytes signature(64, 0x5C);
    module.set(0xB4, 0x00, signature);
    const uint8_t challenge[32] = {1, 2, 3};
    size_t n = 0;
    // A null output asks only for the size, which still costs an exchange, and a 63-byte buffer is
    // refused with the buffer left untouched. A null length or a null challenge is refused without
    // an exchange, so only three 0xB4 commands reach the module.
    EXPECT_EQ(COSAPI_SignWithSM2(*conn, nullptr, challenge, sizeof challenge, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 64u);
    Bytes out(64, 0);
    n = 63;
    EXPECT_EQ(COSAPI_SignWithSM2(*conn, nullptr, challenge, sizeof challenge, out.data(), &n),
              COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(out, Bytes(64, 0));
    n = 64;
    EXPECT_EQ(COSAPI_SignWithSM2(*conn, nullptr, challenge, sizeof challenge, out.data(), &n), COSRet::OK);
    EXPECT_EQ(out, signature);
    EXPECT_EQ(COSAPI_SignWithSM2(*conn, nullptr, challenge, sizeof challenge, out.data(), nullptr),
              COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SignWithSM2(*conn, nullptr, nullptr, 4, out.data(), &n), COSRet::ARGUMENTBAD);
    const auto received = module.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].cmd, 0xB4);
    // The challenge goes out as it is, all 32 bytes.
    EXPECT_EQ(received[0].data, Bytes(challenge, challenge + 32));
}

TEST_F(WBFMOCModule, KeyMaterialGoesInClearAndLeavesTheSessionAlone) {
    connect();
    module.set(0xB0, 0x00);
    const uint8_t material[] = {0xAA, 0xBB, 0xCC};
    // The material is sent as the 0xB0 payload without encryption, and a failing status is mapped
    // as for any other command.
    EXPECT_EQ(COSAPI_ImportCommCryptKey(*conn, nullptr, material, sizeof material), COSRet::OK);
    module.set(0xB0, 0xFC);
    EXPECT_EQ(COSAPI_ImportCommCryptKey(*conn, nullptr, material, sizeof material), COSRet::COMMAND_INVALID);
    const auto received = module.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].cmd, 0xB0);
    EXPECT_EQ(received[0].data, Bytes(material, material + 3));
    EXPECT_FALSE(received[0].enciphered);
}

// The pass-through carries the caller's module packet and returns the whole
// reply, status byte and all, without judging it.
TEST_F(WBFMOCModule, PassThroughFollowsTheOutputRule) {
    connect();
    // Status 0xE9 would give DEV_STORAGE_ERROR elsewhere, yet the pass-through returns OK and
    // hands the status back inside the reply.
    module.set(0x77, 0xE9, Bytes{0x10, 0x20});
    // EF 01 FF FF 00, flags 0, length 1, command 0x77.
    const Bytes packet = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x77};
    // The reply packet without its CRC: header, length 3, E9 10 20.
    const Bytes reply = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x03, 0xE9, 0x10, 0x20};
    size_t n = 0;
    // The size query, the too-small call and the full call each send the packet, hence three 0x77
    // commands. The too-small call leaves the buffer untouched.
    EXPECT_EQ(COSAPI_SendCommand(*conn, nullptr, packet.data(), packet.size(), nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, reply.size());
    Bytes out(reply.size(), 0);
    n = reply.size() - 1;
    EXPECT_EQ(COSAPI_SendCommand(*conn, nullptr, packet.data(), packet.size(), out.data(), &n),
              COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(out, Bytes(reply.size(), 0));
    n = reply.size();
    // Kind 1 of SendCommandEx behaves just like SendCommand.
    EXPECT_EQ(COSAPI_SendCommandEx(*conn, nullptr, 1, packet.data(), packet.size(), out.data(), &n), COSRet::OK);
    EXPECT_EQ(out, reply);
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0x77, 0x77, 0x77}));
}

TEST_F(WBFMOCModule, PassThroughChecksPointersBeforeTheKind) {
    connect();
    const uint8_t bytes[] = {1, 2, 3};
    uint8_t out[8];
    size_t n = sizeof out;
    // A null packet or length pointer is refused with BASEAPI_INVALID even for kind 4, which would
    // otherwise be NOT_SUPPORTED, so the pointer checks come first.
    EXPECT_EQ(COSAPI_SendCommand(*conn, nullptr, nullptr, 3, out, &n), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommand(*conn, nullptr, bytes, 3, out, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommandEx(*conn, nullptr, 4, nullptr, 3, out, &n), COSRet::BASEAPI_INVALID);
    // Kinds 0, 3, 4 and 5 are refused, while kinds 1 and 2 are carried.
    for (_COSAPI_CMDSET_TYPE kind : {0, 3, 4, 5}) {
        EXPECT_EQ(COSAPI_SendCommandEx(*conn, nullptr, kind, bytes, 3, out, &n), COSRet::NOT_SUPPORTED) << kind;
    }
    // The four transfers left by the connect set-up are the only ones, so none of the refused
    // calls reached the device.
    EXPECT_EQ(module.model->transfers().size(), 4u);  // only the connect's
}

TEST_F(WBFMOCModule, ByteStreamsGoInTheCodecsStreamFrame) {
    connect();
    // The scripted device speaks module packets only; a stream frame is
    // refused by it and the host's read times out. What matters is what
    // went out.
    const Bytes stream = {0x01, 0x02, 0x03};
    uint8_t out[8];
    size_t n = sizeof out;
    _cosDeviceContext quick{};
    quick.timeoutFlag = 1;
    quick.timeoutMs = 20;
    // Kind 2 wraps the bytes in a stream frame made of the four lead bytes, 0xC0, the length
    // 0x0003 with the high byte first, and then the data. The 20 ms context bounds the read, which
    // never gets a reply.
    EXPECT_EQ(COSAPI_SendCommandEx(*conn, &quick, 2, stream.data(), stream.size(), out, &n), COSRet::DEV_TIMEOUT);
    const auto transfers = module.model->transfers();
    ASSERT_EQ(transfers.size(), 5u);  // the connect's, then the stream
    EXPECT_EQ(transfers[4].mode, DEV_MODE_SEND);
    EXPECT_EQ(transfers[4].bytes, (Bytes{'V', 'T', 'R', 'N', 0xC0, 0x00, 0x03, 0x01, 0x02, 0x03}));
}

}  // namespace
}  // namespace devclass
