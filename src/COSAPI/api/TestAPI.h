#pragma once
// Self-tests and test-device operations of a connection. Every operation
// takes the DeviceIo handle and the caller's device context first; all
// answer NOT_SUPPORTED here.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class TestAPI {
public:
    TestAPI() = default;
    virtual ~TestAPI();
    TestAPI(const TestAPI&) = delete;
    TestAPI& operator=(const TestAPI&) = delete;

    virtual COSRet testSM4(void* devHandle, void* devCtx, uint8_t mode);
    virtual COSRet testSM2(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength);
    virtual COSRet checkDeviceValid(void* devHandle, void* devCtx);
    virtual COSRet writeIndexFile(void* devHandle, void* devCtx, uint8_t type, uint16_t index, uint8_t* data);
    virtual COSRet getQuantumKeyUsage(void* devHandle, void* devCtx, uint8_t type, uint32_t* usage);
};
