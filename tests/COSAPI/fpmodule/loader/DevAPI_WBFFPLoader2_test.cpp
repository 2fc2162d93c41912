// The second-generation loader's firmware update and device information,
// through the facade against the emulated module in its loader mode (which
// checks every block's layout and sum on its side), and against a loader
// with hand-written replies for the answers the emulated one does not give.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "DevAPI_WBFFPLoader2.h"
#include "DeviceIo.h"
#include "FacadeConnection.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "RecvParser_SKF.h"
#include "LoaderRigs.h"
#include "ScriptedLoader.h"

namespace loadertest {
namespace {

using devclass::Connection;
using fpemu::FaultKind;
using fpemu::FpModule;
using fpemu::FpModuleConfig;
using fpemu::FpModuleTestDevice;
using fpemu::ModuleMode;

// LOADER_COS is the COS type the module is opened under in its loader. MODULE_COS is the one it is
// found under once its firmware runs again.
constexpr _COSAPI_COSTYPE LOADER_COS = 185;
constexpr _COSAPI_COSTYPE MODULE_COS = 194;
constexpr int INS_WRITE = 0x32;   // begin, block and end
constexpr int INS_FINISH = 0x33;
// The block size. A last, shorter piece of the image is padded with 0xFF up to this size.
constexpr size_t BLOCK = 4096;

FpModuleConfig loaderConfig(bool checkHeader = false) { return configIn(ModuleMode::Loader, checkHeader); }

// Bytes of no pattern a block could hide, with the firmware magic in front
// when asked for.
Bytes imageOf(size_t n, bool magic = false) {
    Bytes image(n);
    // Multiplying by 131 and XOR-ing with i>>9 keeps blocks from repeating one another, so a block
    // sent twice or out of order would not pass the comparison.
    for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>((i * 131 + 17) ^ (i >> 9));
    if (magic) std::copy(fpemu::kFirmwareImageMagic.begin(), fpemu::kFirmwareImageMagic.end(), image.begin());
    return image;
}

// Adds the bytes as unsigned and keeps the low 16 bits. For example, 4096 bytes of 0xFF give
// 0xFF000, kept as 0xF000.
uint16_t sumOf(const uint8_t* p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// The module in its loader.
class LoaderOf185 : public EmulatedLoader {
public:
    explicit LoaderOf185(const FpModuleConfig& cfg = loaderConfig()) : EmulatedLoader(cfg, LOADER_COS) {}
};

struct UpdateRun {
    COSRet code = COSRet::UNKOWN;
    ProgressLog progress;
    std::vector<fpemu::CommandRecord> commands;
};

UpdateRun update(EmulatedLoader& loader, const Bytes& image) {
    UpdateRun run;
    run.code = COSAPI_FPModule_UpdateCOS(*loader.conn, nullptr, image.data(), image.size(), ProgressLog::record,
                                         &run.progress);
    run.commands = loader.module->commands();
    return run;
}

// The worked sums: 4095*0xFF = 0xFEF01, kept as 0xEF01. "abc" is 97+98+99 = 0x126. No bytes give
// 0.
TEST(WBFFPLoader2, BlockSumsOfTheSumRule) {
    Bytes ff(BLOCK, 0xFF);
    Bytes tail(BLOCK, 0xFF);
    tail[0] = 0x00;
    const uint8_t abc[] = {'a', 'b', 'c'};
    struct Case {
        const char* name;
        const uint8_t* bytes;
        size_t n;
        uint16_t sum;
    } cases[] = {
        {"4096 bytes 0xFF", ff.data(), ff.size(), 0xF000},
        {"one 0x00 then 4095 0xFF", tail.data(), tail.size(), 0xEF01},
        {"abc", abc, sizeof abc, 0x0126},
        {"nothing", abc, 0, 0},
    };
    for (const Case& c : cases) {
        // The start value 0x5555 must be replaced, not added to, so the result is written fresh on
        // each call.
        uint16_t sum = 0x5555;
        EXPECT_EQ(DevAPI_WBFFPLoader2::calc_add_sum(c.bytes, c.n, sum), COSRet::OK) << c.name;
        EXPECT_EQ(sum, c.sum) << c.name;
    }
    uint16_t untouched = 0x1234;
    // A null pointer is refused as ARGUMENTBAD before the out value is touched.
    EXPECT_EQ(DevAPI_WBFFPLoader2::calc_add_sum(nullptr, 4, untouched), COSRet::ARGUMENTBAD);
    EXPECT_EQ(untouched, 0x1234);
}

// Whole blocks as they are, a last piece padded with 0xFF to a whole block,
// each block followed by its sum; progress before each block and 100 after
// the finish.
TEST(WBFFPLoader2, TheLoaderTakesEveryImageLengthBlockByBlock) {
    // The block count is the length over 4096, rounded up. Progress before block b is
    // b*4096*100/length, truncated. For 10000 bytes that gives 0, 40 (from 40.96) and 81 (from
    // 81.92), then 100.
    struct Case {
        size_t length;
        size_t blocks;
        std::vector<size_t> progress;
    } cases[] = {
        {0, 0, {100}},
        {1, 1, {0, 100}},
        {BLOCK, 1, {0, 100}},
        {BLOCK + 1, 2, {0, 99, 100}},
        {2 * BLOCK, 2, {0, 50, 100}},
        {10000, 3, {0, 40, 81, 100}},
    };
    // A fresh loader for each case keeps the module's command log to this update only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        LoaderOf185 loader;
        ASSERT_TRUE(loader.ready());
        const Bytes image = imageOf(c.length);
        // Length 0 sends no block, only begin, end and finish, and reports 100 alone.
        const UpdateRun run = update(loader, image);
        ASSERT_EQ(run.code, COSRet::OK);
        EXPECT_EQ(run.progress.values, c.progress);

        // Begin, the blocks, end, finish; every one answered 90 00.
        ASSERT_EQ(run.commands.size(), c.blocks + 3);
        for (size_t i = 0; i < run.commands.size(); ++i) {
            EXPECT_EQ(run.commands[i].code, i + 1 == run.commands.size() ? INS_FINISH : INS_WRITE) << i;
            EXPECT_EQ(run.commands[i].answer, 0x9000) << i;
        }
        // The begin command carries no data.
        EXPECT_TRUE(run.commands.front().payload.empty());
        Bytes expected = image;
        // The expected image is the input padded with 0xFF to whole blocks. This is also what the
        // module is left holding.
        expected.resize(c.blocks * BLOCK, 0xFF);
        for (size_t b = 0; b < c.blocks; ++b) {
            const Bytes& record = run.commands[1 + b].payload;
            ASSERT_EQ(record.size(), BLOCK + 2) << b;
            EXPECT_TRUE(std::equal(record.begin(), record.begin() + BLOCK, expected.begin() + b * BLOCK)) << b;
            const uint16_t sum = sumOf(expected.data() + b * BLOCK, BLOCK);
            // The sum follows the block, high byte first.
            EXPECT_EQ(record[BLOCK], sum >> 8) << b;
            EXPECT_EQ(record[BLOCK + 1], sum & 0xFF) << b;
        }
        EXPECT_EQ(loader.module->firmwareImage(), expected);
    }
}

// The driver's image: 46 whole blocks and one of 536 bytes; the module
// installs it and, back in its firmware, reports the version it carries.
TEST(WBFFPLoader2, AnImageOfTheCarriedLengthIsInstalledAndItsVersionReported) {
    FpModuleConfig cfg = loaderConfig(true);
    // The configured old version differs from the one in the image, so the version read at the end
    // proves the new image replaced it.
    cfg.versionText = "V3.1.68_01|";
    LoaderOf185 loader(cfg);
    ASSERT_TRUE(loader.ready());
    // 188952 = 46*4096 + 536, so there are 47 blocks. The magic goes at the start and the version
    // text at byte 8.
    Bytes image = imageOf(188952, true);
    const std::string version = "V3.1.70_02|";
    std::copy(version.begin(), version.end(), image.begin() + 8);
    const unsigned generation = loader.device.generation();

    const UpdateRun run = update(loader, image);
    ASSERT_EQ(run.code, COSRet::OK);
    // Begin is at index 0 and the blocks at 1 to 47, so commands[47] is the last, padded block.
    ASSERT_EQ(run.commands.size(), 47u + 3u);
    const Bytes& last = run.commands[47].payload;
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 536, image.end() - 536));
    EXPECT_EQ(std::count(last.begin() + 536, last.begin() + BLOCK, 0xFF), static_cast<long>(BLOCK - 536));
    // 48 reports: one before each of the 47 blocks, plus 100.
    EXPECT_EQ(run.progress.values.size(), 48u);
    EXPECT_EQ(run.progress.values.back(), 100u);

