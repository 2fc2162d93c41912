// The serial loaders that take module packets: the record loader (COS type
// 32) and the block loaders on the module line (227) and on the lock line
// (213), against emulated loaders that decipher the blocks and check the
// digest with their own OpenSSL calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COSAPI.h"
#include "DevAPIArgs.h"
#include "serial_loader_support.h"

namespace {

using loaderline::Bytes;
using loaderline::Line;
using loaderline::patterned;
using loaderline::Progress;
using serialemu::LoaderKind;
using serialemu::SerialLoader;

// A ready record of the first loader: E0, an operation, three bytes, the
// data length low byte first, the data.
Bytes record(size_t dataLength, uint8_t fill) {
    Bytes r{0xE0, 0x10, 0x00, 0x00, 0x00, static_cast<uint8_t>(dataLength), static_cast<uint8_t>(dataLength >> 8)};
    r.insert(r.end(), dataLength, fill);
    return r;
}

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct RecordLoader {
    std::shared_ptr<SerialLoader> loader = std::make_shared<SerialLoader>(LoaderKind::Records);
    Line line{serialemu::loaderLine(loader)};
};

TEST(SerialFPLoader, VersionIsTheLoadersFirstByteCountedFromOne) {
    RecordLoader r;
    ASSERT_EQ(r.line.connect(32), COSRet::OK);
    r.loader->setVersionByte(0xFF);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0x10, &info), COSRet::OK);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&info.firmwareVersion)[0], 0x00);
    EXPECT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0x8000, &info), COSRet::NOT_SUPPORTED);
    // A mask without the version asks nothing.
    EXPECT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0x2, &info), COSRet::OK);
    EXPECT_EQ(r.loader->commandCount(), 1u);
}

// Raw commands: a module packet the caller built but for its CRC, and the
// reply packet back without its CRC.
TEST(SerialFPLoader, RawModulePacketsPassThrough) {
    RecordLoader r;
    ASSERT_EQ(r.line.connect(32), COSRet::OK);
    r.loader->setVersionByte(0x07);
    const Bytes packet = loaderline::hex("EF01FFFF00000008EEE0EE0000000000");
    uint8_t out[32];
    size_t outLength = sizeof out;
    ASSERT_EQ(COSAPI_SendCommand(r.line.handle, &r.line.ctx, packet.data(), packet.size(), out, &outLength),
              COSRet::OK);
    ASSERT_GE(outLength, 2u);
    EXPECT_EQ(Bytes(out + outLength - 2, out + outLength), loaderline::hex("0007"));
    EXPECT_EQ(COSAPI_SendCommandEx(r.line.handle, &r.line.ctx, COSAPI_CMDSET_APDU, packet.data(), packet.size(), out,
                                   &outLength),
              COSRet::NOT_SUPPORTED);
}

TEST(SerialFPLoader, SendsEveryRecordWholeWithProgress) {
    RecordLoader r;
    ASSERT_EQ(r.line.connect(32), COSRet::OK);
    const std::vector<Bytes> records = {record(0x10, 0xAA), record(0x100, 0xBB)};
    const Bytes image = joined(records);
    Progress p;
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear, &p),
              COSRet::OK);
    EXPECT_EQ(r.loader->records(), records);
    EXPECT_EQ(records[0].size(), 23u);
    EXPECT_EQ(records[1].size(), 263u);
    EXPECT_EQ(p.values, (std::vector<size_t>{0, 8, 100}));  // 23 of 286 bytes

    // The loader refuses the second record: its code, and no 100.
    r.loader->failWrite(3);
    Progress q;
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear, &q),
              COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(q.values, (std::vector<size_t>{0, 8}));
}

// The share is taken of the offset times 100: 29 of 50 bytes is 58 per cent
// (29 / 50 first, in floating point, would give 57).
TEST(SerialFPLoader, ProgressScalesTheOffsetBeforeDividing) {
    RecordLoader r;
    ASSERT_EQ(r.line.connect(32), COSRet::OK);
    const Bytes image = joined({record(22, 0x11), record(14, 0x22)});
    ASSERT_EQ(image.size(), 50u);
    Progress p;
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear, &p),
              COSRet::OK);
    EXPECT_EQ(p.values, (std::vector<size_t>{0, 58, 100}));
}

