// The cores of the mass-storage fingerprint module: what the factory builds
// for its two COS types.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "BaseAPIEx_BrennModule.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_BrennModule.h"
#include "FPAPI_BrennModule.h"
#include "TestAPI_BrennModule.h"

namespace {

// True only for a non-null object whose dynamic type is exactly T; an object of a class derived
// from T gives false, so each check below pins the precise class the factory made.
template <typename T, typename U>
bool is(U* object) {
    return object != nullptr && typeid(*object) == typeid(T);
}

TEST(MassStorageCores, EachCOSTypeGetsItsObjects) {
    for (const _COSAPI_COSTYPE cosType : {33, 46}) {
        SCOPED_TRACE(cosType);
        COSInstance* raw = nullptr;
        ASSERT_EQ(COSFactory::getCOSInstance(nullptr, cosType, &raw), COSRet::OK);
        const std::unique_ptr<COSInstance> instance(raw);
        // A transport of any other class gives null here, and the ASSERT ends this COS type's
        // checks before the casts below rely on it.
        auto* base = dynamic_cast<BaseAPIEx_BrennModule*>(instance->baseAPI());
        ASSERT_NE(base, nullptr);
        // Type 33 is the full module with fingerprint and self-test objects; 46 is expected to
        // have only the plain device object and neither of the others.
        const bool full = cosType == 33;
        EXPECT_EQ(is<DevAPI_BrennModule>(instance->devAPI()), full);
        EXPECT_EQ(is<DevAPI_BrennModulePure>(instance->devAPI()), !full);
        EXPECT_EQ(is<FPAPI_BrennModule>(instance->fpAPI()), full);
        EXPECT_EQ(is<TestAPI_BrennModule>(instance->testAPI()), full);
        EXPECT_EQ(instance->skfAPI(), nullptr);
        // Every object runs on the instance's one transport.
        EXPECT_EQ(static_cast<DevAPI_BrennModulePure*>(instance->devAPI())->transport(), base);
        if (full) {
            EXPECT_EQ(static_cast<DevAPI_BrennModule*>(instance->devAPI())->cosType(), cosType);
            EXPECT_EQ(static_cast<FPAPI_BrennModule*>(instance->fpAPI())->transport(), base);
            EXPECT_EQ(static_cast<TestAPI_BrennModule*>(instance->testAPI())->transport(), base);
        }
    }
}

}  // namespace
