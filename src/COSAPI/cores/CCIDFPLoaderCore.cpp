/*
 * Implements the CCID fingerprint-loader core, which creates a CCID transport and builds only the
 * loader's device object on it.
 */
#include "CCIDFPLoaderCore.h"

#include "BaseAPIEx_CCIDKey.h"
#include "DevAPI_CCIDFPLoader.h"

CCIDFPLoaderCore::~CCIDFPLoaderCore() = default;

COSRet CCIDFPLoaderCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_CCIDKey;
    return COSRet::OK;
}

COSRet CCIDFPLoaderCore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_CCIDKey>(out, [](BaseAPIEx_CCIDKey* t) { return new DevAPI_CCIDFPLoader(t); });
}
