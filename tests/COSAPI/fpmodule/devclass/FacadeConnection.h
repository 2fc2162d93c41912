#pragma once
// Facade helpers of the device-class tests: a connection that is closed when
// it goes, and the elements an enumeration lists.
#include <string>
#include <vector>

#include "COSAPI.h"

namespace devclass {

// A facade connection that is closed when it goes.
class Connection {
public:
    Connection() = default;
    Connection(const _COSAPI_ENUM_ELEMENT& element, const _cosDeviceContext* ctx = nullptr) {
        result = COSAPI_Connect(&element, ctx, &handle);
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    COSRet close() {
        if (handle == nullptr) return COSRet::OK;
        const COSRet r = COSAPI_DisConnect(handle, nullptr);
        handle = nullptr;
        return r;
    }
    operator _COSAPIContext*() const { return handle; }

    _COSAPIContext* handle = nullptr;
    COSRet result = COSRet::UNKOWN;
};

// The elements an enumeration lists under `cosType`, of the device at `path`
// (any device when path is empty).
inline std::vector<_COSAPI_ENUM_ELEMENT> listed(_COSAPI_COSTYPE cosType, const std::string& path = {}) {
    std::vector<_COSAPI_ENUM_ELEMENT> out;
    size_t count = 0;
    if (COSAPI_EnumDevice(nullptr, nullptr, &count) != COSRet::OK || count == 0) return out;
    // A device can come or go between the two calls: the second one is never
    // read past the room it was given.
    std::vector<_COSAPI_ENUM_ELEMENT> all(count);
    if (COSAPI_EnumDevice(nullptr, all.data(), &count) != COSRet::OK) return out;
    for (size_t i = 0; i < count && i < all.size(); ++i) {
        if (all[i].cosType == cosType && (path.empty() || path == all[i].devName)) out.push_back(all[i]);
    }
    return out;
}

}  // namespace devclass
