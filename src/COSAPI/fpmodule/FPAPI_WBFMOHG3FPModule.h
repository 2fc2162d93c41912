#pragma once
// The fingerprint operations of the USB WBF match-on-host G3 modules: images
// from the module, templates and matching on the host (the shared G3
// operations over the USB WBF link).
#include <cstdint>
#include <string>

#include "FPAPI_MOHG3Module.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOHG3FPModule : public FPAPI_MOHG3Module {
public:
    // The sensor configuration: sensorName (copied; names the algorithm's
    // decision-data folder), sensorType (for the algorithm's set-up),
    // presses per enrolment, the module's image size, the centred crop, the
    // size after rescaling, and which image steps run.
    FPAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, const char* sensorName, uint32_t sensorType,
                           uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                           uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate, uint8_t rescale,
                           uint8_t crop);
    ~FPAPI_WBFMOHG3FPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }
    const std::string& sensorName() const { return sensor().name; }
    uint32_t sensorType() const { return sensor().type; }
    uint64_t enrollPressCount() const { return sensor().pressCount; }
    uint64_t rawWidth() const { return sensor().rawWidth; }
    uint64_t rawHeight() const { return sensor().rawHeight; }
    uint64_t cropWidth() const { return sensor().cropWidth; }
    uint64_t cropHeight() const { return sensor().cropHeight; }
    uint64_t outWidth() const { return sensor().outWidth; }
    uint64_t outHeight() const { return sensor().outHeight; }
    uint8_t rotate() const { return sensor().rotate; }
    uint8_t rescale() const { return sensor().rescale; }
    uint8_t crop() const { return sensor().crop; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
