#include "QMXVAPI_HIDMOCFPModule.h"

QMXVAPI_HIDMOCFPModule::QMXVAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport) : m_transport(transport) {}

QMXVAPI_HIDMOCFPModule::~QMXVAPI_HIDMOCFPModule() = default;

COSRet QMXVAPI_HIDMOCFPModule::setSelfData(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet QMXVAPI_HIDMOCFPModule::setTemplate(void*, void*, const _COSAPI_FPRecord*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::getTemplate(void*, void*, const _COSAPI_FPRecord*, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::setHash(void*, void*, const _COSAPI_FPRecord*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::getHash(void*, void*, const _COSAPI_FPRecord*, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::setFingerName(void*, void*, const _COSAPI_FPRecord*, const char*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::getFingerName(void*, void*, const _COSAPI_FPRecord*, char*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::sendFidoCommand(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_HIDMOCFPModule::setMultiFingerFlag(void*, void*, uint8_t) { return COSRet::NOT_SUPPORTED; }

COSRet QMXVAPI_HIDMOCFPModule::getMultiFingerFlag(void*, void*, uint8_t*) { return COSRet::NOT_SUPPORTED; }