    // The connection is dropped before waiting for the module to re-enumerate.
    loader.conn.reset();
    ASSERT_TRUE(loader.device.waitPresent(generation + 1, kWait));
    EXPECT_EQ(loader.module->mode(), ModuleMode::Normal);
    // After the update, the module is looked up again under MODULE_COS on the same device name. It
    // must be found exactly once.
    const auto found = devclass::listed(MODULE_COS, loader.device.element().devName);
    ASSERT_EQ(found.size(), 1u);
    Connection moduleConn(found[0]);
    ASSERT_EQ(moduleConn.result, COSRet::OK);
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(moduleConn, nullptr, COSAPI_DEVINFO_VERSIONSTRING, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), version);
}

// An image the loader refuses at the finish leaves the module in its loader
// with the firmware it had, and no 100 is reported.
TEST(WBFFPLoader2, AnImageWithoutTheFirmwareHeaderIsRefusedAtTheFinish) {
    // With header checking on, an image without the magic is taken block by block and rejected
    // only at the finish.
    LoaderOf185 loader(loaderConfig(true));
    ASSERT_TRUE(loader.ready());
    const Bytes before = loader.module->firmwareImage();
    const UpdateRun run = update(loader, imageOf(5000));
    // The status word is translated by the same mapping the class uses, and must not map to OK.
    EXPECT_EQ(run.code, RecvParser_SKF::receiveData2COSRet(fpemu::sw::kBadData));
    EXPECT_NE(run.code, COSRet::OK);
    // 5000 bytes make two blocks, reported at 0 and 4096*100/5000 = 81. The failed finish adds no
    // 100.
    EXPECT_EQ(run.progress.values, (std::vector<size_t>{0, 81}));
    ASSERT_FALSE(run.commands.empty());
    EXPECT_EQ(run.commands.back().code, INS_FINISH);
    EXPECT_EQ(run.commands.back().answer, fpemu::sw::kBadData);
    EXPECT_EQ(loader.module->mode(), ModuleMode::Loader);
    EXPECT_EQ(loader.module->firmwareImage(), before);
}

