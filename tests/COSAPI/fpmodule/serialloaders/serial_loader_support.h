#pragma once
// A device side on a pseudo-terminal and the host's facade connection to it
// under a chosen COS type; the progress a loader reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "COSAPI.h"
#include "COSInstance.h"
#include "SerialDevice.h"
#include "SerialLoaderDevices.h"
#include "framing_test_support.h"

namespace loaderline {

using framingtest::Bytes;
using framingtest::hex;

class Line {
public:
    Line(std::shared_ptr<serialemu::SerialDeviceModel> model, uint64_t timeoutMs = 2000)
        : device(pty.master(), std::move(model)) {
        ctx.serial = {115200, 0, 3, 0, 0};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
    }
    ~Line() { disconnect(); }

    // Opens the line as the COS type; the result of the connect.
    COSRet connect(_COSAPI_COSTYPE cosType) {
        disconnect();
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        return COSAPI_Connect(&element, &ctx, &handle);
    }
    void disconnect() {
        if (handle != nullptr) COSAPI_DisConnect(handle, nullptr);
        handle = nullptr;
    }
    DevAPI* dev() const { return handle->cosInstance->devAPI(); }

    serialemu::PtyPair pty;
    serialemu::SerialDevice device;
    _cosDeviceContext ctx{};
    _COSAPIContext* handle = nullptr;
};

// Records every percentage a loader reports.
struct Progress {
    std::vector<size_t> values;
    static void hear(void* argument, size_t percent) { static_cast<Progress*>(argument)->values.push_back(percent); }
};

// n bytes that differ from block to block.
inline Bytes patterned(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed + i / 4096);
    return b;
}

}  // namespace loaderline
