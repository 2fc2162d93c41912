/*
 * Sends the printer configuration text as one module command over the shared Bluetooth transport,
 * then maps the reply packet's status byte to the result.
 */
#include "PrinterAPI_BluetoothPrinter.h"

#include <cstring>
#include <new>

#include "BaseAPIEx_Bluetooth.h"
#include "CmdSet_SModule.h"

PrinterAPI_BluetoothPrinter::PrinterAPI_BluetoothPrinter(BaseAPIEx_Bluetooth* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_SModule) {}

PrinterAPI_BluetoothPrinter::~PrinterAPI_BluetoothPrinter() = default;

COSRet PrinterAPI_BluetoothPrinter::setPrinterConfig(void* devHandle, void* devCtx, const char* config) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (config == nullptr) return COSRet::ARGUMENTBAD;
    const size_t n = std::strlen(config);
    CmdSet_SModule out;
    CmdSet_SModule in;
    // An empty string passes a null pointer with length 0, so the command carries no data bytes.
    // The terminating zero is never sent.
    COSRet r = out.compose(CMD_SET_CONFIG, n != 0 ? reinterpret_cast<const uint8_t*>(config) : nullptr, n);
    if (r != COSRet::OK) return r;
    // The reply buffer is reset before the send so that only this exchange fills it.
    if ((r = in.resetInData()) != COSRet::OK) return r;
    ProtocalParam_Bluetooth framing;
    r = m_transport->sendCommand(devHandle, devCtx, m_transport->activeCryptParam, nullptr, &framing, &out, &in);
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(in.status);
}
