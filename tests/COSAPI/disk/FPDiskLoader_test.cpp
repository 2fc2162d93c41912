// The disk loader's device class against the emulated loader: handshake
// with its model tag, the serial record, image blocks, the update's erase
// order and the refusal of bad images before anything is erased.
#include <gtest/gtest.h>

#include <cstdio>

#include "DevAPI_FPDiskLoader.h"
#include "DiskSettings.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;

// Each test gets a fresh emulated loader opened on the bus. The loader records every command it
// receives for the whole test, so the tests compare counts taken before and after a call.
class FPDiskLoader : public disktest::DiskBus {
protected:
    void SetUp() override {
        loader = std::make_shared<scsiemu::DiskLoaderModel>();
        open(loader);
    }
    // Copies the matching commands in the order they were received, so writes[before + i] is the
    // i-th matching command issued after the count was taken.
    std::vector<scsiemu::LoaderCommand> commandsOf(uint8_t code) const {
        std::vector<scsiemu::LoaderCommand> out;
        for (const auto& c : loader->commands()) {
            if (c.code == code) out.push_back(c);
        }
        return out;
    }
    std::shared_ptr<scsiemu::DiskLoaderModel> loader;
    BaseAPIEx_SimpleDisk t;
    // t is declared before api, so it is built first and destroyed after api.
    DevAPI_FPDiskLoader api{&t};
};

TEST_F(FPDiskLoader, HandshakeWantsTheModelTag) {
    ASSERT_EQ(api.initdevice(dev, &ctx, nullptr, 0), COSRet::OK);
    const auto hello = commandsOf(0xC0);
    ASSERT_EQ(hello.size(), 1u);
    // By default the hello command carries the tag ZIR followed by a zero byte.
    EXPECT_EQ(Bytes(hello[0].params.begin(), hello[0].params.begin() + 6), (Bytes{0x04, 0x00, 'Z', 'I', 'R', 0x00}));
    // When the loader reports any other tag, whether three or four letters long, initdevice fails
    // with DEV_AUTH_FAIL.
    for (const Bytes& tag : {Bytes{'V', 'T', 'D'}, Bytes{'V', 'T', 'D', 'X'}}) {
        loader->setModelTag(tag);
        EXPECT_EQ(api.initdevice(dev, &ctx, nullptr, 0), COSRet::DEV_AUTH_FAIL);
    }
    // The tag is a setting: a deployment's own loader is met with its own.
    DiskSettings mine = DiskSettings_Current();
    mine.loaderModelTag = {'V', 'T', 'D', 'X'};
    // The setting is global. The reset at the end matters because later tests expect the default
    // tag, and it is still reached when an EXPECT fails.
    DiskSettings_Set(mine);
    EXPECT_EQ(api.handshake(dev, &ctx), COSRet::OK);
    DiskSettings_Reset();
}

TEST_F(FPDiskLoader, SerialRecord) {
    // The record's first byte is the length and the characters follow, so 5 followed by L-123
    // gives the serial number L-123.
    Bytes record(32, 0);
    record[0] = 5;
    std::copy_n("L-123", 5, record.begin() + 1);
    loader->setFlash(0x79000, record);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.pbSerialNumber), "L-123");
    // The read parameters are the length 0x20 (32) in two little-endian bytes, then the address
    // 0x00079000 in four.
    EXPECT_EQ(commandsOf(0xC4)[0].params, (Bytes{0x20, 0x00, 0x00, 0x90, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    // With a length byte of 32 the serial number no longer fits, so the call returns
    // BUFFER_TOO_SMALL.
    record[0] = 32;
    loader->setFlash(0x79000, record);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x8, &info), COSRet::BUFFER_TOO_SMALL);
    const size_t sent = loader->commands().size();
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0, &info), COSRet::OK);
    EXPECT_EQ(api.getDeviceInfo(dev, &ctx, 0x10, &info), COSRet::NOT_SUPPORTED);
    // Neither flag 0 nor flag 0x10 sends anything to the loader.
    EXPECT_EQ(loader->commands().size(), sent);
}

