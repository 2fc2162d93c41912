#pragma once
// The configuration of the Bluetooth printer: its configuration text goes
// out as one module command (0x50) and the module packet of the reply says
// whether the printer took it. Reading the configuration back is not
// offered.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "PrinterAPI.h"
#include "RecvParser_SModule.h"

class BaseAPIEx_Bluetooth;

class PrinterAPI_BluetoothPrinter : public PrinterAPI {
public:
    static constexpr uint8_t CMD_SET_CONFIG = 0x50;

    // The transport is shared with the connection's other objects, never owned.
    explicit PrinterAPI_BluetoothPrinter(BaseAPIEx_Bluetooth* transport);
    ~PrinterAPI_BluetoothPrinter() override;

    // The text without its terminating zero.
    COSRet setPrinterConfig(void* devHandle, void* devCtx, const char* config) override;

    BaseAPIEx_Bluetooth* transport() const { return m_transport; }

private:
    BaseAPIEx_Bluetooth* m_transport;
    std::unique_ptr<RecvParser_SModule> m_parser;
};
