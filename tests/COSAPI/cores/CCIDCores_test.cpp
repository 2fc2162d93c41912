// The core of the loader that presents itself as a CCID reader: what the
// factory builds for its COS type.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "BaseAPIEx_CCIDKey.h"
#include "COSFactory.h"
#include "COSInstance.h"

namespace {

TEST(CCIDCores, LoaderGetsTheReaderTransportAndNoOtherObject) {
    COSInstance* raw = nullptr;
    ASSERT_EQ(COSFactory::getCOSInstance(nullptr, 60, &raw), COSRet::OK);
    const std::unique_ptr<COSInstance> instance(raw);
    ASSERT_NE(instance, nullptr);
    BaseAPIEx* base = instance->baseAPI();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(typeid(*base), typeid(BaseAPIEx_CCIDKey));
    // The loader's device class comes with the CCID device classes; until
    // then the connection has no API object at all.
    EXPECT_EQ(instance->devAPI(), nullptr);
    EXPECT_EQ(instance->fpAPI(), nullptr);
    EXPECT_EQ(instance->testAPI(), nullptr);
    EXPECT_EQ(instance->readerAPI(), nullptr);
}

}  // namespace