// A block with a wrong sum, written by hand past the class, is answered
// with an error by the loader.
TEST(WBFFPLoader2, TheLoaderAnswersABlockWithAWrongSumWithAnError) {
    LoaderOf185 loader;
    ASSERT_TRUE(loader.ready());
    // The same begin command the class sends, written by hand through pass-through kind 2.
    const uint8_t begin[] = {0x00, 0x32, 0x00, 0x00, 0x00, 0x00};
    uint8_t reply[64];
    size_t replyLength = sizeof reply;
    ASSERT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, 2, begin, sizeof begin, reply, &replyLength), COSRet::OK);
    ASSERT_EQ(replyLength, 2u);
    EXPECT_EQ(reply[0], 0x90);

    // The two bytes 10 02 give the data length, 0x1002 = 4098: one block plus its two-byte sum.
    // The wire-form test below checks the same header on the class's own block.
    Bytes block = {0x00, 0x32, 0x01, 0x00, 0x10, 0x02};
    const Bytes data = imageOf(BLOCK);
    block.insert(block.end(), data.begin(), data.end());
    // The sum is off by one, with everything else kept valid, so the sum alone is what the loader
    // rejects.
    const uint16_t wrong = static_cast<uint16_t>(sumOf(data.data(), BLOCK) + 1);
    block.push_back(static_cast<uint8_t>(wrong >> 8));
    block.push_back(static_cast<uint8_t>(wrong));
    replyLength = sizeof reply;
    ASSERT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, 2, block.data(), block.size(), reply, &replyLength),
              COSRet::OK);
    ASSERT_EQ(replyLength, 2u);
    EXPECT_EQ(reply[0] << 8 | reply[1], fpemu::sw::kBadData);
}

