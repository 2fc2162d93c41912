#pragma once
// The fingerprint operations of the serial image-only modules: images (types 0, 1, 2), calibration and abort.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOHCaptureModule.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOSFPModule : public FPAPI_MOHCaptureModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOSFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOSFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