TEST(SerialFPLoader, DamagedImagesAndCallsAreRefusedBeforeTheLoaderHearsOfThem) {
    RecordLoader r;
    ASSERT_EQ(r.line.connect(32), COSRet::OK);
    const Bytes whole = joined({record(4, 1), record(8, 2)});
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {
        {"last record's data cut short", Bytes(whole.begin(), whole.end() - 1)},
        {"last record's header cut short", Bytes(whole.begin(), whole.begin() + 11 + 5)},
        {"a lone byte", Bytes{0xE0}},
    };
    for (const Case& c : cases) {
        Progress p;
        EXPECT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, c.image.data(), c.image.size(),
                                            Progress::hear, &p),
                  COSRet::DATA_LEN_ERROR)
            << c.what;
        EXPECT_TRUE(p.values.empty()) << c.what;
    }
    // A marker other than the facade's, and the download this loader does
    // not take.
    EXPECT_EQ(r.line.dev()->updateCOS(r.line.handle->devHandle, &r.line.ctx, whole.data(), whole.size(),
                                      COSAPI_ProgressCallback{nullptr}, nullptr, 0),
              COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_FPModule_DownloadCOS(r.line.handle, &r.line.ctx, whole.data(), whole.size(), nullptr, nullptr),
              COSRet::OK);
    EXPECT_EQ(r.loader->commandCount(), 0u);
    EXPECT_TRUE(r.line.device.received().empty());

    // An empty image is done at once.
    Progress p;
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, nullptr, 0, Progress::hear, &p), COSRet::OK);
    EXPECT_EQ(p.values, (std::vector<size_t>{100}));
}

struct BlockLoader {
    std::shared_ptr<SerialLoader> loader = std::make_shared<SerialLoader>(LoaderKind::Blocks);
    Line line{serialemu::loaderLine(loader)};
};

// Part, kind and ciphertext length of each firmware record the loader took.
std::vector<std::vector<size_t>> shapes(const std::vector<Bytes>& records) {
    std::vector<std::vector<size_t>> out;
    for (const Bytes& r : records) out.push_back({r[2], r[3], size_t(r[5] | r[6] << 8)});
    return out;
}

TEST(SerialFP2Loader, WritesEnciphered4096ByteBlocksAndTheImagesDigest) {
    struct Case {
        size_t length;
        std::vector<std::vector<size_t>> records;
        std::vector<size_t> progress;
    } cases[] = {
        {10000, {{0, 0, 4104}, {1, 0, 4104}, {2, 0, 1816}, {3, 1, 33}}, {0, 40, 81, 100}},
        {8192, {{0, 0, 4104}, {1, 0, 4104}, {3, 1, 33}}, {0, 50, 100}},
        {4097, {{0, 0, 4104}, {2, 0, 8}, {3, 1, 33}}, {0, 99, 100}},
        {0, {{3, 1, 33}}, {100}},
    };
    for (const Case& c : cases) {
        BlockLoader b;
        ASSERT_EQ(b.line.connect(227), COSRet::OK);
        const Bytes image = patterned(c.length);
        Progress p;
        ASSERT_EQ(COSAPI_FPModule_UpdateCOS(b.line.handle, &b.line.ctx, image.data(), image.size(), Progress::hear,
                                            &p),
                  COSRet::OK)
            << c.length;
        EXPECT_EQ(shapes(b.loader->blockRecords()), c.records) << c.length;
        EXPECT_EQ(p.values, c.progress) << c.length;
        // The loader deciphered the blocks with its own key and found the
        // digest of what it got.
        ASSERT_TRUE(b.loader->installed().has_value()) << c.length;
        EXPECT_EQ(*b.loader->installed(), image) << c.length;
    }
}

