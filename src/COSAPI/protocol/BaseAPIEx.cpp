/*
 * Base transport defaults: no lock of its own, and context copies where a NULL source yields zeros
 * and a NULL destination yields ARGUMENTBAD.
 */
#include "BaseAPIEx.h"

COSRet BaseAPIEx::initCommunicateMutex(const uint8_t* devName, size_t len) {
    (void)devName;
    (void)len;
    return COSRet::OK;
}

COSRet BaseAPIEx::init_devctx(const _cosDeviceContext* src, _deviceContext* dst) {
    if (dst == nullptr) return COSRet::ARGUMENTBAD;
    *dst = src != nullptr ? static_cast<const _deviceContext&>(*src) : _deviceContext{};
    return COSRet::OK;
}

COSRet BaseAPIEx::init_cosctx(const _cosDeviceContext* src, _cosDeviceContext* dst) {
    if (dst == nullptr) return COSRet::ARGUMENTBAD;
    *dst = src != nullptr ? *src : _cosDeviceContext{};
    return COSRet::OK;
}
