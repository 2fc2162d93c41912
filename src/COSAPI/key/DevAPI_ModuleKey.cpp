/*
 * Reads a fingerprint module's information through query, sending one empty command per field
 * asked for. The fields come in the order firmware version, serial number, version string, and a
 * failing step returns at once.
 */
#include "DevAPI_ModuleKey.h"

#include <cstring>

#include "CmdSet_UKeyEx.h"

namespace {
constexpr size_t VERSION_ANSWER_MIN = 4;
constexpr size_t SERIAL_ANSWER_MAX = 32;
constexpr size_t SERIAL_BYTES = 8;
constexpr size_t VERSION_STRING_MAX = 127;  // and its zero
}  // namespace

DevAPI_ModuleKey::DevAPI_ModuleKey(BaseAPIEx_HIDKey* transport) : KeyDevice(transport) {}
DevAPI_ModuleKey::~DevAPI_ModuleKey() = default;

COSRet DevAPI_ModuleKey::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = SUPPORTED_DEVINFO;
    return COSRet::OK;
}

COSRet DevAPI_ModuleKey::query(void* devHandle, void* devCtx, uint8_t cla, uint8_t ins, CmdSet_APDU& in) {
    CmdSet_UKeyEx out;
    COSRet r = out.compose(cla, ins, 0x00, 0x00, size_t{0});
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDKey framing;
    return exchange(devHandle, devCtx, &framing, out, in);
}

COSRet DevAPI_ModuleKey::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    COSRet r = COSRet::OK;
    if ((mask & COSAPI_DEVINFO_FIRMWAREVERSION) != 0) {
        CmdSet_UKeyEx in;
        if ((r = query(devHandle, devCtx, 0x80, 0x3A, in)) != COSRet::OK) return r;
        if (in.inLen < VERSION_ANSWER_MIN) return COSRet::RECEIVE_DATA_INVALID;
        // The first four answer bytes are copied raw, so their order in firmwareVersion follows
        // the host's byte order.
        std::memcpy(&info->firmwareVersion, in.inData.get(), sizeof info->firmwareVersion);
    }
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) != 0) {
        CmdSet_UKeyEx in;
        if ((r = query(devHandle, devCtx, 0x80, 0x39, in)) != COSRet::OK) return r;
        // Answers of up to 32 bytes are accepted, but only the first 8 are used.
        if (in.inLen > SERIAL_ANSWER_MAX) return COSRet::RECEIVE_DATA_INVALID;
        // A shorter answer leaves zeros after its bytes, never bytes from
        // beyond the reply.
        uint8_t serial[SERIAL_BYTES] = {};
        std::memcpy(serial, in.inData.get(), in.inLen < SERIAL_BYTES ? in.inLen : SERIAL_BYTES);
        // Only 8 bytes of pbSerialNumber are written; a 5-byte answer, for example, gives 5 bytes
        // and then 3 zeros.
        std::memcpy(info->pbSerialNumber, serial, SERIAL_BYTES);
    }
    if ((mask & COSAPI_DEVINFO_VERSIONSTRING) != 0) {
        CmdSet_UKeyEx in;
        if ((r = query(devHandle, devCtx, 0xFE, 0x77, in)) != COSRet::OK) return r;
        // At most 127 bytes, so the terminator lands at index 127 at the furthest; an empty answer
        // yields an empty string.
        if (in.inLen > VERSION_STRING_MAX) return COSRet::RECEIVE_DATA_INVALID;
        if (in.inLen != 0) std::memcpy(info->versionString, in.inData.get(), in.inLen);
        info->versionString[in.inLen] = '\0';
    }
    return COSRet::OK;
}
