// The device classes of the USB WBF match-on-host families, made directly on
// a transport to a module with hand-written replies: the press counts of
// each family, the product id (from the empty feature set of a plain class,
// and always from the module on the 96 family), and the loader switches
// each family takes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "DevAPI_WBFMOH160FPModule.h"
#include "DevAPI_WBFMOH160FPModulePure.h"
#include "DevAPI_WBFMOH96FPModule.h"
#include "DevAPI_WBFMOH96FPModulePure.h"
#include "DevAPI_WBFMOHFPModule.h"
#include "DevAPI_WBFMOHFPModulePure.h"
#include "DevAPI_WBFMOHG3FPModule.h"
#include "DevAPI_WBFMOHG3FPModulePure.h"
#include "DeviceIo.h"
#include "ScriptedModule.h"

namespace devclass {
namespace {

struct Family {
    const char* name;
    std::function<std::unique_ptr<DevAPI>(BaseAPIEx_WBFKey*)> make;
    uint32_t mainPresses, presses;
    bool productIdFromModule;  // whatever the feature set says
    bool secondLoaderForm;
};

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"MOH160", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOH160FPModule>(t, 81); }, 8, 10,
         false, false},
        {"MOH160 plain", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOH160FPModulePure>(t); }, 8,
         10, false, false},
        {"MOH96", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOH96FPModule>(t, 106); }, 12, 12,
         true, false},
        {"MOH96 plain", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOH96FPModulePure>(t); }, 12, 12,
         true, false},
        {"MOH", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOHFPModule>(t, 83); }, 15, 16, false,
         false},
        {"MOH plain", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOHFPModulePure>(t); }, 15, 16,
         false, false},
        {"G3 of COS 167", [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOHG3FPModule>(t, 167, 6, 6); },
         6, 6, false, true},
        {"G3 plain of COS 168",
         [](BaseAPIEx_WBFKey* t) { return std::make_unique<DevAPI_WBFMOHG3FPModulePure>(t, 6, 6); }, 6, 6, false,
         true},
    };
    return all;
}

class WBFMOHRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(module.devices.registration(), DevRet::OK);
        const DevEnumElement element = module.devices.element(ScriptedModule::PATH);
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);
    }
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    ScriptedModule module;
    DevHandle* handle = nullptr;
    BaseAPIEx_WBFKey transport{10};
};

TEST_F(WBFMOHRig, PressCountsAreConstantsOfTheFamily) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.name);
        module.forget();
        const auto dev = f.make(&transport);
        _COSAPI_DevInfo info{};
        ASSERT_EQ(dev->getDeviceInfo(handle, nullptr, COSAPI_DEVINFO_PRESSCOUNT | COSAPI_DEVINFO_PRESSCOUNT_ALT, &info),
                  COSRet::OK);
        EXPECT_EQ(info.enrollPressCount, f.mainPresses);
        EXPECT_EQ(info.enrollPressCount2, f.presses);
        EXPECT_TRUE(module.codes().empty()) << "press counts are not asked of the module";
    }
}

// Without the connect set-up the feature set is empty: its customer code
// 0xFFFF is the product id, without an exchange, except on the 96 family,
// which always asks the module (0xA7, at least 64 data bytes).
TEST_F(WBFMOHRig, ProductIdFromTheFeatureSetOrAlwaysFromTheModule) {
    for (const Family& f : families()) {
        SCOPED_TRACE(f.name);
        module.forget();
        Bytes product{0x12, 0x34};
        product.resize(64, 0x20);
        module.set(0xA7, 0x00, product);
        const auto dev = f.make(&transport);
        _COSAPI_DevInfo info{};
        ASSERT_EQ(dev->getDeviceInfo(handle, nullptr, COSAPI_DEVINFO_PRODUCTID, &info), COSRet::OK);
        if (f.productIdFromModule) {
            EXPECT_EQ(info.productId, 0x1234u);
            EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xA7}));
            product.resize(63);
            module.set(0xA7, 0x00, product);
            EXPECT_EQ(dev->getDeviceInfo(handle, nullptr, COSAPI_DEVINFO_PRODUCTID, &info),
                      COSRet::RECEIVE_DATA_INVALID);
        } else {
            EXPECT_EQ(info.productId, 65535u);
            EXPECT_TRUE(module.codes().empty());
        }
    }
}

// Kind 1 switches every family (0xFD, awaited); kind 3 only the G3 family;
// a refused kind sends nothing.
TEST_F(WBFMOHRig, LoaderKindsOfEachFamily) {
    module.set(0xFD, 0x00);
    for (const Family& f : families()) {
        SCOPED_TRACE(f.name);
        const auto dev = f.make(&transport);
        module.forget();
        EXPECT_EQ(dev->toLoader(handle, nullptr, 0u, 0u, 3), f.secondLoaderForm ? COSRet::OK : COSRet::ARGUMENTBAD);
        EXPECT_EQ(module.codes().size(), f.secondLoaderForm ? 1u : 0u);
        for (int kind : {0, 2, 4}) EXPECT_EQ(dev->toLoader(handle, nullptr, 0u, 0u, kind), COSRet::ARGUMENTBAD);
        module.forget();
        EXPECT_EQ(dev->toLoader(handle, nullptr, 0u, 0u, 1), COSRet::OK);
        EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xFD}));
    }
}

}  // namespace
}  // namespace devclass
