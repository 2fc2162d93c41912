#pragma once
// The cores of the customer's match-on-chip module on USB mass storage: COS
// type 33 (device, fingerprint and self-test objects) and 46 (the plain
// device object alone), both on the module's mass-storage transport.
#include "CommonCore.h"

class BaseAPIEx_BrennModule;

class MassBrennK577PureCore : public CommonCore {
public:
    explicit MassBrennK577PureCore(_COSAPI_COSTYPE cosType);
    ~MassBrennK577PureCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;

protected:
    // A new `Made` on the core's transport, with the further constructor
    // arguments given.
    template <typename Made, typename Api, typename... Args>
    COSRet make(Api** out, Args... args);
};

class MassBrennK577Core : public MassBrennK577PureCore {
public:
    explicit MassBrennK577Core(_COSAPI_COSTYPE cosType);
    ~MassBrennK577Core() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getTestAPI(TestAPI** out) override;
};
