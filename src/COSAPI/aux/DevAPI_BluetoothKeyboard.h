#pragma once
// The device object of the Bluetooth keyboard.
#include "DevAPI_Bluetooth.h"

class DevAPI_BluetoothKeyboard : public DevAPI_Bluetooth {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_BluetoothKeyboard(BaseAPIEx_Bluetooth* transport) : DevAPI_Bluetooth(transport) {}
    ~DevAPI_BluetoothKeyboard() override = default;
};
