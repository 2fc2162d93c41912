// The HID lock module and its loader against the emulated lock module behind
// the in-process test device type: the APDUs as the module takes them, the
// time-out of the loader switch, the version string's room, the
// pass-through kinds, and the loader's records and progress.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DevAPI_HIDLockFPLoader.h"
#include "DevAPI_HIDLockFPModule.h"
#include "HidLockModule.h"
#include "hid_module_support.h"

namespace {

using namespace hidmod;

constexpr _COSAPI_COSTYPE kLockModule = 183;
constexpr _COSAPI_COSTYPE kLockLoader = 184;

// A rig whose device is the emulated lock module.
class LockRig : public HidRig {
public:
    LockRig(_COSAPI_COSTYPE cosType, hidemu::LockModuleConfig config)
        : LockRig(cosType, std::make_shared<hidemu::HidLockModule>(std::move(config))) {}

    std::shared_ptr<hidemu::HidLockModule> module;
    // The frames the module took, as they arrived.
    std::vector<Bytes> frames() const {
        std::vector<Bytes> out;
        for (const hidemu::Request& r : module->requests()) out.push_back(r.frame);
        return out;
    }

private:
    LockRig(_COSAPI_COSTYPE cosType, std::shared_ptr<hidemu::HidLockModule> m) : HidRig(cosType, m), module(m) {}
};

hidemu::LockModuleConfig normalMode(std::string version = "QN418 V2.03") {
    hidemu::LockModuleConfig c;
    c.version = std::move(version);
    return c;
}

hidemu::LockModuleConfig loaderMode() {
    hidemu::LockModuleConfig c;
    c.loader = true;
    return c;
}

// The version string: 127 bytes and a NUL fill the field; 128 bytes do not
// fit and leave the record as it was.
TEST(HidLockModule, TheVersionStringAndItsRoom) {
    struct Case {
        size_t length;
        COSRet result;
    };
    const Case cases[] = {{0, COSRet::OK}, {11, COSRet::OK}, {127, COSRet::OK}, {128, COSRet::RECEIVE_DATA_INVALID}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string version(c.length, 'v');
        LockRig rig(kLockModule, normalMode(version));
        _COSAPI_DevInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(rig.dev()->getDeviceInfo(rig.handle, nullptr, 0x8000, &info), c.result);
        EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x80, 0xFB, 0x00, 0x00, 0x00}}));
        if (c.result == COSRet::OK) {
            EXPECT_EQ(std::string(info.versionString), version);
        } else {
            EXPECT_EQ(static_cast<uint8_t>(info.versionString[0]), 0x5A);
            EXPECT_EQ(static_cast<uint8_t>(info.versionString[127]), 0x5A);
        }
        // No trailing report on these devices: one read per report of the
        // reply, nothing left behind.
        hidemu::Answer sent;
        sent.frame = Bytes(version.begin(), version.end());
        sent.frame.insert(sent.frame.end(), {0x90, 0x00});
        EXPECT_EQ(rig.readTimeouts().size(), rig.module->answerReports(sent).size());
        EXPECT_EQ(rig.testDevice->queuedReports(), 0u);
    }
}

TEST(HidLockModule, OnlyTheVersionStringIsOffered) {
    LockRig rig(kLockModule, normalMode());
    uint32_t supported = 0;
    ASSERT_EQ(rig.dev()->getSupportedDevInfo(&supported), COSRet::OK);
    EXPECT_EQ(supported, 0x8000u);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(rig.dev()->getDeviceInfo(rig.handle, nullptr, 0, &info), COSRet::OK);
    EXPECT_EQ(rig.dev()->getDeviceInfo(rig.handle, nullptr, 0x8010, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(rig.dev()->getDeviceInfo(rig.handle, nullptr, 0x8000, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.frames().empty());
    DevAPI_HIDLockFPModule orphan(nullptr);
    EXPECT_EQ(orphan.getDeviceInfo(nullptr, nullptr, 0x8000, &info), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(orphan.fpModuleToLoader(nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(orphan.clearUserCOS(nullptr, nullptr), COSRet::BASEAPI_INVALID);
}

// The switch: 80 FE 00 00 04 and the brand tag, awaited for 1000 ms
// whatever the caller's context says; the module then restarts as its
// loader. Kind 3 does not exist here.
TEST(HidLockModule, TheLoaderSwitchWaitsItsOwnSecond) {
    for (uint64_t callers : {0ull, 70ull, 20000ull}) {
        SCOPED_TRACE(callers);
        LockRig rig(kLockModule, normalMode());
        _cosDeviceContext ctx = withTimeout(callers);
        ctx.timeoutFlag = callers != 0 ? 1 : 0;
        EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(rig.connection, &ctx, 0, 0), COSRet::ARGUMENTBAD);
        EXPECT_TRUE(rig.frames().empty());
        ASSERT_EQ(COSAPI_FPModule_ToLoader(rig.connection, &ctx, 0, 0), COSRet::OK);
        EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x80, 0xFE, 0x00, 0x00, 0x04, 'V', 'T', 'R', 'N'}}));
        EXPECT_EQ(rig.readTimeouts(), (std::vector<uint64_t>{1000}));
        EXPECT_TRUE(rig.module->inLoader());
        EXPECT_EQ(rig.testDevice->restarts(), 1u);
        // The caller's context is left as it was.
        EXPECT_EQ(ctx.timeoutMs, callers);
    }
}

TEST(HidLockModule, ClearingTheUserFirmwareWaitsAsTheCallerSays) {
    LockRig rig(kLockModule, normalMode());
    _cosDeviceContext ctx = withTimeout(4321);
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(rig.connection, &ctx), COSRet::OK);
    EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x80, 0x1A, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(rig.readTimeouts(), (std::vector<uint64_t>{4321}));
    EXPECT_TRUE(rig.module->userCosCleared());
    // In its loader the module knows no such command: its status word
    // comes back.
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(rig.connection, &ctx), COSRet::DATA_LEN_ERROR);
}

