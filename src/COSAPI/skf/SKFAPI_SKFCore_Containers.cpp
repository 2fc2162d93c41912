// Containers and certificates.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::createContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                       uint16_t* containerId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::openContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                     uint16_t* containerId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::closeContainer(void* dev, void* ctx, uint16_t appId, uint16_t containerId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::enumContainer(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::deleteContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::getContainerInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                        _COSAPI_SKF_ContainerInfo* info) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::importCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                                         const uint8_t* cert, size_t length) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::exportCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                                         uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}