TEST_F(FPDiskLoader, ImagesGoInBlocksOf32KiB) {
    struct Case {
        size_t len;
        std::vector<std::pair<uint32_t, uint16_t>> writes;  // address, length
    };
    // Data is written in blocks of at most 0x8000 bytes. For example, 0x8001 bytes at 0x1000 go
    // out as 0x8000 bytes at 0x1000, then 1 byte at 0x1000 + 0x8000 = 0x9000.
    for (const Case& c : {Case{100, {{0x1000, 100}}}, Case{0x8000, {{0x1000, 0x8000}}},
                          Case{0x8001, {{0x1000, 0x8000}, {0x9000, 1}}}}) {
        SCOPED_TRACE(c.len);
        const size_t before = commandsOf(0xC5).size();
        Bytes image(c.len);
        // The bytes vary with their position, so a block written to the wrong address or sent
        // twice shows up in the flash comparison.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
        ASSERT_EQ(api.downloadCOSFile(dev, &ctx, image.data(), image.size(), 0x1000), COSRet::OK);
        const auto writes = commandsOf(0xC5);
        ASSERT_EQ(writes.size() - before, c.writes.size());
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const auto& p = writes[before + i].params;
            // Each write command holds its length in bytes 0–1 and its address in bytes 2–5, both
            // little-endian.
            EXPECT_EQ(p[0] | p[1] << 8, c.writes[i].second);
            EXPECT_EQ(static_cast<uint32_t>(p[2] | p[3] << 8 | p[4] << 16 | p[5] << 24), c.writes[i].first);
        }
        EXPECT_EQ(loader->flash(0x1000, image.size()), image);
        // Clearing between cases means each download lands on flash that holds nothing from the
        // previous case.
        ASSERT_EQ(api.clearCOS(dev, &ctx), COSRet::OK);
    }
    EXPECT_EQ(commandsOf(0xC3).back().params, (Bytes{0, 0, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FPDiskLoader, DownloadThreeImagesThenStart) {
    const Bytes a(10, 1), b(20, 2), c(30, 3);
    const size_t none = 0;
    EXPECT_EQ(api.downloadCOS(dev, &ctx, a.data(), a.size(), size_t{0}, b.data(), b.size(), size_t{0x100},
                              static_cast<const uint8_t*>(nullptr), none, size_t{0x200}),
              COSRet::ARGUMENTBAD);
    // The null third image is refused before the first image is sent.
    EXPECT_TRUE(loader->commands().empty());
    ASSERT_EQ(api.downloadCOS(dev, &ctx, a.data(), a.size(), size_t{0}, b.data(), b.size(), size_t{0x100}, c.data(),
                              c.size(), size_t{0x200}),
              COSRet::OK);
    const auto all = loader->commands();
    // Each image fits in one block, so there are three writes followed by the start command.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back().code, 0xC1);
    EXPECT_EQ(loader->flash(0x200, 30), c);
}

TEST_F(FPDiskLoader, UpdateErasesThenWrites) {
    const Bytes one(0x9000, 0x11), two(0x100, 0x22);
    loader->setFlash(0, Bytes(0x9000, 0x5A));  // the old firmware
    const size_t none = 0;
    // A wrong tag erases nothing.
    EXPECT_EQ(api.updateCOS(dev, &ctx, one.data(), one.size(), size_t{0}, two.data(), two.size(), size_t{0x7F000},
                            nullptr, nullptr, 1),
              COSRet::ARGUMENTBAD);
    // Images that the erased flash cannot take are refused before the erase:
    // empty, beyond the erased area, wrapping the address space.
    struct Bad {
        const char* what;
        size_t len;
        size_t base;
    };
    // The erased area ends at 0x21000. 0x20F80 + 0x100 = 0x21080 runs past that end, and
    // 0xFFFFFF80 + 0x100 wraps to 0x80 in 32 bits.
    for (const Bad& bad : {Bad{"empty", none, 0}, Bad{"beyond", 0x100, 0x20F80}, Bad{"wraps", 0x100, 0xFFFFFF80}}) {
        SCOPED_TRACE(bad.what);
        EXPECT_EQ(api.updateCOS(dev, &ctx, one.data(), one.size(), size_t{0}, two.data(), bad.len, bad.base, nullptr,
                                nullptr, 2),
                  COSRet::IN_DATA_INVALID);
    }
    EXPECT_TRUE(loader->commands().empty());
    EXPECT_EQ(loader->flash(0, 4), (Bytes{0x5A, 0x5A, 0x5A, 0x5A}));

    ASSERT_EQ(api.updateCOS(dev, &ctx, one.data(), one.size(), size_t{0}, two.data(), two.size(), size_t{0x7F000},
                            nullptr, nullptr, 2),
              COSRet::OK);
    // 34 erases (0x7F000, then 0 to 0x20000 in 4 KiB steps) before the first
    // write, then the two images and the start.
    const auto all = loader->commands();
    size_t erases = 0;
    while (erases < all.size() && all[erases].code == 0xC3) ++erases;
    // 0x0 through 0x20000 in 0x1000 steps is 33 erases, plus one at 0x7F000, giving 34.
    EXPECT_EQ(erases, 34u);
    // Bytes 2–5 of the erase address read 00 F0 07 00, which is 0x7F000.
    EXPECT_EQ(all[0].params[3], 0xF0);
    EXPECT_EQ(all[0].params[4], 0x07);
    EXPECT_EQ(all[33].params[4], 0x02);
    EXPECT_EQ(all[34].code, 0xC5);
    EXPECT_EQ(all.back().code, 0xC1);
    // One image of 0x9000 bytes needs two writes (0x8000 + 0x1000), the other image needs one
    // write, and the start command comes last.
    EXPECT_EQ(all.size(), 34u + 2 + 1 + 1);
    // No write landed on flash already written since the erase, which shows every erase came
    // before the writes.
    EXPECT_EQ(loader->writesOverWritten(), 0u);
    EXPECT_EQ(loader->flash(0, one.size()), one);
    EXPECT_EQ(loader->flash(0x7F000, two.size()), two);
}

TEST(FPDiskLoaderFile, ReadFileData) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const Bytes content(300, 0x42);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    size_t n = 0;
    // After fwrite the file position is at the end, yet the call still reports all 300 bytes, so
    // the whole file is measured and read.
    EXPECT_EQ(DevAPI_FPDiskLoader::readFileData(f, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 300u);
    Bytes buf(299);
    n = buf.size();
    EXPECT_EQ(DevAPI_FPDiskLoader::readFileData(f, buf.data(), &n), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 300u);
    buf.resize(300);
    ASSERT_EQ(DevAPI_FPDiskLoader::readFileData(f, buf.data(), &n), COSRet::OK);
    EXPECT_EQ(buf, content);
    EXPECT_EQ(DevAPI_FPDiskLoader::readFileData(nullptr, buf.data(), &n), COSRet::ARGUMENTBAD);
    std::fclose(f);
}

}  // namespace
