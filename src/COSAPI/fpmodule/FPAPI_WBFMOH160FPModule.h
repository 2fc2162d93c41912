#pragma once
// The fingerprint operations of the USB WBF match-on-host modules of the 160 family: images (types 0, 1, 2 and the frame type 4), calibration, abort, the sensor
// parameters and single frames.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOHCaptureModule.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOH160FPModule : public FPAPI_MOHCaptureModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOH160FPModule() override;

    // One frame of the sensor (0x22 with the mode byte, 4000 ms): a NULL
    // buffer reports its size, a short one gives BUFFER_TOO_SMALL.
    COSRet captureFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength);

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
