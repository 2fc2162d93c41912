#pragma once
// The device object of the Bluetooth printer.
#include "DevAPI_Bluetooth.h"

class DevAPI_BluetoothPrinter : public DevAPI_Bluetooth {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_BluetoothPrinter(BaseAPIEx_Bluetooth* transport) : DevAPI_Bluetooth(transport) {}
    ~DevAPI_BluetoothPrinter() override = default;
};
