// The core of the loader that presents itself as a CCID reader: what the
// factory builds for its COS type.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "BaseAPIEx_CCIDKey.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_CCIDFPLoader.h"

namespace {

TEST(CCIDCores, LoaderGetsTheReaderTransportAndItsDeviceObjectOnly) {
    COSInstance* raw = nullptr;
    ASSERT_EQ(COSFactory::getCOSInstance(nullptr, 60, &raw), COSRet::OK);
    const std::unique_ptr<COSInstance> instance(raw);
    ASSERT_NE(instance, nullptr);
    BaseAPIEx* base = instance->baseAPI();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(typeid(*base), typeid(BaseAPIEx_CCIDKey));
    // The loader's device object is its only API object.
    EXPECT_NE(dynamic_cast<DevAPI_CCIDFPLoader*>(instance->devAPI()), nullptr);
    EXPECT_EQ(instance->fpAPI(), nullptr);
    EXPECT_EQ(instance->testAPI(), nullptr);
    EXPECT_EQ(instance->readerAPI(), nullptr);
}

}  // namespace
