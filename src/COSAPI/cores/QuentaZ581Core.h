#pragma once
// The core of the customer's cryptographic key (COS type 188): its "SAFE"
// frame transport, its device object and the key's test operations.
#include "CommonCore.h"

class QuentaZ581Core : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~QuentaZ581Core() override;

    // A new BaseAPIEx_Z581Quenta.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getTestAPI(TestAPI** out) override;
};
