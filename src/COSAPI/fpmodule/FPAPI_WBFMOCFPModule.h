#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules that keep no
// slot identity table: records are index records, and the module compares
// two slots' templates itself.
#include "FPAPI_MOCModule.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOCFPModule : public FPAPI_MOCModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