TEST(HidLockModule, RawCommandsByKind) {
    LockRig rig(kLockModule, normalMode("QN"));
    Bytes out(64);
    size_t length = out.size();
    // A ready APDU: the whole reply, status word included.
    const Bytes version{0x80, 0xFB, 0x00, 0x00, 0x00};
    ASSERT_EQ(COSAPI_SendCommand(rig.connection, nullptr, version.data(), version.size(), out.data(), &length),
              COSRet::OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), (Bytes{'Q', 'N', 0x90, 0x00}));
    length = 3;
    EXPECT_EQ(COSAPI_SendCommand(rig.connection, nullptr, version.data(), version.size(), out.data(), &length),
              COSRet::BUFFER_TOO_SMALL);
    length = 0;
    ASSERT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_BINSTREAM, version.data(), version.size(),
                                   nullptr, &length),
              COSRet::OK);
    EXPECT_EQ(length, 4u);

    // Kind 4: the package goes out with its sum (from the package
    // identifier on, high byte first) and the acknowledgement comes back.
    const Bytes package{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x04, 0x1D, 0x01, 0x02};
    length = out.size();
    ASSERT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_LOCKMODULE, package.data(), package.size(),
                                   out.data(), &length),
              COSRet::OK);
    const uint16_t sum = 0x01 + 0x00 + 0x04 + 0x1D + 0x01 + 0x02;
    Bytes withSum = package;
    withSum.push_back(static_cast<uint8_t>(sum >> 8));
    withSum.push_back(static_cast<uint8_t>(sum));
    EXPECT_EQ(rig.frames().back(), withSum);
    EXPECT_EQ(rig.module->lockPackages().back(), package);
    // EF 01, the address, 07, length 3, confirmation 00, sum 0x000A.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)),
              (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, 0x00, 0x00, 0x0A}));

    // Kind 3 is not a kind of this class; missing pointers are refused
    // before anything is sent.
    const size_t sent = rig.frames().size();
    length = out.size();
    EXPECT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_APDU, package.data(), package.size(),
                                   out.data(), &length),
              COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_LOCKMODULE, nullptr, 0, out.data(), &length),
              COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommand(rig.connection, nullptr, version.data(), version.size(), out.data(), nullptr),
              COSRet::BASEAPI_INVALID);
    // A package of eight bytes or fewer has no content to sum.
    EXPECT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_LOCKMODULE, package.data(), 8, out.data(),
                                   &length),
              COSRet::ARGUMENTBAD);
    EXPECT_EQ(rig.frames().size(), sent);
}

