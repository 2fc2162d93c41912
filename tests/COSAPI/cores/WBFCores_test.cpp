/*
 * Checks what the USB WBF cores build, first through the factory for each COS type and then by
 * constructing cores directly. The table test matches each COS type to its exact fingerprint,
 * device, self-test and QMXV classes and to the transport's sleepMs pause. Later tests show which
 * constructor arguments of the data, match-on-chip, pure and G3 cores reach the transport and
 * device objects. Objects a core getter hands out are the caller's to delete and stay usable after
 * the core is destroyed. The last test drives the public COSAPI facade end to end against an
 * in-process test device that answers only two commands.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_NextNB.h"
#include "DevAPI_USBDownloadTool.h"
#include "DevAPI_USBDuroBootLoader.h"
#include "DevAPI_USBLockModule.h"
#include "DevAPI_WBFFPLoader.h"
#include "DevAPI_WBFFPLoader2.h"
#include "DevAPI_WBFMOCFPModule.h"
#include "DevAPI_WBFMOH160FPModule.h"
#include "DevAPI_WBFMOH96FPModule.h"
#include "DevAPI_WBFMOHFPModule.h"
#include "DevAPI_WBFMOHG3FPModule.h"
#include "DevAPI_WBFMOSFPModule.h"
#include "FPAPI_WBFMOCAdvFPModule.h"
#include "FPAPI_WBFMOCDataAdvFPModule.h"
#include "FPAPI_WBFMOCSecureFPModule.h"
#include "FPAPI_WBFMOH160FPModule.h"
#include "FPAPI_WBFMOH96FPModule.h"
#include "FPAPI_WBFMOHFPModule.h"
#include "FPAPI_WBFMOHG3FPModule.h"
#include "FPAPI_WBFMOSFPModule.h"
#include "QMXVAPI_WBFMOH160FPModule.h"
#include "TestAPI_WBFFPModule.h"
#include "TestDevType.h"
#include "VtrnTestDevModel.h"
#include "WBFMOCDataFPModuleCore.h"
#include "WBFMOCFPModuleCore.h"
#include "WBFMOHG3FPModuleCore.h"

namespace {

// Owns the factory's instance, so every object it holds is destroyed when the Built value goes out
// of scope.
struct Built {
    std::unique_ptr<COSInstance> instance;
    // static_casts baseAPI to BaseAPIEx_WBFKey without a check, so a null baseAPI gives null,
    // which the table test asserts against.
    BaseAPIEx_WBFKey* transport() const { return static_cast<BaseAPIEx_WBFKey*>(instance->baseAPI()); }
};

// EXPECT, not ASSERT: gtest's fatal assertions need a void function, and this one returns a value.
// A failed build leaves instance null, which callers catch with ASSERT_NE or a failed
// dynamic_cast.
Built build(_COSAPI_COSTYPE cosType) {
    COSInstance* instance = nullptr;
    EXPECT_EQ(COSFactory::getCOSInstance(nullptr, cosType, &instance), COSRet::OK) << cosType;
    return Built{std::unique_ptr<COSInstance>(instance)};
}

// Requires both a successful dynamic_cast and an exact typeid match, so a null object, an
// unrelated class and a subclass of T all give false.
template <typename T, typename U>
bool is(U* object) {
    return object != nullptr && dynamic_cast<T*>(object) != nullptr && typeid(*object) == typeid(T);
}

// What the factory builds for each COS type of the USB WBF cores.
TEST(WBFCores, EachCOSTypeGetsItsObjects) {
    // Device names get a trailing underscore where they would clash with the Fp enumerators in the
    // same scope, as Moc_ against Moc.
    enum Fp { NoFP, Data, DataAdv, Secure, Moc, MocAdv, G3, Moh, Moh160, Moh96, Mos };
    enum Dev { Moc_, MocPure, Moh_, MohPure, Moh160_, Moh160Pure, Moh96_, Moh96Pure, G3_, G3Pure, Mos_, MosPure,
               Loader2, Loader, Duro, Tool, Lock, NextNB };
    struct Case {
        _COSAPI_COSTYPE cosType;
        Fp fp;
        Dev dev;
        bool test;
        bool qmxv;
        // The pause the transport must carry; rows such as 172 and 178 build the same classes and
        // differ only here, 10 against 0.
        size_t sleepMs;
    };
    const Case cases[] = {
        {194, Data, Moc_, true, false, 10},       {198, Data, Moc_, true, false, 10},
        {225, Data, Moc_, true, false, 10},       {209, DataAdv, Moc_, true, false, 10},
        {205, Secure, Moc_, true, false, 10},     {226, Secure, Moc_, true, false, 10},
        {172, Moc, Moc_, true, false, 10},        {178, Moc, Moc_, true, false, 0},
        {56, Moc, Moc_, true, false, 0},          {128, NoFP, MocPure, true, false, 0},
        {215, MocAdv, Moc_, true, false, 0},      {132, Moc, Moc_, true, true, 0},
        {146, G3, G3_, true, false, 0},           {173, G3, G3_, true, false, 15},
        {174, G3, G3Pure, true, false, 15},       {143, G3, G3Pure, true, false, 0},
        {25, Moh, Moh_, true, false, 0},          {108, NoFP, MohPure, true, false, 0},
        {81, Moh160, Moh160_, true, false, 0},    {94, NoFP, Moh160Pure, true, false, 0},
        {133, Moh160, Moh160_, true, true, 0},    {134, NoFP, Moh160Pure, true, true, 0},
        {186, Moh96, Moh96_, true, false, 32},    {199, NoFP, Moh96Pure, true, false, 10},
        {63, Mos, Mos_, true, false, 0},          {62, NoFP, MosPure, true, false, 0},
        {185, NoFP, Loader2, false, false, 1},    {103, NoFP, Loader, false, false, 0},
        {160, NoFP, Duro, false, false, 0},       {207, NoFP, Tool, false, false, 0},
        {222, NoFP, Lock, false, false, 0},       {221, NoFP, NextNB, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        const Built b = build(c.cosType);
        ASSERT_NE(b.instance, nullptr);
        ASSERT_NE(b.transport(), nullptr);
        EXPECT_EQ(b.transport()->sleepMs, c.sleepMs);
        FPAPI* fp = b.instance->fpAPI();
        switch (c.fp) {
            case NoFP: EXPECT_EQ(fp, nullptr); break;
            case Data: EXPECT_TRUE(is<FPAPI_WBFMOCDataFPModule>(fp)); break;
            case DataAdv: EXPECT_TRUE(is<FPAPI_WBFMOCDataAdvFPModule>(fp)); break;
            case Secure: EXPECT_TRUE(is<FPAPI_WBFMOCSecureFPModule>(fp)); break;
            case Moc: EXPECT_TRUE(is<FPAPI_WBFMOCFPModule>(fp)); break;
            case MocAdv: EXPECT_TRUE(is<FPAPI_WBFMOCAdvFPModule>(fp)); break;
            case G3: EXPECT_TRUE(is<FPAPI_WBFMOHG3FPModule>(fp)); break;
            case Moh: EXPECT_TRUE(is<FPAPI_WBFMOHFPModule>(fp)); break;
            case Moh160: EXPECT_TRUE(is<FPAPI_WBFMOH160FPModule>(fp)); break;
            case Moh96: EXPECT_TRUE(is<FPAPI_WBFMOH96FPModule>(fp)); break;
            case Mos: EXPECT_TRUE(is<FPAPI_WBFMOSFPModule>(fp)); break;
        }
        DevAPI* dev = b.instance->devAPI();
        switch (c.dev) {
            case Moc_: EXPECT_TRUE(is<DevAPI_WBFMOCFPModule>(dev)); break;
            case MocPure: EXPECT_TRUE(is<DevAPI_WBFMOCFPModulePure>(dev)); break;
            case Moh_: EXPECT_TRUE(is<DevAPI_WBFMOHFPModule>(dev)); break;
            case MohPure: EXPECT_TRUE(is<DevAPI_WBFMOHFPModulePure>(dev)); break;
            case Moh160_: EXPECT_TRUE(is<DevAPI_WBFMOH160FPModule>(dev)); break;
            case Moh160Pure: EXPECT_TRUE(is<DevAPI_WBFMOH160FPModulePure>(dev)); break;
            case Moh96_: EXPECT_TRUE(is<DevAPI_WBFMOH96FPModule>(dev)); break;
            case Moh96Pure: EXPECT_TRUE(is<DevAPI_WBFMOH96FPModulePure>(dev)); break;
            case G3_: EXPECT_TRUE(is<DevAPI_WBFMOHG3FPModule>(dev)); break;
            case G3Pure: EXPECT_TRUE(is<DevAPI_WBFMOHG3FPModulePure>(dev)); break;
            case Mos_: EXPECT_TRUE(is<DevAPI_WBFMOSFPModule>(dev)); break;
            case MosPure: EXPECT_TRUE(is<DevAPI_WBFMOSFPModulePure>(dev)); break;
            case Loader2: EXPECT_TRUE(is<DevAPI_WBFFPLoader2>(dev)); break;
            case Loader: EXPECT_TRUE(is<DevAPI_WBFFPLoader>(dev)); break;
            case Duro: EXPECT_TRUE(is<DevAPI_USBDuroBootLoader>(dev)); break;
            case Tool: EXPECT_TRUE(is<DevAPI_USBDownloadTool>(dev)); break;
            case Lock: EXPECT_TRUE(is<DevAPI_USBLockModule>(dev)); break;
            case NextNB: EXPECT_TRUE(is<DevAPI_NextNB>(dev)); break;
        }
        // Only the Loader2, Loader, Duro, Tool, Lock and NextNB rows expect no self-test object,
        // and only 132, 133 and 134 expect the QMXV object.
        EXPECT_EQ(is<TestAPI_WBFFPModule>(b.instance->testAPI()), c.test);
        EXPECT_EQ(is<QMXVAPI_WBFMOH160FPModule>(b.instance->qmxvAPI()), c.qmxv);
        // No WBF row builds an auth, SKF, disk or SPI object.
        EXPECT_EQ(b.instance->authAPI(), nullptr);
        EXPECT_EQ(b.instance->skfAPI(), nullptr);
        EXPECT_EQ(b.instance->diskAPI(), nullptr);
        EXPECT_EQ(b.instance->spiAPI(), nullptr);
        // The objects share the instance's transport.
        if (auto* test = dynamic_cast<TestAPI_WBFFPModule*>(b.instance->testAPI())) {
            // Only the self-test object is compared with the transport here; the other classes are
            // not.
            EXPECT_EQ(test->transport(), b.transport());
        }
    }
}

// 202 is not in the table above but builds the same device class as the other three; all four get
// a sleepMs of 10, and only 225 has waitInterruptBeforeInput set.
TEST(WBFCores, TheDataModulesOfTheDriver) {
    for (_COSAPI_COSTYPE cosType : {194, 198, 202, 225}) {
        SCOPED_TRACE(cosType);
        const Built b = build(cosType);
        EXPECT_EQ(b.transport()->sleepMs, 10u);
        EXPECT_EQ(b.transport()->waitInterruptBeforeInput, cosType == 225);
        auto* dev = dynamic_cast<DevAPI_WBFMOCFPModule*>(b.instance->devAPI());
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->cosType(), cosType);
        // The factory's forms all set loaderWaitsReply to 0 on the device, unlike the one-argument
        // form below.
        EXPECT_EQ(dev->loaderWaitsReply(), 0);
        EXPECT_EQ(dev->transport(), b.transport());
    }

    // The one-argument form: no pause, a loader switch that waits, no
    // interrupt wait.
    WBFMOCDataFPModuleCore core(194);
    EXPECT_EQ(core.sleepMs(), 0u);
    EXPECT_EQ(core.loaderWaitsReply(), 1);
    EXPECT_EQ(core.waitInterrupt(), 0);
    DevAPI* dev = nullptr;
    ASSERT_EQ(core.getDevAPI(&dev), COSRet::OK);
    // The device copies the core's 1, so the core's setting is what reaches it.
    EXPECT_EQ(static_cast<DevAPI_WBFMOCFPModule*>(dev)->loaderWaitsReply(), 1);
    BaseAPIEx* transport = nullptr;
    ASSERT_EQ(core.getBaseAPI(&transport), COSRet::OK);
    EXPECT_FALSE(static_cast<BaseAPIEx_WBFKey*>(transport)->waitInterruptBeforeInput);
    // Both came from getters and are owned by the test, not by the core.
    delete dev;
    delete transport;

    // The reserved byte of the match-on-chip core does not reach the device.
    WBFMOCFPModuleCore moc(178, 0, 1);
    ASSERT_EQ(moc.getDevAPI(&dev), COSRet::OK);
    // The device reports 1 here, as the one-argument data core's device did.
    EXPECT_EQ(static_cast<DevAPI_WBFMOCFPModule*>(dev)->loaderWaitsReply(), 1);
    ASSERT_EQ(moc.getBaseAPI(&transport), COSRet::OK);
    delete dev;
    delete transport;
}

TEST(WBFCores, PureCoresMakeNoFingerprintObject) {
    WBFMOCDataFPModulePureCore pure(194, 10, 0, 1);
    // Starts as a non-null sentinel, so the null after the call shows the pure core wrote its
    // output.
    FPAPI* fp = reinterpret_cast<FPAPI*>(1);
    ASSERT_EQ(pure.getFPAPI(&fp), COSRet::OK);
    EXPECT_EQ(fp, nullptr);
    BaseAPIEx* transport = nullptr;
    ASSERT_EQ(pure.getBaseAPI(&transport), COSRet::OK);
    // Its two bytes have no effect on the transport.
    EXPECT_FALSE(static_cast<BaseAPIEx_WBFKey*>(transport)->waitInterruptBeforeInput);
    // The 10 given to the constructor does reach the transport as its pause.
    EXPECT_EQ(static_cast<BaseAPIEx_WBFKey*>(transport)->sleepMs, 10u);
    delete transport;
}

// The sensor name, dimensions, flags and press count given to a G3 core are copied into the
// objects it makes, which keep them after both the name buffer and the core are gone.
TEST(WBFCores, G3CoresKeepTheirOwnSensorConfiguration) {
    std::unique_ptr<char[]> name(new char[8]);
    std::strcpy(name.get(), "ZE520");
    // Arguments after the COS type, in the order checked below: sensor name, sensor type 19, press
    // count 12, raw 96 by 112, crop 86 by 107, output 57 by 46, then rotate, rescale and crop
    // flags of 1.
    auto core = std::make_unique<WBFMOHG3FPModuleCore>(181, name.get(), 19, 12, 96, 112, 86, 107, 57, 46, 1, 1, 1, 0);
    // Freeing the caller's name buffer here means the later ZE520 check can pass only if the core
    // copied the string.
    name.reset();
    FPAPI* fp = nullptr;
    DevAPI* dev = nullptr;
    ASSERT_EQ(core->getFPAPI(&fp), COSRet::OK);
    ASSERT_EQ(core->getDevAPI(&dev), COSRet::OK);
    BaseAPIEx* transport = nullptr;
    ASSERT_EQ(core->getBaseAPI(&transport), COSRet::OK);
    // The core goes; what it made stays usable.
    core.reset();
    auto* g3 = static_cast<FPAPI_WBFMOHG3FPModule*>(fp);
    EXPECT_EQ(g3->sensorName(), "ZE520");
    EXPECT_EQ(g3->sensorType(), 19u);
    EXPECT_EQ(g3->enrollPressCount(), 12u);
    EXPECT_EQ(g3->rawWidth(), 96u);
    EXPECT_EQ(g3->rawHeight(), 112u);
    EXPECT_EQ(g3->cropWidth(), 86u);
    EXPECT_EQ(g3->cropHeight(), 107u);
    EXPECT_EQ(g3->outWidth(), 57u);
    EXPECT_EQ(g3->outHeight(), 46u);
    EXPECT_EQ(g3->rotate(), 1);
    EXPECT_EQ(g3->rescale(), 1);
    EXPECT_EQ(g3->crop(), 1);
    EXPECT_EQ(g3->transport(), transport);
    auto* g3dev = static_cast<DevAPI_WBFMOHG3FPModule*>(dev);
    // The device gets the one press count of 12 twice, as both of its counts.
    EXPECT_EQ(g3dev->enrollPressCount(), 12u);
    EXPECT_EQ(g3dev->enrollPressCount2(), 12u);
    EXPECT_EQ(g3dev->cosType(), 181);
    // The test deletes the three objects it received, after the core has already been destroyed.
    delete fp;
    delete dev;
    delete transport;

    // The factory's configurations.
    const Built b = build(167);
    // The factory's G3 rows carry their own settings: 167 gets the ZE520 sensor with 6 presses,
    // 158 the RU528 sensor with an output width of 120.
    auto* fp167 = dynamic_cast<FPAPI_WBFMOHG3FPModule*>(b.instance->fpAPI());
    ASSERT_NE(fp167, nullptr);
    EXPECT_EQ(fp167->sensorName(), "ZE520");
    EXPECT_EQ(fp167->enrollPressCount(), 6u);
    const Built a = build(158);
    auto* fp158 = dynamic_cast<FPAPI_WBFMOHG3FPModule*>(a.instance->fpAPI());
    ASSERT_NE(fp158, nullptr);
    EXPECT_EQ(fp158->sensorName(), "RU528");
    EXPECT_EQ(fp158->outWidth(), 120u);
}

TEST(WBFCores, GettersRefuseANullOutput) {
    WBFMOCDataFPModuleCore core(194);
    EXPECT_EQ(core.getUserBaseAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(core.getFPAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(core.getDevAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(core.getTestAPI(nullptr), COSRet::ARGUMENTBAD);
}

// A USB WBF module of device type 0x6a behind an in-process device: the
// whole road of the facade with the factory's own core. The module answers
// what the connect set-up asks (device information, link session) and
// refuses everything else.
vtrnemu::ModuleReply connectOnlyModule(const vtrnemu::ModuleCommand& command) {
    // Replies to command 0xA1 with 38 bytes of 0x30 and to 0xB1 with 16 bytes of 0x11, leaving the
    // reply's status as constructed; any other command gets status 0xFC and no data.
    vtrnemu::ModuleReply reply;
    if (command.cmd == 0xA1) {
        reply.data.assign(38, 0x30);
    } else if (command.cmd == 0xB1) {
        reply.data.assign(16, 0x11);
    } else {
        reply.status = 0xFC;
    }
    return reply;
}

TEST(WBFCores, TheFacadeEnumeratesConnectsForwardsAndDisconnects) {
    // Devices of the machine itself (a serial port, say) are listed too.
    size_t base = 0;
    // With a null element array the call only reports a count, here the devices present before the
    // test type is registered.
    ASSERT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &base), COSRet::OK);
    testdev::TestDeviceType modules(0x6a);
    ASSERT_EQ(modules.registration(), DevRet::OK);
    modules.addDevice("module0", std::make_shared<vtrnemu::VtrnTestDevModel>(connectOnlyModule));

    // The one registered device adds exactly 8 elements to that baseline, and the buffer is sized
    // to hold them all.
    std::vector<_COSAPI_ENUM_ELEMENT> elements(base + 8);
    size_t count = elements.size();
    ASSERT_EQ(COSAPI_EnumDevice(nullptr, elements.data(), &count), COSRet::OK);
    ASSERT_EQ(count, base + 8u);
    const _COSAPI_ENUM_ELEMENT* module = nullptr;
    for (const _COSAPI_ENUM_ELEMENT& e : elements) {
        // Only the element of COS type 194 named module0 is the test device; if several matched,
        // the last one would win.
        if (e.cosType == 194 && std::string(e.devName) == "module0") module = &e;
    }
    ASSERT_NE(module, nullptr);

    _COSAPIContext* ctx = nullptr;
    ASSERT_EQ(COSAPI_Connect(module, nullptr, &ctx), COSRet::OK);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->cosType, 194);
    // The test device type counts open connections, so connecting shows as 1 here and
    // disconnecting must bring it back to 0.
    EXPECT_EQ(modules.openConnections(), 1u);

    // The fingerprint object answers; two data records compare without the
    // module.
    const uint8_t slot2[] = {0x00, 0x02, 0x33}, slot3[] = {0x00, 0x03, 0x33};
    _COSAPI_FPRecord a, b;
    COSAPI_InitFPRecord(&a);
    COSAPI_InitFPRecord(&b);
    // The two records differ only in their second byte, 0x02 against 0x03.
    COSAPI_InitFPRecord_Data(&a, slot2, sizeof(slot2));
    COSAPI_InitFPRecord_Data(&b, slot3, sizeof(slot3));
    // Differing records give IN_DATA_INVALID rather than OK; a record compared with itself gives
    // OK.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx, nullptr, &a, &b), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx, nullptr, &a, &a), COSRet::OK);
    COSAPI_FreeFPRecord(&a);
    COSAPI_FreeFPRecord(&b);
    EXPECT_EQ(COSAPI_EnrollFP(ctx, nullptr, nullptr), COSRet::ARGUMENTBAD);
    // The family has no PIN object.
    EXPECT_EQ(COSAPI_VerifyPIN(ctx, nullptr, 1, nullptr, 0), COSRet::NOT_SUPPORTED);

    EXPECT_EQ(COSAPI_DisConnect(ctx, nullptr), COSRet::OK);
    EXPECT_EQ(modules.openConnections(), 0u);
}

}  // namespace
