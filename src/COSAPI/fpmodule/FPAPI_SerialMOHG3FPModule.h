#pragma once
// The fingerprint operations of the serial match-on-host G3 modules: images
// from the module, templates and matching on the host (the shared G3
// operations over the serial link), with the sensor's configuration as the
// core gives it.
#include <cstdint>

#include "FPAPI_MOHG3Module.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOHG3FPModule : public FPAPI_MOHG3Module {
public:
    // The sensor configuration: sensorName (copied; names the algorithm's
    // decision-data folder), sensorType (for the algorithm's set-up),
    // presses per enrolment, the module's image size, the centred crop, the
    // size after rescaling, and which image steps run. The transport is
    // shared with the connection's other objects, never owned.
    FPAPI_SerialMOHG3FPModule(BaseAPIEx_SerialFPModule* transport, const char* sensorName, uint32_t sensorType,
                              uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                              uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate,
                              uint8_t rescale, uint8_t crop);
    ~FPAPI_SerialMOHG3FPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
