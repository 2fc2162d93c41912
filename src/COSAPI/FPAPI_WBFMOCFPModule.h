#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOCFPModule : public FPAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
