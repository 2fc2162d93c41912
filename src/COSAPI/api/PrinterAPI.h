#pragma once
// Printer configuration of a connection. Both operations take the DeviceIo
// handle and the caller's device context first and answer NOT_SUPPORTED
// here.
#include <cstddef>

#include "COSReturnCode.h"

class PrinterAPI {
public:
    PrinterAPI() = default;
    virtual ~PrinterAPI();
    PrinterAPI(const PrinterAPI&) = delete;
    PrinterAPI& operator=(const PrinterAPI&) = delete;

    virtual COSRet setPrinterConfig(void* devHandle, void* devCtx, const char* config);
    virtual COSRet getPrinterConfig(void* devHandle, void* devCtx, char* config, size_t capacity);
};
