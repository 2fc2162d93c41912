#pragma once
// What the core tables of the factory's tests share: the instance the
// factory builds for a COS type, and whether an object is of exactly one
// class.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "COSFactory.h"
#include "COSInstance.h"

namespace coretest {

inline std::unique_ptr<COSInstance> build(_COSAPI_COSTYPE cosType) {
    COSInstance* instance = nullptr;
    EXPECT_EQ(COSFactory::getCOSInstance(nullptr, cosType, &instance), COSRet::OK) << cosType;
    return std::unique_ptr<COSInstance>(instance);
}

// The object is there and of class T itself, not of a class derived from it.
template <typename T, typename U>
bool is(U* object) {
    return object != nullptr && typeid(*object) == typeid(T);
}

}  // namespace coretest
