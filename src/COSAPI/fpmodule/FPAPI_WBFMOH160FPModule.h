#pragma once
// The fingerprint operations of the USB WBF match-on-host modules of the 160 family.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOH160FPModule : public FPAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOH160FPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
