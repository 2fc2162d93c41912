/*
 * Builds the mass-storage module's transport and the objects on it. The pure core makes the
 * transport and the plain device object; the full core inherits the transport and the helper, and
 * adds the fingerprint and self-test objects and a device object given the COS type.
 */
#include "MassBrennK577Core.h"

#include "BaseAPIEx_BrennModule.h"
#include "DevAPI_BrennModule.h"
#include "FPAPI_BrennModule.h"
#include "TestAPI_BrennModule.h"

// The extra arguments are copied into make, captured by reference and passed after the transport
// pointer, so make<DevAPI_BrennModule>(out, cosType()) builds new DevAPI_BrennModule(t,
// cosType()).
template <typename Made, typename Api, typename... Args>
COSRet MassBrennK577PureCore::make(Api** out, Args... args) {
    return makeAPI<BaseAPIEx_BrennModule>(out, [&](BaseAPIEx_BrennModule* t) { return new Made(t, args...); });
}

MassBrennK577PureCore::MassBrennK577PureCore(_COSAPI_COSTYPE cosType) : CommonCore(cosType) {}

MassBrennK577PureCore::~MassBrennK577PureCore() = default;

COSRet MassBrennK577PureCore::getUserBaseAPI(BaseAPIEx** out) {
    // A null out is refused before anything is allocated; otherwise the new transport goes out
    // through out and this core keeps no pointer to it.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new BaseAPIEx_BrennModule;
    return COSRet::OK;
}

COSRet MassBrennK577PureCore::getDevAPI(DevAPI** out) { return make<DevAPI_BrennModulePure>(out); }

MassBrennK577Core::MassBrennK577Core(_COSAPI_COSTYPE cosType) : MassBrennK577PureCore(cosType) {}

MassBrennK577Core::~MassBrennK577Core() = default;

COSRet MassBrennK577Core::getFPAPI(FPAPI** out) { return make<FPAPI_BrennModule>(out); }

COSRet MassBrennK577Core::getDevAPI(DevAPI** out) { return make<DevAPI_BrennModule>(out, cosType()); }

COSRet MassBrennK577Core::getTestAPI(TestAPI** out) { return make<TestAPI_BrennModule>(out); }
