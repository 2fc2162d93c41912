// The life cycle of applications: create, list, delete, open and close.
#include <openssl/crypto.h>

#include <cstring>

#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_CREATE_APPLICATION = 0x20;
constexpr uint8_t INS_ENUM_APPLICATION = 0x22;
constexpr uint8_t INS_DELETE_APPLICATION = 0x24;
constexpr uint8_t INS_OPEN_APPLICATION = 0x26;
constexpr uint8_t INS_CLOSE_APPLICATION = 0x28;

// 80 bytes is the sum of the fields packed below: 32 name, 16 admin PIN, 4 retry count, 16 user
// PIN, 4 retry count, 4 rights, 1, 1 and 2.
constexpr size_t APP_RECORD_SIZE = 80;
// 10 bytes is 4 for Value, 1 each for Byte1 and Byte2, and 2 each for Word1 and Word2.
constexpr size_t OPEN_INFO_SIZE = 10;

}  // namespace

// The guards run before the argument check, so a failed guard wins over a null info.
COSRet SKFAPI_SKFCore::createApplication(void* dev, void* ctx, const Struct_cosAPPLICATIONINFO* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (info == nullptr) return COSRet::ARGUMENTBAD;

    // The record on the wire: byte fields as given, integers big-endian. It
    // carries both PINs as the key takes them at creation.
    uint8_t data[APP_RECORD_SIZE];
    // The name always fills exactly 32 bytes, whatever its terminator; the PINs likewise take 16
    // bytes each.
    std::memcpy(data, info->AppName, 32);
    std::memcpy(data + 32, info->AdminPin, 16);
    putBe32(data + 48, info->AdminPinRetryCount);
    std::memcpy(data + 52, info->UserPin, 16);
    putBe32(data + 68, info->UserPinRetryCount);
    putBe32(data + 72, info->CreateFileRights);
    data[76] = info->Byte1;
    data[77] = info->Byte2;
    putBe16(data + 78, info->Word1);
    r = transmit(dev, ctx, *framing, withData(header(INS_CREATE_APPLICATION), data, sizeof data), nullptr);
    // The record is wiped whether or not the transmit succeeded, since it still holds both PINs.
    OPENSSL_cleanse(data, sizeof data);
    return r;
}

COSRet SKFAPI_SKFCore::enumApplication(void* dev, void* ctx, uint8_t* names, size_t* length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // Only length is required here; names goes to deliverList as given.
    if (length == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    // An Le of 0 asks for no fixed size, since the list length is not known in advance.
    r = transmit(dev, ctx, *framing, withLe(header(INS_ENUM_APPLICATION), 0), &reply);
    if (r != COSRet::OK) return r;
    return deliverList(reply, names, length);
}

COSRet SKFAPI_SKFCore::deleteApplication(void* dev, void* ctx, const uint8_t* name, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // Unlike opening, deleting refuses an empty name.
    if (name == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    return transmit(dev, ctx, *framing, withData(header(INS_DELETE_APPLICATION), name, length), nullptr);
}

COSRet SKFAPI_SKFCore::openApplication(void* dev, void* ctx, const uint8_t* name, size_t length,
                                       _COSAPI_SKF_AppOpenInfo* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // An empty name goes as an empty data field; a missing one is refused.
    if (info == nullptr || name == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(withData(header(INS_OPEN_APPLICATION), name, length), OPEN_INFO_SIZE),
                 &reply);
    if (r != COSRet::OK) return r;
    // The reply must be exactly 10 bytes; a longer or shorter one is rejected as a whole.
    if (reply.size() != OPEN_INFO_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* p = reply.data();
    // Bytes 0 to 3 give Value, 4 and 5 the two bytes, 6 and 7 Word1, 8 and 9 Word2.
    info->Value = be32(p);
    info->Byte1 = p[4];
    info->Byte2 = p[5];
    info->Word1 = be16(p + 6);
    info->Word2 = be16(p + 8);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::closeApplication(void* dev, void* ctx, uint16_t appId) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    uint8_t data[2];
    // The handle goes big-endian, so 0x0102 is sent as 01 02.
    putBe16(data, appId);
    return transmit(dev, ctx, *framing, withData(header(INS_CLOSE_APPLICATION), data, sizeof data), nullptr);
}
