#pragma once
// The fingerprint operations of the USB WBF image-only modules: images (types 0, 1, 2), calibration and abort.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOHCaptureModule.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOSFPModule : public FPAPI_MOHCaptureModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOSFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
