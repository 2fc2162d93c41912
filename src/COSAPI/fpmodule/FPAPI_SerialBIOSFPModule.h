#pragma once
// The fingerprint operations of the serial BIOS modules: images (types 0, 1, 2), calibration and abort.
// Calibration goes with the caller's context as passed.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOHCaptureModule.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialBIOSFPModule : public FPAPI_MOHCaptureModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialBIOSFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialBIOSFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
