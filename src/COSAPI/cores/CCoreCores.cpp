/*
 * Implements the two CCore cores. The TF-card core creates a BaseAPIEx_CCore and builds device,
 * PIN and bank-key objects on it. The block-disk core creates a BaseAPIEx_CCoreCryptStore and
 * builds device and disk objects on it. Each getter goes through makeAPI, so all objects of one
 * core share that core's single cached transport.
 */
#include "CCoreCores.h"

#include "AuthAPI_CCoreTF.h"
#include "BaseAPIEx_CCore.h"
#include "BaseAPIEx_CCoreCryptStore.h"
#include "DevAPI_CCoreBlockDisk.h"
#include "DevAPI_CCoreTF.h"
#include "DiskAPI_CCoreBlockDisk.h"
#include "PNVBAPI_CCoreTF.h"

CCoreTFCore::~CCoreTFCore() = default;

// The type created here must match the makeAPI template argument in this core's getters, because
// makeAPI static_casts the cached base pointer to that type without a check.
COSRet CCoreTFCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_CCore;
    return COSRet::OK;
}

COSRet CCoreTFCore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_CCore>(out, [](BaseAPIEx_CCore* t) { return new DevAPI_CCoreTF(t); });
}

COSRet CCoreTFCore::getAuthAPI(AuthAPI** out) {
    return makeAPI<BaseAPIEx_CCore>(out, [](BaseAPIEx_CCore* t) { return new AuthAPI_CCoreTF(t); });
}

COSRet CCoreTFCore::getPNVBAPI(PNVBAPI** out) {
    return makeAPI<BaseAPIEx_CCore>(out, [](BaseAPIEx_CCore* t) { return new PNVBAPI_CCoreTF(t); });
}

CCoreBlockDiskCore::~CCoreBlockDiskCore() = default;

// A different transport from the TF core's, so this core's getters cast to
// BaseAPIEx_CCoreCryptStore instead.
COSRet CCoreBlockDiskCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_CCoreCryptStore;
    return COSRet::OK;
}

COSRet CCoreBlockDiskCore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_CCoreCryptStore>(out,
                                              [](BaseAPIEx_CCoreCryptStore* t) { return new DevAPI_CCoreBlockDisk(t); });
}

COSRet CCoreBlockDiskCore::getDiskAPI(DiskAPI** out) {
    return makeAPI<BaseAPIEx_CCoreCryptStore>(
        out, [](BaseAPIEx_CCoreCryptStore* t) { return new DiskAPI_CCoreBlockDisk(t); });
}
