/*
 * Implements the plain CCID reader core: it creates a CCID transport and builds the device and
 * reader-slot objects on the one transport that the base caches.
 */
#include "CCIDCommonCore.h"

#include "BaseAPIEx_CCIDKey.h"
#include "DevAPI_CCIDCommon.h"
#include "ReaderAPI_CCIDCommon.h"

CCIDCommonCore::~CCIDCommonCore() = default;

// Reached only through getBaseAPI; a null out is refused before anything is allocated.
COSRet CCIDCommonCore::getUserBaseAPI(BaseAPIEx** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_CCIDKey;
    return COSRet::OK;
}

COSRet CCIDCommonCore::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_CCIDKey>(out, [](BaseAPIEx_CCIDKey* t) { return new DevAPI_CCIDCommon(t); });
}

COSRet CCIDCommonCore::getReaderAPI(ReaderAPI** out) {
    return makeAPI<BaseAPIEx_CCIDKey>(out, [](BaseAPIEx_CCIDKey* t) { return new ReaderAPI_CCIDCommon(t); });
}
