#pragma once
// An emulated fingerprint module of a serial family on a pseudo-terminal and
// the host's facade connection to it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "COSAPI.h"
#include "FpModule.h"
#include "FpModuleSerialLine.h"
#include "SerialDevice.h"
#include "fpmodule/emulated_module_support.h"

namespace serialmod {

// An emulated module of the given COS type on a line, and the host's
// facade connection to it.
class EmulatedLine : public moduletest::EmulatedConnection {
public:
    explicit EmulatedLine(int cosType, fpemu::FpModuleConfig config = {}) {
        config.cosType = cosType;
        module = std::make_shared<fpemu::FpModule>(config);
        line = std::make_unique<fpemu::FpModuleSerialLine>(pty.master(), module);
        ctx.serial = {115200, 0, 3, 0, 0};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        result = COSAPI_Connect(&element, &ctx, &handle);
    }
    ~EmulatedLine() {
        if (handle != nullptr) COSAPI_DisConnect(handle, nullptr);
    }

    serialemu::PtyPair pty;
    std::shared_ptr<fpemu::FpModule> module;
    std::unique_ptr<fpemu::FpModuleSerialLine> line;
};

}  // namespace serialmod
