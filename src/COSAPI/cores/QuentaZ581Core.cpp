/*
 * Gives the key's connection a new SAFE-frame transport and builds the device and test objects on
 * the transport makeAPI hands each lambda; neither object is given the COS type.
 */
#include "QuentaZ581Core.h"

#include "BaseAPIEx_Z581Quenta.h"
#include "DevAPI_Z581Quenta.h"
#include "TestAPI_Z581Quenta.h"

QuentaZ581Core::~QuentaZ581Core() = default;

COSRet QuentaZ581Core::getUserBaseAPI(BaseAPIEx** out) {
    // A null out returns ARGUMENTBAD with nothing allocated.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_Z581Quenta;
    return COSRet::OK;
}

COSRet QuentaZ581Core::getDevAPI(DevAPI** out) {
    return makeAPI<BaseAPIEx_Z581Quenta>(out, [](BaseAPIEx_Z581Quenta* t) { return new DevAPI_Z581Quenta(t); });
}

COSRet QuentaZ581Core::getTestAPI(TestAPI** out) {
    return makeAPI<BaseAPIEx_Z581Quenta>(out, [](BaseAPIEx_Z581Quenta* t) { return new TestAPI_Z581Quenta(t); });
}
