// The cores of the serial line: what the factory builds for each COS type.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_SerialLockFPModule.h"
#include "BaseAPIEx_SerialSimple.h"
#include "BaseAPIEx_SerialTMC.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "core_test_support.h"
#include "DevAPI_SerialBlockLoader.h"
#include "DevAPI_SerialFPLoader.h"
#include "DevAPI_SerialLockFPModule.h"
#include "DevAPI_SerialMOCFPModule.h"
#include "DevAPI_SerialMOH80FPModule.h"
#include "DevAPI_SerialMOHFPModule.h"
#include "DevAPI_SerialMOHG3FPModule.h"
#include "DevAPI_SerialN471Loader.h"
#include "DevAPI_SerialSimple.h"
#include "FPAPI_SerialBIOSFPModule.h"
#include "FPAPI_SerialMOCAdvFPModule.h"
#include "FPAPI_SerialMOCDataAdvFPModule.h"
#include "FPAPI_SerialMOH80FPModule.h"
#include "FPAPI_SerialMOHFPModule.h"
#include "FPAPI_SerialMOHG3FPModule.h"
#include "FPAPI_SerialMOSFPModule.h"
#include "SerialMOCAdvFPModuleCore.h"
#include "SerialMOHG3FPModuleCore.h"
#include "TestAPI_SerialFPModule.h"

