// The cores of the keys, disks and other devices beside the whole-table
// check: null outputs and a getter asked twice.
#include <gtest/gtest.h>

#include <memory>

#include "COSFactory.h"
#include "CommonCore.h"
#include "SKFAPI_SKFKey.h"
#include "SKFKeyCores.h"
#include "core_test_support.h"

namespace {

using coretest::is;

// Every getter of every core of these families refuses a null output with
// ARGUMENTBAD, before it makes anything.
TEST(KeyDiskCores, NullOutputsAreRefused) {
    const _COSAPI_COSTYPE cosTypes[] = {0,   7,   9,   13,  16,  17,  19,  21,  22,  23,  26,  29,  30,  31,
                                        40,  41,  59,  70,  140, 169, 175, 177, 188, 193, 195, 210, 217, 218,
                                        219, 224};
    for (_COSAPI_COSTYPE cosType : cosTypes) {
        SCOPED_TRACE(cosType);
        CommonCore* raw = nullptr;
        ASSERT_EQ(COSRet::OK, COSFactory::getCommonCore(cosType, &raw));
        std::unique_ptr<CommonCore> core(raw);
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getUserBaseAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getBaseAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getEWalletAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getFPAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getAuthAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getDevAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getSKFAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getDiskAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getTestAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getReaderAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getReservedAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getPNVBAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getTaxAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getPrinterAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getQMXVAPI(nullptr));
        EXPECT_EQ(COSRet::ARGUMENTBAD, core->getSPIAPI(nullptr));
    }
}

// Asked twice, a getter makes two objects over the one transport it made at
// the first request; the core destroys none of them.
TEST(KeyDiskCores, EachRequestMakesANewObjectOnTheOneTransport) {
    SKFCore core(9, 0);
    SKFAPI* first = nullptr;
    SKFAPI* second = nullptr;
    ASSERT_EQ(COSRet::OK, core.getSKFAPI(&first));
    ASSERT_EQ(COSRet::OK, core.getSKFAPI(&second));
    std::unique_ptr<SKFAPI> ownFirst(first);
    std::unique_ptr<SKFAPI> ownSecond(second);
    EXPECT_TRUE(is<SKFAPI_SKFKey>(first));
    EXPECT_TRUE(is<SKFAPI_SKFKey>(second));
    EXPECT_NE(first, second);
    BaseAPIEx* a = nullptr;
    BaseAPIEx* b = nullptr;
    ASSERT_EQ(COSRet::OK, core.getBaseAPI(&a));
    ASSERT_EQ(COSRet::OK, core.getBaseAPI(&b));
    std::unique_ptr<BaseAPIEx> transport(a);
    EXPECT_EQ(a, b);
}

}  // namespace
