/*
 * Tests the COSAPI C facade against in-process test device types and a fake core. It covers
 * enumeration into COS type entries, connecting, type mapping, forwarding of every API call,
 * exception containment, disconnect, and the inner disk-name helpers. Enumeration fixtures
 * register TestDeviceType instances so COSAPI_EnumDevice lists them after the machine's own
 * devices. Connection fixtures build a _COSAPIContext by hand from a DeviceIo handle and a
 * COSInstance assembled from fake::Core, whose journal and call records show what reached the
 * objects. Enumeration follows a two-call pattern: a null array to learn the count, then an array
 * of that size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "FakeCore.h"
#include "TestDevType.h"

namespace {

// A device that answers nothing and counts its opens and closes.
class QuietModel : public testdev::DeviceModel {
public:
    // Accepts every command and leaves the reply vector as given, so the device never produces
    // data of its own.
    DevRet exchange(const testdev::Exchange&, std::vector<uint8_t>&) override { return DevRet::OK; }
    // Counts each open; ACOSTypeWithoutACoreOpensAndClosesTheDevice reads this to show the facade
    // really opened the device before refusing it.
    DevRet onConnect(const _deviceContext*) override {
        ++opened;
        return DevRet::OK;
    }
    int opened = 0;
};

// Builds an enumeration entry by hand; e is value-initialized and strncpy copies at most size-1
// bytes, so devName stays NUL-terminated even for an over-long path.
_COSAPI_ENUM_ELEMENT element(_COSAPI_COSTYPE cosType, const std::string& path) {
    _COSAPI_ENUM_ELEMENT e{};
    e.cosType = cosType;
    std::strncpy(e.devName, path.c_str(), sizeof(e.devName) - 1);
    return e;
}

// The USB WBF module type 0x6a behind an in-process device, next to a device
// of a type that no COS type names. Devices of the machine itself (a serial
// port, say) come first, in the built-in slots: `base` counts their COS types.
class FacadeEnum : public ::testing::Test {
protected:
    // base is read before either test type registers, so it counts only the machine's own entries
    // and every later count can be checked as base plus the test devices' entries.
    void SetUp() override {
        ASSERT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &base), COSRet::OK);
        ASSERT_EQ(modules.registration(), DevRet::OK);
        ASSERT_EQ(unrelated.registration(), DevRet::OK);
        unrelated.addDevice("unrelated0", std::make_shared<QuietModel>());
        modules.addDevice("module0", std::make_shared<QuietModel>());
    }
    size_t base = 0;
    testdev::TestDeviceType unrelated;  // 0x7e01: no COS type
    // Device type 0x6a, whose eight COS types the tests below expect for each device added here.
    testdev::TestDeviceType modules{0x6a};
};

TEST_F(FacadeEnum, ListsEachCOSTypeOfTheModuleAndSkipsTheUnrelatedDevice) {
    size_t count = 0;
    ASSERT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &count), COSRet::OK);
    // module0 adds one entry per COS type of its device type, eight, while unrelated0 adds none
    // because no COS type names its device type.
    ASSERT_EQ(count, base + 8u);

    std::vector<_COSAPI_ENUM_ELEMENT> out(count);
    // The second call passes the exact count as the array's room, so it must fill the array and
    // report the same count.
    ASSERT_EQ(COSAPI_EnumDevice(nullptr, out.data(), &count), COSRet::OK);
    ASSERT_EQ(count, base + 8u);
    // A device's entries follow in this ascending COS type order, each carrying the device's own
    // name.
    const _COSAPI_COSTYPE expected[] = {172, 173, 174, 185, 194, 209, 225, 226};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(out[base + i].cosType, expected[i]);
        EXPECT_STREQ(out[base + i].devName, "module0");
    }
}

TEST_F(FacadeEnum, AShortArrayGetsNothingAndTheCount) {
    // Every slot starts as a marker entry with cosType -1 and name "untouched", so any write into
    // the array would show.
    std::vector<_COSAPI_ENUM_ELEMENT> out(base + 8, element(-1, "untouched"));
    // Room one short of the needed base + 8.
    size_t count = base + 7;
    EXPECT_EQ(COSAPI_EnumDevice(nullptr, out.data(), &count), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, base + 8u);
    // On BUFFER_TOO_SMALL nothing is written, not even the built-in slots; only count changes, to
    // the number needed.
    EXPECT_EQ(out[0].cosType, -1);
    // A non-null array with no count pointer is rejected, since the facade cannot know the array's
    // room.
    EXPECT_EQ(COSAPI_EnumDevice(nullptr, out.data(), nullptr), COSRet::ARGUMENTBAD);
}

TEST_F(FacadeEnum, TwoModulesAreListedInDeviceOrder) {
    modules.addDevice("module1", std::make_shared<QuietModel>());
    std::vector<_COSAPI_ENUM_ELEMENT> out(base + 16);
    size_t count = out.size();
    ASSERT_EQ(COSAPI_EnumDevice(nullptr, out.data(), &count), COSRet::OK);
    ASSERT_EQ(count, base + 16u);
    // Entries are grouped per device: index base + 7 is module0's last COS type and base + 8 is
    // module1's first, 172.
    EXPECT_STREQ(out[base + 7].devName, "module0");
    EXPECT_STREQ(out[base + 8].devName, "module1");
    EXPECT_EQ(out[base + 8].cosType, 172);
}

TEST_F(FacadeEnum, AFailingEnumeratorListsNothing) {
    // The 0x6a enumerator is made to return ENUM_FAIL; the explicit length 8 keeps the trailing
    // NUL inside the raw name list.
    modules.setRawEnumeration(std::string("module0\0", 8), 1, DevRet::ENUM_FAIL);
    // The dispatcher skips a failing enumerator; the list then holds only the
    // machine's own devices.
    size_t count = 5;
    // count starts at 5 so the result proves it is overwritten; with the failing enumerator
    // skipped and the unrelated device contributing nothing, only base remains.
    EXPECT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, base);
}

TEST(FacadeConnect, RefusesWhatCannotBeOpened) {
    // A non-null sentinel lets the test show that a refused connect leaves the caller's pointer
    // untouched.
    _COSAPIContext* ctx = reinterpret_cast<_COSAPIContext*>(1);
    // COS type 2 maps to no device type, as TypeMappingsAndLibraryConfiguration also shows, so the
    // facade fails before reaching DeviceIo.
    _COSAPI_ENUM_ELEMENT e = element(2, "nowhere");
    // No device type: DeviceIo is not asked.
    EXPECT_EQ(COSAPI_Connect(&e, nullptr, &ctx), COSRet::DEV_TYPE_UNSUPPORT);
    // A device type DeviceIo does not hold.
    e.cosType = 188;
    // COS type 188 maps to a device type, but no registered type holds it, so DeviceIo's refusal
    // comes back as DEVTYPE_INVALID.
    EXPECT_EQ(COSAPI_Connect(&e, nullptr, &ctx), COSRet::DEVTYPE_INVALID);
    EXPECT_EQ(ctx, reinterpret_cast<_COSAPIContext*>(1));

    // A null element or a null out pointer is rejected before any lookup.
    EXPECT_EQ(COSAPI_Connect(nullptr, nullptr, &ctx), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_Connect(&e, nullptr, nullptr), COSRet::ARGUMENTBAD);
}

TEST(FacadeConnect, ACOSTypeWithoutACoreOpensAndClosesTheDevice) {
    // COS type 73 has device type 0x3f but no core.
    testdev::TestDeviceType devices(0x3f);
    ASSERT_EQ(devices.registration(), DevRet::OK);
    auto model = std::make_shared<QuietModel>();
    devices.addDevice("dev0", model);
    const _COSAPI_ENUM_ELEMENT e = element(73, "dev0");
    // The device context carries a timeout; the byte copy in before lets the test show that the
    // facade does not modify the caller's context.
    _cosDeviceContext devCtx{};
    devCtx.timeoutFlag = 1;
    devCtx.timeoutMs = 500;
    const _cosDeviceContext before = devCtx;
    _COSAPIContext* ctx = nullptr;
    // The device is opened once and then closed again (openConnections back to 0), and ctx stays
    // null because no connection is handed out.
    EXPECT_EQ(COSAPI_Connect(&e, &devCtx, &ctx), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(model->opened, 1);
    EXPECT_EQ(devices.openConnections(), 0u);
    EXPECT_EQ(std::memcmp(&devCtx, &before, sizeof(devCtx)), 0);

    // A missing device fails in DeviceIo.
    const _COSAPI_ENUM_ELEMENT missing = element(73, "dev9");
    // dev9 was never added, so DeviceIo's connect fails and the facade reports CONNECT_FAIL.
    EXPECT_EQ(COSAPI_Connect(&missing, nullptr, &ctx), COSRet::CONNECT_FAIL);
}

TEST(FacadeConnect, TypeMappingsAndLibraryConfiguration) {
    _DEV_DEVTYPE devType = 0;
    // 194 is one of the eight COS types of 0x6a, so the reverse lookup gives 0x6a.
    EXPECT_EQ(COSAPI_DevTypeFromCOSType(194, &devType), COSRet::OK);
    EXPECT_EQ(devType, 0x6a);
    EXPECT_EQ(COSAPI_DevTypeFromCOSType(2, &devType), COSRet::DEV_TYPE_UNSUPPORT);
    EXPECT_EQ(COSAPI_DevTypeFromCOSType(2, nullptr), COSRet::ARGUMENTBAD);
    size_t count = 0;
    // A null list with a count only reports how many COS types the device type has.
    EXPECT_EQ(COSAPI_COSTypesFromDevType(0x6a, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 8u);
    // The configuration value is stored in the global g_COSAPI_LibConfigure; it is reset to 0
    // afterwards so later tests see 0 there.
    EXPECT_EQ(COSAPI_SetLibraryConfigure(5), COSRet::OK);
    EXPECT_EQ(g_COSAPI_LibConfigure, 5);
    COSAPI_SetLibraryConfigure(0);
}

// The count is the room of the caller's list: a list too short for the
// device type's COS types gets nothing and the number needed, as the
// enumeration answers.
TEST(FacadeConnect, COSTypesOfADevTypeFitTheCallersRoom) {
    // One call of COSAPI_COSTypesFromDevType: the room given, the expected result, and the count
    // it must report.
    struct Case {
        _DEV_DEVTYPE devType;
        size_t room;
        COSRet expected;
        size_t count;
    };
    // Device type 0x14 has 21 COS types, so any room below 21, including 0 and 20, fails with 21
    // reported; 0x41 has exactly one, and 0x6a needs 8.
    const Case cases[] = {
        {0x14, 0, COSRet::BUFFER_TOO_SMALL, 21}, {0x14, 2, COSRet::BUFFER_TOO_SMALL, 21},
        {0x14, 20, COSRet::BUFFER_TOO_SMALL, 21}, {0x14, 21, COSRet::OK, 21},
        {0x41, 1, COSRet::OK, 1},                 {0x6a, 7, COSRet::BUFFER_TOO_SMALL, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.devType) + " room " + std::to_string(c.room));
        // Exactly the room the caller names: a write past it is caught.
        std::unique_ptr<_COSAPI_COSTYPE[]> list(new _COSAPI_COSTYPE[c.room]);
        // Each slot gets a marker value so a partial write on failure would be seen.
        for (size_t i = 0; i < c.room; ++i) list[i] = 0xFFFF;
        size_t count = c.room;
        EXPECT_EQ(COSAPI_COSTypesFromDevType(c.devType, list.get(), &count), c.expected);
        EXPECT_EQ(count, c.count);
        // On failure the list must still hold only markers.
        if (c.expected != COSRet::OK) {
            for (size_t i = 0; i < c.room; ++i) EXPECT_EQ(list[i], 0xFFFF) << i;
        }
    }
    // A list of the maximum size fits any device type.
    _COSAPI_COSTYPE list[COSAPI_MAX_COSTYPES_PER_DEVTYPE] = {};
    size_t count = COSAPI_MAX_COSTYPES_PER_DEVTYPE;
    ASSERT_EQ(COSAPI_COSTypesFromDevType(0x14, list, &count), COSRet::OK);
    // The first and last of 0x14's 21 COS types; index 20 is the 21st entry, matching the count
    // above.
    EXPECT_EQ(list[0], 20);
    EXPECT_EQ(list[20], 227);
}

// Every forwarding function, called through one connection.
using Forward = std::function<COSRet(_COSAPIContext*)>;

// Pairs each forwarding function's name with a call on a given connection. The argument buffers
// are static, so the lambdas that use them stay valid after this function returns; d, a null
// device context, is copied into each lambda.
std::vector<std::pair<const char*, Forward>> forwarders() {
    static uint8_t bytes[8];
    static size_t length = 8;
    static _COSAPI_FPRecord record;
    static _COSAPI_DevInfo info;
    static _COSAPI_FPSensorParam sensor;
    static char name[8];
    _cosDeviceContext* d = nullptr;
    return {
        {"GetDeviceInfo", [=](auto c) { return COSAPI_GetDeviceInfo(c, d, 0x8, &info); }},
        {"FormatDevice", [=](auto c) { return COSAPI_FormatDevice(c, d, 1, bytes, 1); }},
        {"SignWithSM2", [=](auto c) { return COSAPI_SignWithSM2(c, d, bytes, 1, bytes, &length); }},
        {"SwitchSerialParameter", [=](auto c) { return COSAPI_SwitchSerialParameter(c, d, 9600, 0, 3, 0, 0); }},
        {"SetCommCryptKey", [=](auto c) { return COSAPI_SetCommCryptKey(c, d, bytes, 1); }},
        {"ImportCommCryptKey", [=](auto c) { return COSAPI_ImportCommCryptKey(c, d, bytes, 1); }},
        {"SendCommand", [=](auto c) { return COSAPI_SendCommand(c, d, bytes, 1, bytes, &length); }},
        {"SendCommandEx", [=](auto c) { return COSAPI_SendCommandEx(c, d, 2, bytes, 1, bytes, &length); }},
        {"Shuffle", [=](auto c) { return COSAPI_Shuffle(c, d); }},
        {"SetUSBSelectiveSuspend", [=](auto c) { return COSAPI_SetUSBSelectiveSuspend(c, d, 800); }},
        {"ClearCOS", [=](auto c) { return COSAPI_FPModule_ClearCOS(c, d); }},
        {"DownloadCOS", [=](auto c) { return COSAPI_FPModule_DownloadCOS(c, d, bytes, 1, nullptr, nullptr); }},
        {"UpdateCOS", [=](auto c) { return COSAPI_FPModule_UpdateCOS(c, d, bytes, 1, nullptr, nullptr); }},
        {"ToLoader", [=](auto c) { return COSAPI_FPModule_ToLoader(c, d, 0, 0); }},
        {"ToLoader_V2", [=](auto c) { return COSAPI_FPModule_ToLoader_V2(c, d, 0, 0); }},
        {"GetChallenge", [=](auto c) { return COSAPI_FPModule_GetChallenge(c, d, bytes, &length); }},
        {"WriteSN", [=](auto c) { return COSAPI_FPModule_WriteSN(c, d, bytes, 1); }},
        {"InitPIN", [=](auto c) { return COSAPI_InitPIN(c, d, 1, bytes, 1); }},
        {"VerifyPIN", [=](auto c) { return COSAPI_VerifyPIN(c, d, 1, bytes, 1); }},
        {"ChangePIN", [=](auto c) { return COSAPI_ChangePIN(c, d, 1, bytes, 1, bytes, 1); }},
        {"GetRetryCount", [=](auto c) { return COSAPI_GetRetryCount(c, d, 1, &length); }},
        {"GetPINInitState", [=](auto c) { return COSAPI_GetPINInitState(c, d, 1, bytes); }},
        {"ClearPINState", [=](auto c) { return COSAPI_ClearPINState(c, d, 1); }},
        {"GetPINVerifyState", [=](auto c) { return COSAPI_GetPINVerifyState(c, d, 1, bytes); }},
        {"EnrollFP", [=](auto c) { return COSAPI_EnrollFP(c, d, nullptr); }},
        {"GetEnrollFPState", [=](auto c) { return COSAPI_GetEnrollFPState(c, d, &record); }},
        {"VerifyFP", [=](auto c) { return COSAPI_VerifyFP(c, d, nullptr); }},
        {"GetVerifyFPState", [=](auto c) { return COSAPI_GetVerifyFPState(c, d, nullptr, &length); }},
        {"AbortFP", [=](auto c) { return COSAPI_AbortFP(c, d); }},
        {"CalibrateFP", [=](auto c) { return COSAPI_CalibrateFP(c, d); }},
        {"GetFPList", [=](auto c) { return COSAPI_GetFPList(c, d, &record, &length); }},
        {"GetFPList_BIOS", [=](auto c) { return COSAPI_GetFPList_BIOS(c, d, &record, &length); }},
        {"DeleteFP", [=](auto c) { return COSAPI_DeleteFP(c, d, &record, 1); }},
        {"IsFPRecordsEqual", [=](auto c) { return COSAPI_IsFPRecordsEqual(c, d, &record, &record); }},
        {"EnrollImage", [=](auto c) { return COSAPI_EnrollImage(c, d); }},
        {"GetSensorImage", [=](auto c) { return COSAPI_GetSensorImage(c, d, 0, bytes, &length); }},
        {"GetEnrollFPData", [=](auto c) { return COSAPI_GetEnrollFPData(c, d, bytes, &length); }},
        {"GetEnrollFPModule", [=](auto c) { return COSAPI_GetEnrollFPModule(c, d, bytes, &length); }},
        {"ImportFPData", [=](auto c) { return COSAPI_ImportFPData(c, d, bytes, 1); }},
        {"ImportFPModule", [=](auto c) { return COSAPI_ImportFPModule(c, d, bytes, 1); }},
        {"WriteFPName", [=](auto c) { return COSAPI_WriteFPName(c, d, &record, "a"); }},
        {"ReadFPName", [=](auto c) { return COSAPI_ReadFPName(c, d, &record, name, &length); }},
        {"GetFPVerifyState", [=](auto c) { return COSAPI_GetFPVerifyState(c, d, &record, bytes); }},
        {"SetFPSensorParam", [=](auto c) { return COSAPI_SetFPSensorParam(c, d, &sensor); }},
        {"GetFPSensorParam", [=](auto c) { return COSAPI_GetFPSensorParam(c, d, &sensor); }},
        {"SDCP_GetCertSizes", [=](auto c) { return COSAPI_SDCP_GetCertSizes(c, d, &length, &length, &length); }},
        {"SDCP_ConnectSecure", [=](auto c) { return COSAPI_SDCP_ConnectSecure(c, d, nullptr, nullptr); }},
        {"SDCP_ReonnectSecure", [=](auto c) { return COSAPI_SDCP_ReonnectSecure(c, d, nullptr, nullptr); }},
        {"SDCP_EnrollBegin", [=](auto c) { return COSAPI_SDCP_EnrollBegin(c, d, nullptr); }},
        {"SDCP_EnrollCommit", [=](auto c) { return COSAPI_SDCP_EnrollCommit(c, d, nullptr); }},
        {"SDCP_EnrollDiscard", [=](auto c) { return COSAPI_SDCP_EnrollDiscard(c, d); }},
        {"SDCP_IdentifyConfirm", [=](auto c) { return COSAPI_SDCP_IdentifyConfirm(c, d, nullptr, nullptr, nullptr); }},
        {"SDCP_GetSecureFPList",
         [=](auto c) { return COSAPI_SDCP_GetSecureFPList(c, d, COSAPI_SDCP_FINGER_BOTH, &record, &length); }},
        {"SDCP_SetCertProtect", [=](auto c) { return COSAPI_SDCP_SetCertProtect(c, d, 1); }},
    };
}

TEST(FacadeForward, ANullHandleIsABadArgument) {
    // Every forwarding function rejects a null connection before anything else, and so does
    // disconnect.
    for (const auto& [name, call] : forwarders()) EXPECT_EQ(call(nullptr), COSRet::ARGUMENTBAD) << name;
    EXPECT_EQ(COSAPI_DisConnect(nullptr, nullptr), COSRet::ARGUMENTBAD);
}

TEST(FacadeForward, AConnectionWithoutObjectsSupportsNothing) {
    // The fields are the device handle, the COSInstance and the COS type, as in FacadeConnection's
    // SetUp; both objects are null here.
    _COSAPIContext ctx{nullptr, nullptr, 194};
    for (const auto& [name, call] : forwarders()) EXPECT_EQ(call(&ctx), COSRet::NOT_SUPPORTED) << name;

    // The COS type is stored before the missing device object is noticed.
    _COSAPI_DevInfo info;
    // Filling with 0xAB shows which fields the facade writes.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(COSAPI_GetDeviceInfo(&ctx, nullptr, COSAPI_DEVINFO_COSTYPE, &info), COSRet::NOT_SUPPORTED);
    // The result struct is cleared (firmwareVersion and the last chipId byte read 0, not 0xAB) and
    // the COS type filled in before NOT_SUPPORTED is returned.
    EXPECT_EQ(info.cosType, 194);
    EXPECT_EQ(info.firmwareVersion, 0u);
    EXPECT_EQ(info.chipId[31], 0);
    // A null info pointer is rejected ahead of the missing-object check.
    EXPECT_EQ(COSAPI_GetDeviceInfo(&ctx, nullptr, COSAPI_DEVINFO_COSTYPE, nullptr), COSRet::ARGUMENTBAD);
}

// A connection made by hand: a device of type 0x6a opened through DeviceIo
// and a COSInstance from the tests' core.
class FacadeConnection : public ::testing::Test {
protected:
    // Builds a connection without COSAPI_Connect: opens module0 through DeviceIo, then assembles a
    // COSInstance from a fake core created with new, whose objects record their calls in journal,
    // devCalls and fpCalls.
    void SetUp() override {
        ASSERT_EQ(devices.registration(), DevRet::OK);
        devices.addDevice("module0", std::make_shared<QuietModel>());
        const DevEnumElement e = devices.element("module0");
        DevHandle* handle = nullptr;
        ASSERT_EQ(DeviceIo_Connect_Ex(&e, nullptr, &handle), DevRet::OK);
        COSInstance* instance = nullptr;
        ASSERT_EQ(COSFactory::assembleCOSInstance(new fake::Core(journal, "", &devCalls, &fpCalls), &instance),
                  COSRet::OK);
        // COS type 194 belongs to device type 0x6a, matching the opened device.
        ctx = new _COSAPIContext{handle, instance, 194};
    }
    void TearDown() override {
        // Tests that disconnect themselves set ctx to null so the connection is not released
        // twice.
        if (ctx != nullptr) COSAPI_DisConnect(ctx, nullptr);
    }

    testdev::TestDeviceType devices{0x6a};
    fake::Journal journal;
    fake::DevCalls devCalls;
    fake::FPCalls fpCalls;
    _COSAPIContext* ctx = nullptr;
};

TEST_F(FacadeConnection, CallsReachTheObjectsWithTheConnectionsHandle) {
    _cosDeviceContext devCtx{};
    _COSAPI_DevInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    // Asks for bit 0x8 plus the COS type bit; the device object must see only 0x8, as the existing
    // note below says.
    ASSERT_EQ(COSAPI_GetDeviceInfo(ctx, &devCtx, 0x8 | COSAPI_DEVINFO_COSTYPE, &info), COSRet::OK);
    EXPECT_EQ(devCalls.devHandle, ctx->devHandle);
    EXPECT_EQ(devCalls.devCtx, &devCtx);
    EXPECT_EQ(devCalls.mask, 0x8u);  // the facade answers the COS type itself
    EXPECT_EQ(info.cosType, 194);
    // firmwareVersion comes from the fake device object; productId, not requested, reads 0 instead
    // of the 0xAB fill.
    EXPECT_EQ(info.firmwareVersion, 0x1234u);
    EXPECT_EQ(info.productId, 0u);

    const uint8_t image[] = {1, 2, 3};
    int marker = 0;
    // A captureless lambda converts to the plain function pointer type of the callback.
    COSAPI_ProgressCallback progress = [](void*, size_t) {};
    // The image pointer, length, callback and its argument must reach the device object unchanged.
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(ctx, nullptr, image, 3, progress, &marker), COSRet::OK);
    EXPECT_EQ(devCalls.image, image);
    EXPECT_EQ(devCalls.length, 3u);
    EXPECT_EQ(devCalls.progress, progress);
    EXPECT_EQ(devCalls.progressArgument, &marker);
    EXPECT_EQ(devCalls.kind, 1);

    // ToLoader and UpdateCOS record kind 1, ToLoader_V2 records kind 3, so the two loader calls
    // reach different paths.
    ASSERT_EQ(COSAPI_FPModule_ToLoader(ctx, nullptr, 7, 9), COSRet::OK);
    EXPECT_EQ(devCalls.value1, 7u);
    EXPECT_EQ(devCalls.value2, 9u);
    EXPECT_EQ(devCalls.kind, 1);
    ASSERT_EQ(COSAPI_FPModule_ToLoader_V2(ctx, nullptr, 0, 0), COSRet::OK);
    EXPECT_EQ(devCalls.kind, 3);

    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx, nullptr, &record), COSRet::OK);
    // GetEnrollFPState forwards with a null status parameter.
    EXPECT_EQ(fpCalls.param, nullptr);
    size_t count = 0;
    // A non-null sentinel first, so the next call proves it writes null itself.
    fpCalls.param = reinterpret_cast<const _COSAPI_GetFPStatusParam*>(1);
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx, nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(fpCalls.param, nullptr);
    // Any nonzero protect value reaches the object as 1 and 0 stays 0.
    ASSERT_EQ(COSAPI_SDCP_SetCertProtect(ctx, nullptr, 2), COSRet::OK);
    EXPECT_EQ(fpCalls.protect, 1);
    ASSERT_EQ(COSAPI_SDCP_SetCertProtect(ctx, nullptr, 0), COSRet::OK);
    EXPECT_EQ(fpCalls.protect, 0);

    // The base comparison answers through the fingerprint object.
    _COSAPI_FPRecord a, b;
    COSAPI_InitFPRecord_Index(&a, 3);
    COSAPI_InitFPRecord_Index(&b, 3);
    // Two records initialized with the same index compare equal.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx, nullptr, &a, &b), COSRet::OK);
    // Kinds the family lacks, and slots the objects keep as defaults.
    EXPECT_EQ(COSAPI_SendCommand(ctx, nullptr, image, 3, nullptr, &count), COSRet::NOT_SUPPORTED);
    // AbortFP and VerifyPIN give NOT_SUPPORTED even on a live connection.
    EXPECT_EQ(COSAPI_AbortFP(ctx, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_VerifyPIN(ctx, nullptr, 1, image, 3), COSRet::NOT_SUPPORTED);
}

// Nothing an API object throws leaves the facade: a failed allocation is
// HOST_MEMORY, anything else a general error.
TEST_F(FacadeConnection, ExceptionsStayInsideTheFacade) {
    // Each case sets what the fake's calibration throws: 1 gives HOST_MEMORY, 2 and 3 give UNKOWN;
    // the final 0 turns throwing off and gives OK.
    const struct {
        int throws;
        COSRet expected;
    } cases[] = {{1, COSRet::HOST_MEMORY}, {2, COSRet::UNKOWN}, {3, COSRet::UNKOWN}, {0, COSRet::OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throws);
        fpCalls.calibrateThrows = c.throws;
        EXPECT_EQ(COSAPI_CalibrateFP(ctx, nullptr), c.expected);
    }
    // The connection still works.
    EXPECT_EQ(COSAPI_SDCP_SetCertProtect(ctx, nullptr, 1), COSRet::OK);
    // A call after the exceptions still reaches the fingerprint object.
    EXPECT_EQ(fpCalls.protect, 1);
}

TEST_F(FacadeConnection, DisconnectClosesTheDeviceAndReleasesEverything) {
    // SetUp's DeviceIo connect is the one open connection.
    EXPECT_EQ(devices.openConnections(), 1u);
    EXPECT_EQ(COSAPI_DisConnect(ctx, nullptr), COSRet::OK);
    // Cleared so TearDown does not disconnect again.
    ctx = nullptr;
    EXPECT_EQ(devices.openConnections(), 0u);
    // journal.live reaching 0 shows every fake object was destroyed; the transport is the last one
    // destroyed.
    EXPECT_EQ(journal.live, 0);
    EXPECT_EQ(journal.events.back(), "~transport");
}

TEST(FacadeInner, ContextHelpers) {
    _COSAPIContext* ctx = reinterpret_cast<_COSAPIContext*>(1);
    EXPECT_EQ(COSAPI_Inner_InitContext(nullptr, nullptr, 194), COSRet::ARGUMENTBAD);
    // COS type 73 has no core, so no context is built and the out pointer is set to null, unlike
    // COSAPI_Connect, which leaves it as it was.
    EXPECT_EQ(COSAPI_Inner_InitContext(&ctx, nullptr, 73), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(ctx, nullptr);
    // Freeing a null context is allowed.
    EXPECT_EQ(COSAPI_Inner_FreeContext(nullptr), COSRet::OK);
}

TEST(FacadeInner, DiskDeviceTypes) {
    // These device types count as disk devices; those in the second list, including 0, do not.
    for (_DEV_DEVTYPE t : {0x11, 0x12, 0x13, 0x17, 0x18, 0x1b, 0x1f, 0x20, 0x21, 0x2b, 0x32}) {
        EXPECT_TRUE(COSAPI_Inner_IsDiskDevice(t)) << t;
    }
    for (_DEV_DEVTYPE t : {0x10, 0x14, 0x22, 0x6a, 0}) EXPECT_FALSE(COSAPI_Inner_IsDiskDevice(t)) << t;
}

TEST(FacadeInner, DiskNames) {
    char a[16], b[16], c[16];
    size_t n = 0;
    // The name splits on '&': VEN is the second field and PROD the fourth; the fifth,
    // "12rest#SERIAL", gives n = 12 from its leading digits and SERIAL after '#'.
    ASSERT_EQ(COSAPI_Inner_GetDiskSeperateNames("x&VEN&y&PROD&12rest#SERIAL", a, 16, b, 16, c, 16, &n), COSRet::OK);
    EXPECT_STREQ(a, "VEN");
    EXPECT_STREQ(b, "PROD");
    EXPECT_STREQ(c, "SERIAL");
    EXPECT_EQ(n, 12u);

    // With no fifth '&' field there is nothing to read a number or serial from, so parsing fails.
    EXPECT_EQ(COSAPI_Inner_GetDiskSeperateNames("x&VEN&y&PROD", a, 16, b, 16, c, 16, &n), COSRet::DEVNAME_PARSE_FAIL);
    // Only four '&' fields, so the product and number parts cannot both be found.
    EXPECT_EQ(COSAPI_Inner_GetDiskSeperateNames("x&VEN&y&12#S", a, 16, b, 16, c, 16, &n), COSRet::DEVNAME_PARSE_FAIL);
    // The number part is "z", with no digits, which is rejected as ARGUMENTBAD rather than a parse
    // failure.
    EXPECT_EQ(COSAPI_Inner_GetDiskSeperateNames("x&V&y&P&z#S", a, 16, b, 16, c, 16, &n), COSRet::ARGUMENTBAD);
    // "VENDOR" needs 7 bytes with its NUL, one more than the room of 6.
    EXPECT_EQ(COSAPI_Inner_GetDiskSeperateNames("x&VENDOR&y&P&1#S", a, 6, b, 16, c, 16, &n), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(COSAPI_Inner_GetDiskSeperateNames(nullptr, a, 16, b, 16, c, 16, &n), COSRet::ARGUMENTBAD);

    // Both outputs start at 9 so the test sees each one written.
    uint8_t same = 9, update = 9;
    // Same vendor, product and serial with number 1 against 2: same is 1, and update is 1 because
    // the first number is lower.
    ASSERT_EQ(VT_COSAPI_Inner_IsDiskNameNeedUpdate("x&V&y&P&1#S", "z&V&w&P&2#S", &same, &update), COSRet::OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(update, 1);
    // Number 3 against 2: the names still match, but no update is needed.
    ASSERT_EQ(VT_COSAPI_Inner_IsDiskNameNeedUpdate("x&V&y&P&3#S", "z&V&w&P&2#S", &same, &update), COSRet::OK);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(update, 0);
    // Product P against Q: the names differ, and update stays 0.
    ASSERT_EQ(VT_COSAPI_Inner_IsDiskNameNeedUpdate("x&V&y&P&1#S", "z&V&w&Q&2#S", &same, &update), COSRet::OK);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(update, 0);
    // A first name too short to split fails to parse; a null second name is a bad argument.
    EXPECT_EQ(VT_COSAPI_Inner_IsDiskNameNeedUpdate("x&V", "z&V&w&Q&2#S", &same, &update),
              COSRet::DEVNAME_PARSE_FAIL);
    EXPECT_EQ(VT_COSAPI_Inner_IsDiskNameNeedUpdate("x&V&y&P&1#S", nullptr, &same, &update), COSRet::ARGUMENTBAD);
}

}  // namespace