namespace {

using coretest::build;
using coretest::is;

// Each row names the transport class, the fingerprint class, the device class, whether a self-test
// object exists and whether the serial transport gets its low-power prefix; the loop checks one
// built instance against that row.
TEST(SerialCores, EachCOSTypeGetsItsObjects) {
    enum Fp { NoFP, Moc, MocAdv, DataAdv, G3, Moh80, Moh, Mos, Bios };
    // Enumerators of the three unscoped enums share the test's scope, so device names carry a
    // trailing underscore or a suffix wherever they would clash with an Fp or Line name, as Moc_
    // against Moc and Lock_ against Lock.
    enum Dev {
        NoDev, Moc_, MocPure, Moh_, Moh80_, G3_, G3Pure,
        Simple_, Lock_, Lock2_, Lock2Loader, Loader, Loader2, N471
    };
    enum Line { FPModule, Lock, Simple, TMC };
    struct Case {
        _COSAPI_COSTYPE cosType;
        Line line;
        Fp fp;
        Dev dev;
        bool test;
        bool wakePrefix;
    };
    // Only 216 expects the low-power prefix; 214 builds the same fingerprint and device classes
    // without it, so the flag is the one difference between those two rows.
    const Case cases[] = {
        {20, FPModule, Moc, Moc_, true, false},
        {47, FPModule, NoFP, MocPure, false, false},
        {211, FPModule, DataAdv, Moc_, true, false},
        {214, FPModule, MocAdv, Moc_, true, false},
        {216, FPModule, MocAdv, Moc_, true, true},
        {52, FPModule, Moh, Moh_, true, false},
        {91, FPModule, Mos, Moh_, true, false},
        {102, FPModule, Bios, Moh_, true, false},
        {144, FPModule, Moh80, Moh80_, true, false},
        {156, FPModule, G3, G3Pure, true, false},
        {157, FPModule, G3, G3_, true, false},
        // The raw module, the lock modules and the loaders: the line's
        // transport and the device object alone.
        {142, Simple, NoFP, Simple_, false, false},
        {159, Lock, NoFP, Lock_, false, false},
        {212, Lock, NoFP, Lock2_, false, false},
        {213, Lock, NoFP, Lock2Loader, false, false},
        {32, FPModule, NoFP, Loader, false, false},
        {227, FPModule, NoFP, Loader2, false, false},
        {34, TMC, NoFP, N471, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        const auto instance = build(c.cosType);
        ASSERT_NE(instance, nullptr);
        BaseAPIEx* base = instance->baseAPI();
        // ASSERT rather than EXPECT: the static_cast below reads a field of
        // BaseAPIEx_SerialFPModule, which is only sound once this exact-type check has passed.
        switch (c.line) {
            case FPModule: ASSERT_TRUE(is<BaseAPIEx_SerialFPModule>(base)); break;
            case Lock: ASSERT_TRUE(is<BaseAPIEx_SerialLockFPModule>(base)); break;
            case Simple: ASSERT_TRUE(is<BaseAPIEx_SerialSimple>(base)); break;
            case TMC: ASSERT_TRUE(is<BaseAPIEx_SerialTMC>(base)); break;
        }
        // The other three transport classes are not checked for the flag, so wakePrefix is read
        // only on FPModule rows.
        if (c.line == FPModule) {
            EXPECT_EQ(static_cast<BaseAPIEx_SerialFPModule*>(base)->lowPowerPrefix, c.wakePrefix);
        }
        FPAPI* fp = instance->fpAPI();
        // NoFP expects a null pointer, while every other case needs that exact class, so a
        // subclass of it or a missing object both fail.
        switch (c.fp) {
            case NoFP: EXPECT_EQ(fp, nullptr); break;
            case Moc: EXPECT_TRUE(is<FPAPI_SerialMOCFPModule>(fp)); break;
            case MocAdv: EXPECT_TRUE(is<FPAPI_SerialMOCAdvFPModule>(fp)); break;
            case DataAdv: EXPECT_TRUE(is<FPAPI_SerialMOCDataAdvFPModule>(fp)); break;
            case G3: EXPECT_TRUE(is<FPAPI_SerialMOHG3FPModule>(fp)); break;
            case Moh80: EXPECT_TRUE(is<FPAPI_SerialMOH80FPModule>(fp)); break;
            case Moh: EXPECT_TRUE(is<FPAPI_SerialMOHFPModule>(fp)); break;
            case Mos: EXPECT_TRUE(is<FPAPI_SerialMOSFPModule>(fp)); break;
            case Bios: EXPECT_TRUE(is<FPAPI_SerialBIOSFPModule>(fp)); break;
        }
        DevAPI* dev = instance->devAPI();
        switch (c.dev) {
            case NoDev: EXPECT_EQ(dev, nullptr); break;
            case Moc_: EXPECT_TRUE(is<DevAPI_SerialMOCFPModule>(dev)); break;
            case MocPure: EXPECT_TRUE(is<DevAPI_SerialMOCFPModulePure>(dev)); break;
            case Moh_: EXPECT_TRUE(is<DevAPI_SerialMOHFPModule>(dev)); break;
            case Moh80_: EXPECT_TRUE(is<DevAPI_SerialMOH80FPModule>(dev)); break;
            case G3_: EXPECT_TRUE(is<DevAPI_SerialMOHG3FPModule>(dev)); break;
            case G3Pure: EXPECT_TRUE(is<DevAPI_SerialMOHG3FPModulePure>(dev)); break;
            case Simple_: EXPECT_TRUE(is<DevAPI_SerialSimple>(dev)); break;
            case Lock_: EXPECT_TRUE(is<DevAPI_SerialLockFPModule>(dev)); break;
            case Lock2_: EXPECT_TRUE(is<DevAPI_SerialLock2FPModule>(dev)); break;
            case Lock2Loader: EXPECT_TRUE(is<DevAPI_SerialLock2Loader>(dev)); break;
            case Loader: EXPECT_TRUE(is<DevAPI_SerialFPLoader>(dev)); break;
            case Loader2: EXPECT_TRUE(is<DevAPI_SerialFP2Loader>(dev)); break;
            case N471: EXPECT_TRUE(is<DevAPI_SerialN471Loader>(dev)); break;
        }
        EXPECT_EQ(is<TestAPI_SerialFPModule>(instance->testAPI()), c.test);
        // No serial row expects a QMXV or SKF object, so both must stay null for every COS type.
        EXPECT_EQ(instance->qmxvAPI(), nullptr);
        EXPECT_EQ(instance->skfAPI(), nullptr);
        // The objects share the instance's transport, and the device class
        // knows its COS type.
        if (auto* d = dynamic_cast<DevAPI_SerialMOCFPModulePure*>(dev)) EXPECT_EQ(d->transport(), base);
        // Each of these checks goes through dynamic_cast, so it runs only for rows whose object
        // is, or derives from, the named class; other rows skip it.
        if (auto* d = dynamic_cast<DevAPI_SerialMOCFPModule*>(dev)) EXPECT_EQ(d->cosType(), c.cosType);
        if (auto* d = dynamic_cast<DevAPI_SerialMOHFPModule*>(dev)) EXPECT_EQ(d->cosType(), c.cosType);
        if (auto* f = dynamic_cast<FPAPI_SerialMOCFPModule*>(fp)) EXPECT_EQ(f->transport(), base);
        if (auto* t = dynamic_cast<TestAPI_SerialFPModule*>(instance->testAPI())) EXPECT_EQ(t->transport(), base);
    }
}

// The G3 cores hand the "RU528" sensor configuration to the fingerprint
// object and its press count, twice, to the device object.
TEST(SerialCores, G3CoresCarryTheSensorConfiguration) {
    // 156 and 157 differ in their device class, pure against full in the table above, yet both
    // must hand over the same sensor values.
    for (_COSAPI_COSTYPE cosType : {156, 157}) {
        SCOPED_TRACE(cosType);
        const auto instance = build(cosType);
        auto* fp = dynamic_cast<FPAPI_SerialMOHG3FPModule*>(instance->fpAPI());
        ASSERT_NE(fp, nullptr);
        const MOHG3Sensor& s = fp->sensor();
        EXPECT_EQ(s.name, "RU528");
        EXPECT_EQ(s.type, 29u);
        EXPECT_EQ(s.pressCount, 20u);
        EXPECT_EQ(s.rawWidth, 120u);
        EXPECT_EQ(s.rawHeight, 25u);
        // Output width and height equal the raw 120 by 25 and both crop sizes are 0, in line with
        // the three transform flags that must sum to 0 below.
        EXPECT_EQ(s.cropWidth, 0u);
        EXPECT_EQ(s.cropHeight, 0u);
        EXPECT_EQ(s.outWidth, 120u);
        EXPECT_EQ(s.outHeight, 25u);
        EXPECT_EQ(s.rotate + s.rescale + s.crop, 0);
        auto* dev = dynamic_cast<DevAPI_SerialMOHG3FPModulePure*>(instance->devAPI());
        ASSERT_NE(dev, nullptr);
        // The device object gets the same 20 presses as the sensor record, once for each of its
        // two counts.
        EXPECT_EQ(dev->enrollPressCount(), 20u);
        EXPECT_EQ(dev->enrollPressCount2(), 20u);
        // The fingerprint object runs on the instance's transport, not on one of its own.
        EXPECT_EQ(fp->transport(), instance->baseAPI());
    }
}

// The one-argument forms and the cores no factory case builds.
TEST(SerialCores, OtherForms) {
    // Built directly from its one-argument constructor, the advanced core reports a low-power
    // prefix of 0 and passes false to the transport it makes.
    SerialMOCAdvFPModuleCore plain(214);
    EXPECT_EQ(plain.lowPowerPrefix(), 0);
    BaseAPIEx* transport = nullptr;
    ASSERT_EQ(plain.getBaseAPI(&transport), COSRet::OK);
    EXPECT_FALSE(static_cast<BaseAPIEx_SerialFPModule*>(transport)->lowPowerPrefix);
    // The caller owns the transport it got, so it is deleted here before the pointer is reused for
    // the next core.
    delete transport;

    // The plain core keeps its flag without effect.
    SerialMOCAdvFPModulePureCore pure(216, 1);
    // The pure core reports the 1 it was given, yet its transport below still has the flag off.
    EXPECT_EQ(pure.lowPowerPrefix(), 1);
    ASSERT_EQ(pure.getBaseAPI(&transport), COSRet::OK);
    EXPECT_FALSE(static_cast<BaseAPIEx_SerialFPModule*>(transport)->lowPowerPrefix);
    // Preset to a non-null sentinel that is never dereferenced, so the check after the call shows
    // the getter wrote null rather than leaving the output alone.
    FPAPI* fp = reinterpret_cast<FPAPI*>(1);
    ASSERT_EQ(pure.getFPAPI(&fp), COSRet::OK);
    EXPECT_EQ(fp, nullptr);
    DevAPI* dev = nullptr;
    ASSERT_EQ(pure.getDevAPI(&dev), COSRet::OK);
    EXPECT_TRUE(is<DevAPI_SerialMOCFPModulePure>(dev));
    // The device object is deleted before the transport it was built on.
    delete dev;
    delete transport;

    SerialMOCDataAdvFPModulePureCore dataPure(211);
    // The pure data core is asked for its device first and its transport after; both come back to
    // the caller and are deleted here.
    ASSERT_EQ(dataPure.getDevAPI(&dev), COSRet::OK);
    EXPECT_TRUE(is<DevAPI_SerialMOCFPModulePure>(dev));
    delete dev;
    ASSERT_EQ(dataPure.getBaseAPI(&transport), COSRet::OK);
    delete transport;
}

}  // namespace
