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

// What both G3 cores share: the sensor configuration and the fingerprint
// object made from it, every field in order.
class WBFMOHG3CoreBase : public WBFModuleCore {
public:
    // sleepMs: the transport's pause after each successful write and read.
    WBFMOHG3CoreBase(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType, uint64_t enrollPressCount,
                     uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth, uint64_t cropHeight,
                     uint64_t outWidth, uint64_t outHeight, uint8_t rotate, uint8_t rescale, uint8_t crop,
                     size_t sleepMs);
    ~WBFMOHG3CoreBase() override;

    COSRet getFPAPI(FPAPI** out) override;

    const WBFMOHG3Config& config() const { return m_config; }

private:
    WBFMOHG3Config m_config;
};

class WBFMOHG3FPModuleCore : public WBFMOHG3CoreBase {
public:
    using WBFMOHG3CoreBase::WBFMOHG3CoreBase;
    ~WBFMOHG3FPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules with the plain device object; the fingerprint object is
// that of the full core.
class WBFMOHG3FPModulePureCore : public WBFMOHG3CoreBase {
public:
    using WBFMOHG3CoreBase::WBFMOHG3CoreBase;
    ~WBFMOHG3FPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
