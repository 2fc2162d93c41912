// The cores of the fingerprint modules on HID reports: what the factory
// builds for each COS type, and the trailing-report choice of the longer
// core forms.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "BaseAPIEx_HIDKey.h"
#include "CmdSet_BinStream.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "core_test_support.h"
#include "DevAPI_HIDLockFPLoader.h"
#include "DevAPI_HIDLockFPModule.h"
#include "DevAPI_HIDMOCFPModule.h"
#include "DevAPI_HIDMOCFPModulePure.h"
#include "FPAPI_HIDMOCFPModule.h"
#include "HIDLockCores.h"
#include "HIDMOCFPModuleCore.h"
#include "ProtocalParam_HIDKey.h"
#include "QMXVAPI_HIDMOCFPModule.h"
#include "TestAPI_HIDFPModule.h"

namespace {

using coretest::build;
using coretest::is;

TEST(HIDCores, EachCOSTypeGetsItsObjects) {
    enum Dev { Moc, MocPure, Lock, Loader };
    struct Case {
        _COSAPI_COSTYPE cosType;
        bool fp;
        Dev dev;
        bool test;
        bool qmxv;
    };
    const Case cases[] = {
        {24, true, Moc, true, false},       {36, true, Moc, true, false},  {48, true, Moc, true, false},
        {51, true, Moc, true, false},       {53, true, Moc, true, false},  {58, true, Moc, true, false},
        {61, true, Moc, true, false},       {66, true, Moc, true, false},  {71, true, Moc, true, false},
        {111, true, Moc, true, false},      {112, true, Moc, true, false}, {136, true, Moc, true, true},
        {45, false, MocPure, false, false}, {131, false, MocPure, false, false},
        {183, false, Lock, false, false},   {184, false, Loader, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        const auto instance = build(c.cosType);
        ASSERT_NE(instance, nullptr);
        BaseAPIEx* base = instance->baseAPI();
        ASSERT_TRUE(is<BaseAPIEx_HIDKey>(base));
        // The factory's forms leave the trailing report to each command's
        // framing record.
        EXPECT_FALSE(static_cast<BaseAPIEx_HIDKey*>(base)->trailingOverrideSet);

        FPAPI* fp = instance->fpAPI();
        EXPECT_EQ(is<FPAPI_HIDMOCFPModule>(fp), c.fp);
        DevAPI* dev = instance->devAPI();
        switch (c.dev) {
            case Moc: EXPECT_TRUE(is<DevAPI_HIDMOCFPModule>(dev)); break;
            case MocPure: EXPECT_TRUE(is<DevAPI_HIDMOCFPModulePure>(dev)); break;
            case Lock: EXPECT_TRUE(is<DevAPI_HIDLockFPModule>(dev)); break;
            case Loader: EXPECT_TRUE(is<DevAPI_HIDLockFPLoader>(dev)); break;
        }
        EXPECT_EQ(is<TestAPI_HIDFPModule>(instance->testAPI()), c.test);
        EXPECT_EQ(is<QMXVAPI_HIDMOCFPModule>(instance->qmxvAPI()), c.qmxv);
        EXPECT_EQ(instance->skfAPI(), nullptr);
        EXPECT_EQ(instance->authAPI(), nullptr);

        // The objects share the instance's transport, and the device class
        // knows its COS type.
        if (auto* d = dynamic_cast<DevAPI_HIDMOCFPModulePure*>(dev)) EXPECT_EQ(d->transport(), base);
        if (auto* d = dynamic_cast<DevAPI_HIDMOCFPModule*>(dev)) EXPECT_EQ(d->cosType(), c.cosType);
        if (auto* d = dynamic_cast<DevAPI_HIDLock*>(dev)) EXPECT_EQ(d->transport(), base);
        if (auto* f = dynamic_cast<FPAPI_HIDMOCFPModule*>(fp)) EXPECT_EQ(f->transport(), base);
        if (auto* t = dynamic_cast<TestAPI_HIDFPModule*>(instance->testAPI())) EXPECT_EQ(t->transport(), base);
        if (auto* q = dynamic_cast<QMXVAPI_HIDMOCFPModule*>(instance->qmxvAPI())) EXPECT_EQ(q->transport(), base);
    }
}

// The cores of the lock module and its loader answer NOT_SUPPORTED to every
// fingerprint operation: they have no fingerprint object.
TEST(HIDCores, LockAndLoaderHaveNoFingerprintOperations) {
    for (_COSAPI_COSTYPE cosType : {183, 184}) {
        SCOPED_TRACE(cosType);
        const auto instance = build(cosType);
        EXPECT_EQ(instance->fpAPI(), nullptr);
        EXPECT_EQ(instance->testAPI(), nullptr);
        EXPECT_EQ(instance->qmxvAPI(), nullptr);
    }
}

// The longer forms fix the trailing report of every command, whatever the
// framing record says; the one-argument forms leave it to the record.
TEST(HIDCores, TheTrailingReportChoiceOfTheLongerForms) {
    struct Case {
        const char* what;
        std::unique_ptr<HIDKeyCore> core;
        bool overrides;
        bool trailing;
    };
    Case cases[] = {
        {"module, plain form", std::make_unique<HIDMOCFPModuleCore>(24), false, true},
        {"module, none", std::make_unique<HIDMOCFPModuleCore>(24, 0), true, false},
        {"module, one", std::make_unique<HIDMOCFPModuleCore>(24, 1), true, true},
        {"plain module, none", std::make_unique<HIDFPModulePureCore>(45, 0), true, false},
        {"plain module, plain form", std::make_unique<HIDFPModulePureCore>(45), false, true},
        {"lock module", std::make_unique<HIDLockFPModuleCore>(183), false, true},
        {"lock loader", std::make_unique<HIDLockFPLoaderCore>(184), false, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.core->hasTrailingReport(), c.overrides);
        BaseAPIEx* base = nullptr;
        ASSERT_EQ(c.core->getBaseAPI(&base), COSRet::OK);
        std::unique_ptr<BaseAPIEx> owned(base);
        auto* transport = static_cast<BaseAPIEx_HIDKey*>(base);
        EXPECT_EQ(transport->trailingOverrideSet, c.overrides);
        // What a command's framing record ends up with: the transport sets
        // it before anything is sent, so an exchange without a device shows
        // it.
        ProtocalParam_HIDKey param;
        CmdSet_BinStream out;
        CmdSet_BinStream in;
        transport->sendCommand(nullptr, nullptr, nullptr, nullptr, &param, &out, &in);
        EXPECT_EQ(param.readTrailingReport, c.trailing);
        // The getters build on the same transport.
        DevAPI* dev = nullptr;
        ASSERT_EQ(c.core->getDevAPI(&dev), COSRet::OK);
        std::unique_ptr<DevAPI> ownedDev(dev);
        EXPECT_NE(dev, nullptr);
    }
}

// The plain core of the modules with a template store: device and
// self-test objects only.
TEST(HIDCores, ThePlainTemplateStoreCore) {
    HIDQMXVMOCFPModulePureCore core(136);
    BaseAPIEx* base = nullptr;
    ASSERT_EQ(core.getBaseAPI(&base), COSRet::OK);
    std::unique_ptr<BaseAPIEx> owned(base);
    DevAPI* dev = nullptr;
    ASSERT_EQ(core.getDevAPI(&dev), COSRet::OK);
    std::unique_ptr<DevAPI> ownedDev(dev);
    EXPECT_TRUE(is<DevAPI_HIDMOCFPModulePure>(dev));
    TestAPI* test = nullptr;
    ASSERT_EQ(core.getTestAPI(&test), COSRet::OK);
    std::unique_ptr<TestAPI> ownedTest(test);
    EXPECT_TRUE(is<TestAPI_HIDFPModule>(test));
    FPAPI* fp = reinterpret_cast<FPAPI*>(1);
    ASSERT_EQ(core.getFPAPI(&fp), COSRet::OK);
    EXPECT_EQ(fp, nullptr);
    QMXVAPI* qmxv = reinterpret_cast<QMXVAPI*>(1);
    ASSERT_EQ(core.getQMXVAPI(&qmxv), COSRet::OK);
    EXPECT_EQ(qmxv, nullptr);
}

}  // namespace
