#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules that keep a
// slot identity table beside their templates (the driver's own modules).
#include "FPAPI_MOCDataModule.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOCDataFPModule : public FPAPI_MOCDataModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOCDataFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCDataFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