// A block that goes unanswered ends the update: no further command, no
// further progress.
TEST(WBFFPLoader2, AnUnansweredBlockEndsTheUpdate) {
    LoaderOf185 loader;
    ASSERT_TRUE(loader.ready());
    // Caps the read wait at 200 ms, so the unanswered block ends in DEV_TIMEOUT quickly.
    loader.device.setReadCap(std::chrono::milliseconds(200));
    loader.module->armFault({FaultKind::Silence, 1, INS_WRITE, 3});  // begin and two blocks pass
    const UpdateRun run = update(loader, imageOf(5 * BLOCK));
    EXPECT_EQ(run.code, COSRet::DEV_TIMEOUT);
    // Five blocks give reports 0, 20 and 40 before the first three. The third goes unanswered, so
    // there is no report for the fourth.
    EXPECT_EQ(run.progress.values, (std::vector<size_t>{0, 20, 40}));
    // Four commands: begin and three blocks. Nothing is sent after the silent block.
    EXPECT_EQ(run.commands.size(), 4u);
    EXPECT_EQ(loader.module->mode(), ModuleMode::Loader);
}

TEST(WBFFPLoader2, DeviceInformationComesFromTheLoaderUnchanged) {
    FpModuleConfig cfg = loaderConfig();
    // A first byte of 0xFF would show any change the class made to it. The loader's bytes must
    // come back as they are.
    cfg.loaderVersionBytes = {0xFF, 0x02, 0x03, 0x04};
    LoaderOf185 loader(cfg);
    ASSERT_TRUE(loader.ready());

    _COSAPI_DevInfo info;
    // Mask 0x18 reads the serial and the version. Bit 0x2 asks for the COS type, which is filled
    // without a command.
    ASSERT_EQ(COSAPI_GetDeviceInfo(*loader.conn, nullptr, 0x18 | 0x2, &info), COSRet::OK);
    EXPECT_EQ(info.cosType, LOADER_COS);
    uint8_t serial[32] = {};
    // The serial takes the first 9 bytes of the configured serial, and the rest of the 32-byte
    // field must be zero.
    std::memcpy(serial, cfg.serial.data(), 9);
    EXPECT_EQ(std::memcmp(info.pbSerialNumber, serial, 32), 0);
    // No adjustment of the first byte, unlike the module's own version.
    EXPECT_EQ(std::memcmp(&info.firmwareVersion, cfg.loaderVersionBytes.data(), 4), 0);
    // Two commands: the serial read and the version read.
    EXPECT_EQ(loader.module->commands().size(), 2u);

    loader.module->clearCommands();
    // Bits outside what the loader supports (see the 0x18 mask below) are refused, and nothing is
    // sent for them.
    EXPECT_EQ(COSAPI_GetDeviceInfo(*loader.conn, nullptr, 0x20, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetDeviceInfo(*loader.conn, nullptr, 0x8000, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetDeviceInfo(*loader.conn, nullptr, 0x2, &info), COSRet::OK);
    EXPECT_TRUE(loader.module->commands().empty());
}

TEST(WBFFPLoader2, ClearingTheLoaderLeavesTheSensorBootLoader) {
    LoaderOf185 loader;
    ASSERT_TRUE(loader.ready());
    const unsigned generation = loader.device.generation();
    // Clearing the loader makes the module come back, after re-enumerating, in its sensor boot
    // loader. It is then listed under the boot loader's COS type.
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(*loader.conn, nullptr), COSRet::OK);
    loader.conn.reset();
    ASSERT_TRUE(loader.device.waitPresent(generation + 1, kWait));
    EXPECT_EQ(loader.module->mode(), ModuleMode::BootLoader);
    EXPECT_EQ(devclass::listed(fpemu::kBootLoaderCosType, loader.device.element().devName).size(), 1u);
}

// The pass-through takes the caller's bytes as a stream whatever the kind,
// and hands the reply back by the output rule.
TEST(WBFFPLoader2, ThePassThroughSendsTheCallersBytesAsAStream) {
    LoaderOf185 loader;
    ASSERT_TRUE(loader.ready());
    const uint8_t versionRead[] = {0x00, 0x31, 0x00, 0x00, 0x00, 0x00};
    // Kinds 1, 2 and 7 give the same reply, so the kind does not change how the bytes are sent.
    for (_COSAPI_CMDSET_TYPE kind : {1, 2, 7}) {
        SCOPED_TRACE(kind);
        size_t length = 0;
        // A null output buffer with a length asks for the size. The length comes back as 6.
        ASSERT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, kind, versionRead, sizeof versionRead, nullptr, &length),
                  COSRet::OK);
        EXPECT_EQ(length, 6u);  // four version bytes and 90 00
        uint8_t reply[6];
        // A buffer one byte short is refused with BUFFER_TOO_SMALL.
        length = 5;
        EXPECT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, kind, versionRead, sizeof versionRead, reply, &length),
                  COSRet::BUFFER_TOO_SMALL);
        length = sizeof reply;
        ASSERT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, kind, versionRead, sizeof versionRead, reply, &length),
                  COSRet::OK);
        EXPECT_EQ(reply[4], 0x90);
        EXPECT_EQ(reply[5], 0x00);
    }
    size_t length = 0;
    // A null command with a nonzero length, or a null length pointer, is refused as
    // BASEAPI_INVALID. Plain SendCommand behaves the same.
    EXPECT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, 2, nullptr, 4, nullptr, &length), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommandEx(*loader.conn, nullptr, 2, versionRead, 6, nullptr, nullptr),
              COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommand(*loader.conn, nullptr, nullptr, 4, nullptr, &length), COSRet::BASEAPI_INVALID);
}

