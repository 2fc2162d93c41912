#pragma once
// What the tests of the auxiliary devices share: a facade connection to the
// device at a path under a COS type, as an enumeration would list it.
#include <cstring>
#include <string>

#include "COSAPI.h"

namespace auxtest {

inline COSRet connect(_COSAPI_COSTYPE cosType, const std::string& path, _cosDeviceContext* ctx,
                      _COSAPIContext** handle) {
    _COSAPI_ENUM_ELEMENT element{};
    element.cosType = cosType;
    std::strncpy(element.devName, path.c_str(), sizeof element.devName - 1);
    return COSAPI_Connect(&element, ctx, handle);
}

// The context of the tests: a time-out that a slow machine still meets.
inline _cosDeviceContext patientContext() {
    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 2000;
    return ctx;
}

}  // namespace auxtest
