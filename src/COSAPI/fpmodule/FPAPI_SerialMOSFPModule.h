#pragma once
// The fingerprint operations of the serial image-only modules: calibration,
// images and abort.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "FPAPI.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOSFPModule : public FPAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOSFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOSFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
