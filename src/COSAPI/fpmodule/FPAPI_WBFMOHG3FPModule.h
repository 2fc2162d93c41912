#pragma once
// The fingerprint operations of the USB WBF match-on-host G3 modules: images
// from the module, templates and matching on the host.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>
#include <string>

#include "FPAPI.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOHG3FPModule : public FPAPI {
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
    const std::string& sensorName() const { return m_sensorName; }
    uint32_t sensorType() const { return m_sensorType; }
    uint64_t enrollPressCount() const { return m_enrollPressCount; }
    uint64_t rawWidth() const { return m_rawWidth; }
    uint64_t rawHeight() const { return m_rawHeight; }
    uint64_t cropWidth() const { return m_cropWidth; }
    uint64_t cropHeight() const { return m_cropHeight; }
    uint64_t outWidth() const { return m_outWidth; }
    uint64_t outHeight() const { return m_outHeight; }
    uint8_t rotate() const { return m_rotate; }
    uint8_t rescale() const { return m_rescale; }
    uint8_t crop() const { return m_crop; }

protected:
    BaseAPIEx_WBFKey* m_transport;
    std::string m_sensorName;
    uint32_t m_sensorType;
    uint64_t m_enrollPressCount;
    uint64_t m_rawWidth, m_rawHeight;
    uint64_t m_cropWidth, m_cropHeight;
    uint64_t m_outWidth, m_outHeight;
    uint8_t m_rotate, m_rescale, m_crop;
};
