#include "CCIDFPLoaderCore.h"

#include "BaseAPIEx_CCIDKey.h"

CCIDFPLoaderCore::~CCIDFPLoaderCore() = default;

COSRet CCIDFPLoaderCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_CCIDKey;
    return COSRet::OK;
}