// ---- The class made directly on a transport ----

class WithoutParser : public DevAPI_WBFFPLoader2 {
public:
    using DevAPI_WBFFPLoader2::DevAPI_WBFFPLoader2;
    // Resets the protected parser, so the tests can reach the RECVPARSER_INVALID paths.
    void dropParser() { m_parser.reset(); }
};

class DirectLoader : public DirectRig {
protected:
    // Builds the rig on the loader configuration; the class is then made directly on its
    // transport, bypassing the facade.
    DirectLoader() : DirectRig(loaderConfig(), 1) {}
};

TEST_F(DirectLoader, AMarkerOtherThanTheFacadesOrAMissingImageSendsNothing) {
    DevAPI_WBFFPLoader2 loader(&transport);
    const Bytes image = imageOf(100);
    ProgressLog progress;
    // The last argument, 2, is not the facade's marker 1, so the update is refused before anything
    // is sent.
    EXPECT_EQ(loader.updateCOS(handle, nullptr, image.data(), image.size(), ProgressLog::record,
                               static_cast<void*>(&progress), 2),
              COSRet::ARGUMENTBAD);
    EXPECT_EQ(loader.updateFPModuleCOS(handle, nullptr, nullptr, 100, ProgressLog::record, &progress),
              COSRet::ARGUMENTBAD);
    EXPECT_TRUE(module->commands().empty());
    EXPECT_TRUE(progress.values.empty());

    // With the facade's marker the same call goes through, without a
    // callback too.
    EXPECT_EQ(loader.updateCOS(handle, nullptr, image.data(), image.size(), COSAPI_ProgressCallback{nullptr},
                               static_cast<void*>(nullptr), 1),
              COSRet::OK);
    // A 100-byte image makes one block, so there are four commands: begin, block, end and finish.
    EXPECT_EQ(module->commands().size(), 4u);
}

