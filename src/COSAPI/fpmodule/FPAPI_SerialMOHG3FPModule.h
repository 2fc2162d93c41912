#pragma once
// The fingerprint operations of the serial match-on-host modules for the G3
// host algorithm: images from the module, templates and matching on the
// host, with the sensor's configuration.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>
#include <string>

#include "FPAPI.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOHG3FPModule : public FPAPI {
public:
    // The sensor configuration: sensorName (copied; names the algorithm's
    // decision-data folder), sensorType (for the algorithm's set-up),
    // presses per enrolment, the module's image size, the centred crop, the
    // size after rescaling, and which image steps run.
    FPAPI_SerialMOHG3FPModule(BaseAPIEx_SerialFPModule* transport, const char* sensorName, uint32_t sensorType,
                              uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                              uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate,
                              uint8_t rescale, uint8_t crop);
    ~FPAPI_SerialMOHG3FPModule() override;

    struct Sensor {
        std::string name;
        uint32_t type;
        uint64_t enrollPressCount;
        uint64_t rawWidth, rawHeight;
        uint64_t cropWidth, cropHeight;
        uint64_t outWidth, outHeight;
        uint8_t rotate, rescale, crop;
    };

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }
    const Sensor& sensor() const { return m_sensor; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
    Sensor m_sensor;
};
