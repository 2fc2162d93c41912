#pragma once
// The fingerprint operations of the USB WBF image-only modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOSFPModule : public FPAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOSFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