TEST_F(DirectLoader, MissingMembersAreReportedBeforeAnythingIsSent) {
    const Bytes image = imageOf(100);
    _COSAPI_DevInfo info{};
    uint32_t mask = 0;

    WithoutParser noParser(&transport);
    noParser.dropParser();
    // A missing parser is reported before anything is sent, both for the update and for the
    // device-information read.
    EXPECT_EQ(noParser.updateFPModuleCOS(handle, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::RECVPARSER_INVALID);
    EXPECT_EQ(noParser.getDeviceInfo(handle, nullptr, 0x8, &info), COSRet::RECVPARSER_INVALID);

    DevAPI_WBFFPLoader2 noTransport(nullptr);
    // Every entry point with no transport returns BASEAPI_INVALID.
    EXPECT_EQ(noTransport.updateFPModuleCOS(handle, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::BASEAPI_INVALID);
    EXPECT_EQ(noTransport.getDeviceInfo(handle, nullptr, 0x8, &info), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(noTransport.clearLoaderCOS(handle, nullptr), COSRet::BASEAPI_INVALID);
    size_t length = 0;
    EXPECT_EQ(noTransport.sendCommand(handle, nullptr, image.data(), image.size(), nullptr, &length),
              COSRet::BASEAPI_INVALID);
    EXPECT_TRUE(module->commands().empty());

    DevAPI_WBFFPLoader2 loader(&transport);
    EXPECT_EQ(loader.getDeviceInfo(handle, nullptr, 0x8, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(loader.getSupportedDevInfo(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(loader.getSupportedDevInfo(&mask), COSRet::OK);
    // 0x18 is the two bits the loader fills, and the two reads the wire-form test records.
    EXPECT_EQ(mask, 0x18u);
    // Slots the loader does not fill.
    EXPECT_EQ(loader.toLoader(handle, nullptr, 0u, 0u, 1), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(loader.downloadCOS(handle, nullptr, image.data(), image.size(), COSAPI_ProgressCallback{nullptr},
                                 static_cast<void*>(nullptr)),
              COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(module->commands().empty());
}

// ---- Against a loader with hand-written replies ----

Bytes sw(uint16_t word, Bytes data = {}) {
    // The status word is appended high byte first, after any data.
    data.push_back(static_cast<uint8_t>(word >> 8));
    data.push_back(static_cast<uint8_t>(word));
    return data;
}

// A loader of the module family's device type, answering as `answer` says.
struct ScriptedRig {
    // The device type and the true flag configure the scripted device for the module family.
    explicit ScriptedRig(ScriptedLoader::Answer answer) : loader(0x6a, true, std::move(answer)) {}
    bool connect() {
        // Each call opens a new connection. The result tells whether the loader element opened.
        conn.reset(new Connection(loader.element(LOADER_COS)));
        return conn->result == COSRet::OK;
    }
    ScriptedLoaderDevice loader;
    std::unique_ptr<Connection> conn;
};

// A status word other than 90 00 on the third block ends the update with
// that word's code after three progress reports, with no 100 and nothing
// sent after it.
TEST(WBFFPLoader2Scripted, AnErrorStatusOnTheThirdBlockEndsTheUpdate) {
    // Each status word gets its own rig, with a fresh block count.
    for (uint16_t word : {0x6A84, 0x6700, 0x6581}) {
        SCOPED_TRACE(word);
        int blocks = 0;
        ScriptedRig rig([&](const Bytes& apdu) {
            // A block is a command longer than 6 bytes with 0x32 in byte 1 and 0x01 in byte 2.
            // Begin and end carry 00 and 02 there.
            const bool block = apdu.size() > 6 && apdu[1] == 0x32 && apdu[2] == 0x01;
            if (block && ++blocks == 3) return sw(word);
            return sw(0x9000);
        });
        ASSERT_TRUE(rig.connect());
        // 4*4096 + 10 bytes make five blocks. Reports come before blocks 1 to 3: 0, 24 and 49,
        // from 4096*100/16394 and 8192*100/16394, truncated.
        const Bytes image = imageOf(4 * BLOCK + 10);
        ProgressLog progress;
        const COSRet code = COSAPI_FPModule_UpdateCOS(*rig.conn, nullptr, image.data(), image.size(),
                                                      ProgressLog::record, &progress);
        EXPECT_EQ(code, RecvParser_SKF::receiveData2COSRet(word));
        EXPECT_NE(code, COSRet::OK);
        EXPECT_EQ(progress.values.size(), 3u);
        EXPECT_EQ(rig.loader.model->requests().size(), 4u);  // begin and three blocks
    }
}

TEST(WBFFPLoader2Scripted, TheWireFormOfEachLoaderCommand) {
    ScriptedRig rig([](const Bytes& apdu) {
        // The serial read (0x30) gets 9 bytes and the version read (0x31) gets 4, the lengths the
        // class accepts.
        if (apdu.size() >= 2 && apdu[1] == 0x30) return sw(0x9000, Bytes(9, 'S'));
        if (apdu.size() >= 2 && apdu[1] == 0x31) return sw(0x9000, {1, 2, 3, 4});
        return sw(0x9000);
    });
    ASSERT_TRUE(rig.connect());
    // A 10-byte image makes a single padded block.
    const Bytes image = imageOf(10);
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(*rig.conn, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::OK);
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(*rig.conn, nullptr, 0x18, &info), COSRet::OK);
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(*rig.conn, nullptr), COSRet::OK);

    const std::vector<Bytes> requests = rig.loader.model->requests();
    // Seven requests: begin, one block, end, finish, the serial read, the version read, and the
    // four-byte clear.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0], (Bytes{0x00, 0x32, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(requests[1].begin(), requests[1].begin() + 6), (Bytes{0x00, 0x32, 0x01, 0x00, 0x10, 0x02}));
    // The block is the 6-byte header plus 4096 data bytes and 2 sum bytes.
    EXPECT_EQ(requests[1].size(), 6u + 4098u);
    EXPECT_EQ(requests[2], (Bytes{0x00, 0x32, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(requests[3], (Bytes{0x00, 0x33, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(requests[4], (Bytes{0x00, 0x30, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(requests[5], (Bytes{0x00, 0x31, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(requests[6], (Bytes{0x00, 0x4F, 0x00, 0x00}));
}

// Replies too short for their field: the field is refused, and what an
// earlier step wrote stays.
TEST(WBFFPLoader2Scripted, ShortDeviceInformationRepliesAreRefused) {
    // The serial needs 9 bytes and the version 4. Mask 0x8 reads the serial alone, and 0x18 reads
    // the serial and then the version.
    struct Case {
        size_t serialBytes;
        size_t versionBytes;
        uint32_t mask;
        COSRet expected;
        bool serialFilled;
    } cases[] = {
        {8, 4, 0x8, COSRet::RECEIVE_DATA_INVALID, false},
        {9, 4, 0x8, COSRet::OK, true},
        {9, 3, 0x18, COSRet::RECEIVE_DATA_INVALID, true},
        {8, 3, 0x18, COSRet::RECEIVE_DATA_INVALID, false},
    };
    for (const Case& c : cases) {
        // The label joins the two lengths, for example 94 for 9 serial bytes and 4 version bytes.
        SCOPED_TRACE(c.serialBytes * 10 + c.versionBytes);
        ScriptedRig rig([&](const Bytes& apdu) {
            // Only byte 1 of the request is checked, so any other request gets the version-length
            // reply.
            if (apdu[1] == 0x30) return sw(0x9000, Bytes(c.serialBytes, 'S'));
            return sw(0x9000, Bytes(c.versionBytes, 7));
        });
        ASSERT_TRUE(rig.connect());
        _COSAPI_DevInfo info;
        EXPECT_EQ(COSAPI_GetDeviceInfo(*rig.conn, nullptr, c.mask, &info), c.expected);
        // When the version is short, the serial already written stays, while the call still fails.
        EXPECT_EQ(info.pbSerialNumber[0] == 'S', c.serialFilled);
        // A failed serial read ends the call before the version read.
        EXPECT_EQ(rig.loader.model->requests().size(), c.serialFilled && c.mask == 0x18 ? 2u : 1u);
    }
}

}  // namespace
}  // namespace loadertest
