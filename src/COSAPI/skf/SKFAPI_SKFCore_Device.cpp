// The key as a whole and the PIN state of an application: label, device
// information, PIN information and the security state.
#include <cstring>

#include "SKFAPI_SKFCore.h"

namespace {

// Each call sends one command to the key and maps its result to a COSRet. A fresh framing is made,
// guards() must pass and the arguments are checked before the header is transmitted, with its data
// and any expected reply length. setLabel and clearSecureState expect no reply data, while
// getDevInfo and getPinInfo copy the reply's bytes straight into the caller's record. Applications
// are named by a 16-bit id that putBe16 writes big-endian into the data field.
constexpr uint8_t INS_SET_LABEL = 0x02;
constexpr uint8_t INS_GET_DEV_INFO = 0x04;
constexpr uint8_t INS_GET_PIN_INFO = 0x14;
constexpr uint8_t INS_CLEAR_SECURE_STATE = 0x1C;

constexpr size_t LABEL_MAX = 32;

}  // namespace

COSRet SKFAPI_SKFCore::setLabel(void* dev, void* ctx, const uint8_t* label, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (label == nullptr) return COSRet::ARGUMENTBAD;
    // A label of up to 32 bytes is sent as given, and 33 or more is refused before anything is
    // sent.
    if (length > LABEL_MAX) return COSRet::DATA_LEN_ERROR;
    return transmit(dev, ctx, *framing, withData(header(INS_SET_LABEL), label, length), nullptr);
}

COSRet SKFAPI_SKFCore::getDevInfo(void* dev, void* ctx, _COSAPI_SKF_DevInfo* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    // Le 0 leaves the reply's length to the key, and any bytes beyond the record are ignored.
    r = transmit(dev, ctx, *framing, withLe(header(INS_GET_DEV_INFO), 0), &reply);
    if (r != COSRet::OK) return r;
    // The record is the reply's bytes, each field in the key's byte order. A
    // shorter reply would leave fields that came from no reply.
    if (reply.size() < sizeof *info) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(info, reply.data(), sizeof *info);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::getPinInfo(void* dev, void* ctx, uint8_t pinType, uint16_t appId,
                                  _COSAPI_SKF_PinInfo* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    r = checkPinType(pinType);
    if (r != COSRet::OK) return r;
    uint8_t data[2];
    putBe16(data, appId);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(withData(header(INS_GET_PIN_INFO, 0, pinType), data, sizeof data),
                                            sizeof *info),
                 &reply);
    if (r != COSRet::OK) return r;
    // Here the reply must match the record exactly, which is also the Le asked for above.
    if (reply.size() != sizeof *info) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(info, reply.data(), sizeof *info);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::clearSecureState(void* dev, void* ctx, uint16_t appId) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    uint8_t data[2];
    putBe16(data, appId);
    return transmit(dev, ctx, *framing, withData(header(INS_CLEAR_SECURE_STATE), data, sizeof data), nullptr);
}
