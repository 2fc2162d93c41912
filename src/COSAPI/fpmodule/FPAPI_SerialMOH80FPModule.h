#pragma once
// The fingerprint operations of the serial match-on-host modules of the 80
// family (a fixed sensor geometry): images from the module, templates and
// matching on the host.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOH80FPModule : public FPAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOH80FPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOH80FPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
