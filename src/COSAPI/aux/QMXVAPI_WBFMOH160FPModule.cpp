#include "QMXVAPI_WBFMOH160FPModule.h"

QMXVAPI_WBFMOH160FPModule::QMXVAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

QMXVAPI_WBFMOH160FPModule::~QMXVAPI_WBFMOH160FPModule() = default;

COSRet QMXVAPI_WBFMOH160FPModule::setSelfData(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet QMXVAPI_WBFMOH160FPModule::setTemplate(void*, void*, const _COSAPI_FPRecord*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::getTemplate(void*, void*, const _COSAPI_FPRecord*, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::setHash(void*, void*, const _COSAPI_FPRecord*, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::getHash(void*, void*, const _COSAPI_FPRecord*, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::setFingerName(void*, void*, const _COSAPI_FPRecord*, const char*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::getFingerName(void*, void*, const _COSAPI_FPRecord*, char*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::sendFidoCommand(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet QMXVAPI_WBFMOH160FPModule::setMultiFingerFlag(void*, void*, uint8_t) { return COSRet::NOT_SUPPORTED; }

COSRet QMXVAPI_WBFMOH160FPModule::getMultiFingerFlag(void*, void*, uint8_t*) { return COSRet::NOT_SUPPORTED; }
