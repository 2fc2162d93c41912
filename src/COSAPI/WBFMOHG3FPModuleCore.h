#pragma once
// The cores of the USB WBF match-on-host G3 modules: images from the module,
// templates and matching on the host, with the sensor's configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WBFKeyCore.h"

// The sensor configuration both G3 cores carry and hand to their objects.
class WBFMOHG3Config {
public:
    // sensorName is copied.
    WBFMOHG3Config(const char* sensorName, uint32_t sensorType, uint64_t enrollPressCount, uint64_t rawWidth,
                   uint64_t rawHeight, uint64_t cropWidth, uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight,
                   uint8_t rotate, uint8_t rescale, uint8_t crop);

    std::string sensorName;
    uint32_t sensorType;
    uint64_t enrollPressCount;
    uint64_t rawWidth, rawHeight;
    uint64_t cropWidth, cropHeight;
    uint64_t outWidth, outHeight;
    uint8_t rotate, rescale, crop;
};

class WBFMOHG3FPModuleCore : public WBFModuleCore {
public:
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOHG3FPModuleCore(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType,
                         uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                         uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate, uint8_t rescale,
                         uint8_t crop, size_t sleepMs);
    ~WBFMOHG3FPModuleCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    const WBFMOHG3Config& config() const { return m_config; }

private:
    WBFMOHG3Config m_config;
};

// The same modules with the plain device object; the fingerprint object is
// that of the full core.
class WBFMOHG3FPModulePureCore : public WBFModuleCore {
public:
    WBFMOHG3FPModulePureCore(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType,
                             uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                             uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate,
                             uint8_t rescale, uint8_t crop, size_t sleepMs);
    ~WBFMOHG3FPModulePureCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;

    const WBFMOHG3Config& config() const { return m_config; }

private:
    WBFMOHG3Config m_config;
};