// One APDU record of a loader image.
Bytes record(uint8_t ins, uint8_t unread, Bytes data) {
    Bytes r{0x80, ins, 0x01, 0x02, unread, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

struct Progress {
    static void record(void* self, size_t percent) { static_cast<Progress*>(self)->seen.push_back(percent); }
    std::vector<size_t> seen;
};

TEST(HidLockLoader, RecordsGoOutAsTheyStandWithTheirProgress) {
    LockRig rig(kLockLoader, loaderMode());
    Bytes image = record(0xD1, 0x77, {0xA0, 0xA1, 0xA2});
    const Bytes second = record(0xD2, 0x00, {});
    image.insert(image.end(), second.begin(), second.end());
    ASSERT_EQ(image.size(), 17u);
    Progress progress;
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, image.data(), image.size(), &Progress::record,
                                        &progress),
              COSRet::OK);
    // The unread byte goes out as the 00 before the length.
    EXPECT_EQ(rig.frames(), (std::vector<Bytes>{{0x80, 0xD1, 0x01, 0x02, 0x00, 0x03, 0x00, 0xA0, 0xA1, 0xA2},
                                                {0x80, 0xD2, 0x01, 0x02, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(progress.seen, (std::vector<size_t>{0, 58, 100}));
    const std::vector<hidemu::LoaderRecord> taken = rig.module->loaderRecords();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].data, (Bytes{0xA0, 0xA1, 0xA2}));
    // Each record waits as the caller says.
    EXPECT_EQ(rig.readTimeouts(), (std::vector<uint64_t>{0, 0}));

    // An empty image only reports its end; no callback is no harm.
    progress.seen.clear();
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, nullptr, 0, &Progress::record, &progress),
              COSRet::OK);
    EXPECT_EQ(progress.seen, (std::vector<size_t>{100}));
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::OK);
    EXPECT_EQ(rig.frames().size(), 4u);
}

// A refused record ends the update with its status word, and no progress
// is reported after it.
TEST(HidLockLoader, ARefusedRecordEndsTheUpdate) {
    LockRig rig(kLockLoader, loaderMode());
    rig.module->failRecord(1, 0x6A80);
    Bytes image;
    for (uint8_t i = 0; i < 3; ++i) {
        const Bytes r = record(0xD0, 0, Bytes(10, i));
        image.insert(image.end(), r.begin(), r.end());
    }
    Progress progress;
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, image.data(), image.size(), &Progress::record,
                                        &progress),
              COSRet::IN_DATA_INVALID);
    EXPECT_EQ(rig.frames().size(), 2u);
    EXPECT_EQ(progress.seen, (std::vector<size_t>{0, 33}));
}

// An image whose records do not fill it exactly is refused before its first
// record goes out, whatever part is cut.
TEST(HidLockLoader, ACutImageIsRefusedBeforeAnythingIsSent) {
    LockRig rig(kLockLoader, loaderMode());
    const Bytes whole = record(0xD1, 0, {1, 2, 3, 4});
    Bytes image = whole;
    image.insert(image.end(), whole.begin(), whole.end());
    struct Case {
        const char* what;
        size_t length;
    };
    const Case cases[] = {
        {"the last record's data cut", image.size() - 1},
        {"the last record's header cut", whole.size() + 6},
        {"only a header's first byte", whole.size() + 1},
        {"the first record's data cut", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Progress progress;
        EXPECT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, image.data(), c.length, &Progress::record,
                                            &progress),
                  COSRet::DATA_LEN_ERROR);
        EXPECT_TRUE(progress.seen.empty());
    }
    // Bytes promised but not given.
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(rig.connection, nullptr, nullptr, 7, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.frames().empty());
    EXPECT_TRUE(DevAPI_HIDLockFPLoader::imageWellFormed(image.data(), image.size()));
}

TEST(HidLockLoader, NoInformationAMarkerAndTheLock) {
    LockRig rig(kLockLoader, loaderMode());
    auto* loader = dynamic_cast<DevAPI_HIDLockFPLoader*>(rig.dev());
    ASSERT_NE(loader, nullptr);
    uint32_t supported = 0xFF;
    ASSERT_EQ(loader->getSupportedDevInfo(&supported), COSRet::OK);
    EXPECT_EQ(supported, 0u);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(loader->getDeviceInfo(rig.handle, nullptr, 0, &info), COSRet::NOT_SUPPORTED);
    const Bytes image = record(0xD1, 0, {1});
    EXPECT_EQ(loader->updateCOS(rig.handle, nullptr, image.data(), image.size(),
                                static_cast<COSAPI_ProgressCallback>(nullptr), static_cast<void*>(nullptr), 2),
              COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.frames().empty());

    EXPECT_FALSE(rig.transport()->commMutex.exists());
    ASSERT_EQ(loader->initdevice(rig.handle, nullptr, rig.name(), 512), COSRet::OK);
    EXPECT_TRUE(rig.transport()->commMutex.exists());
    DevAPI_HIDLockFPLoader orphan(nullptr);
    EXPECT_EQ(orphan.initdevice(nullptr, nullptr, rig.name(), 512), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(orphan.updateFPModuleCOS(nullptr, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::BASEAPI_INVALID);

    // The raw pass-through: a byte stream, the whole reply back.
    Bytes out(8);
    size_t length = out.size();
    ASSERT_EQ(COSAPI_SendCommand(rig.connection, nullptr, image.data(), image.size(), out.data(), &length),
              COSRet::OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), (Bytes{0x90, 0x00}));
    EXPECT_EQ(rig.frames().back(), image);
}

}  // namespace
