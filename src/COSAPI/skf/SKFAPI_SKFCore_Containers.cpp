// Containers of an open application and the certificates they hold.
//
// A container is named by 1 to 64 bytes, sent as given, and once created or
// opened by the 16-bit handle the key answers. A certificate travels whole
// in one command, behind its 32-bit length: the 9 bytes of handles, kind
// and length leave room for 65,526 certificate bytes in the data field.
#include <cstring>

#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_CREATE_CONTAINER = 0x40;
constexpr uint8_t INS_OPEN_CONTAINER = 0x42;
constexpr uint8_t INS_CLOSE_CONTAINER = 0x44;
constexpr uint8_t INS_ENUM_CONTAINER = 0x46;
constexpr uint8_t INS_DELETE_CONTAINER = 0x48;
constexpr uint8_t INS_GET_CONTAINER_INFO = 0x4A;
constexpr uint8_t INS_IMPORT_CERTIFICATE = 0x4C;
constexpr uint8_t INS_EXPORT_CERTIFICATE = 0x4E;

constexpr size_t NAME_MAX = 64;
constexpr size_t HANDLE_SIZE = 2;
constexpr size_t CONTAINER_INFO_SIZE = 11;

bool nameValid(const uint8_t* name, size_t length) { return name != nullptr && length >= 1 && length <= NAME_MAX; }

}  // namespace

COSRet SKFAPI_SKFCore::containerByName(void* dev, void* ctx, uint8_t ins, uint16_t appId, const uint8_t* name,
                                       size_t length, uint16_t* containerId) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!nameValid(name, length) || containerId == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).bytes(name, length);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(ins), HANDLE_SIZE), data, &reply);
    if (r != COSRet::OK) return r;
    // Bytes beyond the handle are the key's own; the handle is all we take.
    if (reply.size() < HANDLE_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    *containerId = be16(reply.data());
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::createContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                       uint16_t* containerId) {
    return containerByName(dev, ctx, INS_CREATE_CONTAINER, appId, name, length, containerId);
}

COSRet SKFAPI_SKFCore::openContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                     uint16_t* containerId) {
    return containerByName(dev, ctx, INS_OPEN_CONTAINER, appId, name, length, containerId);
}

COSRet SKFAPI_SKFCore::closeContainer(void* dev, void* ctx, uint16_t appId, uint16_t containerId) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    SKFDataField data;
    data.u16(appId).u16(containerId);
    return transmit(dev, ctx, *framing, header(INS_CLOSE_CONTAINER), data, nullptr);
}

COSRet SKFAPI_SKFCore::enumContainer(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (length == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId);
    Reply reply;
    r = transmit(dev, ctx, *framing, header(INS_ENUM_CONTAINER), data, &reply);
    if (r != COSRet::OK) return r;
    // Unlike the lists of applications and files, an application without
    // containers is no list at all.
    if (reply.size() == 0) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(reply.data(), reply.size(), names, length);
}

COSRet SKFAPI_SKFCore::deleteContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!nameValid(name, length)) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).bytes(name, length);
    return transmit(dev, ctx, *framing, header(INS_DELETE_CONTAINER), data, nullptr);
}

COSRet SKFAPI_SKFCore::getContainerInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                        _COSAPI_SKF_ContainerInfo* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!nameValid(name, length) || info == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).bytes(name, length);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GET_CONTAINER_INFO), CONTAINER_INFO_SIZE), data, &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() < CONTAINER_INFO_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* p = reply.data();
    info->Byte1 = p[0];
    info->Value1 = be32(p + 1);
    info->Value2 = be32(p + 5);
    info->Byte2 = p[9];
    info->Byte3 = p[10];
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::importCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                                         const uint8_t* cert, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (cert == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u8(certKind).u32(length).bytes(cert, length);
    return transmit(dev, ctx, *framing, header(INS_IMPORT_CERTIFICATE), data, nullptr);
}

COSRet SKFAPI_SKFCore::exportCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                                         uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_EXPORT_CERTIFICATE, certKind), 0), data, &reply);
    if (r != COSRet::OK) return r;
    // The certificate is what its length prefix says, and all of it must
    // have arrived: a prefix beyond the reply names bytes the key never sent.
    SKFReplyReader in = reply.reader();
    uint32_t certLen = 0;
    const uint8_t* certBytes = nullptr;
    if (!in.u32(&certLen) || !in.take(certLen, &certBytes)) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(certBytes, certLen, out, outLen);
}
