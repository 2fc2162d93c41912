#pragma once
// The cores of the Bluetooth devices: the keyboard (COS type 42, a device
// object) and the printer (COS type 69, device and printer objects), both on
// the Bluetooth transport.
#include "CommonCore.h"

class BluetoothKeyboardCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~BluetoothKeyboardCore() override;

    // A new BaseAPIEx_Bluetooth.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
};

class BluetoothPrinterCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~BluetoothPrinterCore() override;

    // A new BaseAPIEx_Bluetooth.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getPrinterAPI(PrinterAPI** out) override;
};