TEST(SerialFP2Loader, AShortImageIsRefusedAndARefusedBlockEndsTheUpdate) {
    BlockLoader b;
    ASSERT_EQ(b.line.connect(227), COSRet::OK);
    const Bytes small = patterned(4095);
    Progress p;
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(b.line.handle, &b.line.ctx, small.data(), small.size(), Progress::hear, &p),
              COSRet::DATA_LEN_ERROR);
    EXPECT_TRUE(p.values.empty());
    EXPECT_EQ(b.loader->commandCount(), 0u);

    b.loader->failWrite(1);
    const Bytes image = patterned(9000);
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(b.line.handle, &b.line.ctx, image.data(), image.size(), Progress::hear, &p),
              COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(p.values, (std::vector<size_t>{0, 45}));
    EXPECT_EQ(b.loader->blockRecords().size(), 2u);
    EXPECT_FALSE(b.loader->installed().has_value());
}

TEST(SerialFP2Loader, VersionStringIsTheReplyWithoutItsLastTwoBytes) {
    struct Case {
        Bytes reply;
        COSRet result;
        std::string text;
    } cases[] = {
        {{'V', '2', '.', '0', '7', 0x90, 0x00}, COSRet::OK, "V2.07"},
        {{0x90, 0x00}, COSRet::OK, ""},
        {Bytes(127, 'a'), COSRet::OK, std::string(125, 'a')},
        {Bytes(129, 'b'), COSRet::OK, std::string(127, 'b')},
        {Bytes(130, 'c'), COSRet::RECEIVE_DATA_INVALID, ""},
        {{0x90}, COSRet::RECEIVE_DATA_INVALID, ""},
    };
    BlockLoader b;
    ASSERT_EQ(b.line.connect(227), COSRet::OK);
    for (const Case& c : cases) {
        b.loader->setVersionReply(c.reply);
        _COSAPI_DevInfo info{};
        EXPECT_EQ(COSAPI_GetDeviceInfo(b.line.handle, &b.line.ctx, 0x8000, &info), c.result) << c.reply.size();
        if (c.result == COSRet::OK) {
            EXPECT_EQ(std::string(info.versionString), c.text);
        }
    }
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSAPI_GetDeviceInfo(b.line.handle, &b.line.ctx, 0x10, &info), COSRet::NOT_SUPPORTED);
}

// The second lock module switches to its loader, which takes the blocks in
// the lock line's packets.
TEST(SerialLock2Loader, TheLockModulesLoaderTakesTheImageAfterTheSwitch) {
    auto loader = std::make_shared<SerialLoader>(LoaderKind::Blocks);
    auto module = std::make_shared<serialemu::LockModule>(true, loader);
    Line line(serialemu::lockLine(module));
    ASSERT_EQ(line.connect(212), COSRet::OK);
    ASSERT_EQ(COSAPI_FPModule_ToLoader(line.handle, &line.ctx, 0, 0), COSRet::OK);
    ASSERT_TRUE(module->inLoader());

    ASSERT_EQ(line.connect(213), COSRet::OK);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(line.handle, &line.ctx, 0x8000, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), "LDR2.1");
    const Bytes image = patterned(5000, 7);
    Progress p;
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(line.handle, &line.ctx, image.data(), image.size(), Progress::hear, &p),
              COSRet::OK);
    EXPECT_EQ(p.values, (std::vector<size_t>{0, 81, 100}));
    ASSERT_TRUE(loader->installed().has_value());
    EXPECT_EQ(*loader->installed(), image);

    // A caller-built module packet is no set of the lock line; a byte
    // stream goes out bare.
    const Bytes packet = loaderline::hex("EF01FFFF000003EE");
    uint8_t out[64];
    size_t outLength = sizeof out;
    EXPECT_EQ(COSAPI_SendCommand(line.handle, &line.ctx, packet.data(), packet.size(), out, &outLength),
              COSRet::CMDSET_NOT_SUPPORT);
}

}  // namespace
