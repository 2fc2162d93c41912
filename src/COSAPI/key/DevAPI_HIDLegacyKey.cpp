/*
 * Serves the legacy HID key with legacy framing. One serial-number query turns the eight answer
 * bytes at offset 9 into hexadecimal text, and raw commands pass through.
 */
#include "DevAPI_HIDLegacyKey.h"

#include "COSCommon.h"
#include "CmdSet_UKey.h"
#include "CommString.h"

namespace {
constexpr size_t SERIAL_ANSWER_MIN = 17;
constexpr size_t SERIAL_AT = 9;
constexpr size_t SERIAL_BYTES = 8;
constexpr size_t SERIAL_LE = 0x19;
}  // namespace

DevAPI_HIDLegacyKey::DevAPI_HIDLegacyKey(BaseAPIEx_HIDKey* transport) : KeyDevice(transport) {}
DevAPI_HIDLegacyKey::~DevAPI_HIDLegacyKey() = default;

COSRet DevAPI_HIDLegacyKey::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_DEVINFO;
    return COSRet::OK;
}

COSRet DevAPI_HIDLegacyKey::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) == 0) return COSRet::OK;
    CmdSet_UKey out;
    CmdSet_UKey in;
    COSRet r = out.compose(0x80, 0x30, 0x00, 0x00, SERIAL_LE);
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDLegacyKey framing;
    if ((r = exchange(devHandle, devCtx, &framing, out, in)) != COSRet::OK) return r;
    // A short answer maps to UNKOWN here, not to RECEIVE_DATA_INVALID.
    if (in.inLen < SERIAL_ANSWER_MIN) return COSRet::UNKOWN;
    // Sixteen upper-case digits and their zero.
    size_t capacity = sizeof info->pbSerialNumber;
    // capacity passes the field's size to the conversion, and its result code becomes the
    // method's; answer bytes 0A FF, for example, start the text 0AFF.
    const CommRet c = CommUtil_Hex2String(in.inData.get() + SERIAL_AT, SERIAL_BYTES,
                                          reinterpret_cast<char*>(info->pbSerialNumber), &capacity, 1);
    return COSCommon_CommUtilRetConvert(c);
}

COSRet DevAPI_HIDLegacyKey::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const COSRet r = passThrough(devHandle, devCtx, &ap);
    va_end(ap);
    return r;
}
