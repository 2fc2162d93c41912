/*
 * Implements the Bluetooth keyboard and printer cores. Both create the same kind of Bluetooth
 * transport. Each API getter goes through makeAPI, which fetches that core's cached transport,
 * creating it on first use, and builds the requested object on it, so all objects of one core
 * share one transport.
 */
#include "BluetoothCores.h"

#include "BaseAPIEx_Bluetooth.h"
#include "DevAPI_BluetoothKeyboard.h"
#include "DevAPI_BluetoothPrinter.h"
#include "PrinterAPI_BluetoothPrinter.h"

namespace {

// Shared by both cores' getUserBaseAPI. Each call allocates a new transport; caching is left to
// getBaseAPI.
COSRet newTransport(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_Bluetooth;
    return COSRet::OK;
}

}  // namespace

BluetoothKeyboardCore::~BluetoothKeyboardCore() = default;

COSRet BluetoothKeyboardCore::getUserBaseAPI(BaseAPIEx** out) { return newTransport(out); }

COSRet BluetoothKeyboardCore::getDevAPI(DevAPI** out) {
    // The keyboard core overrides only this object getter; the printer core below adds a printer
    // object.
    return makeAPI<BaseAPIEx_Bluetooth>(out, [](BaseAPIEx_Bluetooth* t) { return new DevAPI_BluetoothKeyboard(t); });
}

BluetoothPrinterCore::~BluetoothPrinterCore() = default;

COSRet BluetoothPrinterCore::getUserBaseAPI(BaseAPIEx** out) { return newTransport(out); }

COSRet BluetoothPrinterCore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_Bluetooth>(out, [](BaseAPIEx_Bluetooth* t) { return new DevAPI_BluetoothPrinter(t); });
}

COSRet BluetoothPrinterCore::getPrinterAPI(PrinterAPI** out) {
    return makeAPI<BaseAPIEx_Bluetooth>(out,
                                        [](BaseAPIEx_Bluetooth* t) { return new PrinterAPI_BluetoothPrinter(t); });
}
