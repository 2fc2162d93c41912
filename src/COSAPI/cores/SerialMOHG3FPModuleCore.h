#pragma once
// The cores of the serial match-on-host G3 modules (COS types 156 and 157):
// images from the module, templates and matching on the host, with the
// sensor's configuration.
#include <cstdint>

#include "SerialCore.h"
#include "WBFMOHG3FPModuleCore.h"

// What both serial G3 cores share: the sensor configuration, the fingerprint
// object made from it, every field in order, and the self-test object.
class SerialMOHG3CoreBase : public SerialModuleCore {
public:
    SerialMOHG3CoreBase(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType,
                        uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                        uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight, uint8_t rotate, uint8_t rescale,
                        uint8_t crop);
    ~SerialMOHG3CoreBase() override;

    COSRet getFPAPI(FPAPI** out) override;

    const WBFMOHG3Config& config() const { return m_config; }

private:
    WBFMOHG3Config m_config;
};

class SerialMOHG3FPModuleCore : public SerialMOHG3CoreBase {
public:
    using SerialMOHG3CoreBase::SerialMOHG3CoreBase;
    ~SerialMOHG3FPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// The same modules with the plain device object; the fingerprint and
// self-test objects are those of the full core.
class SerialMOHG3FPModulePureCore : public SerialMOHG3CoreBase {
public:
    using SerialMOHG3CoreBase::SerialMOHG3CoreBase;
    ~SerialMOHG3FPModulePureCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
