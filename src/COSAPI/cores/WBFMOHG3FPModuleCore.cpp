/*
 * Holds the G3 sensor configuration and builds the G3 cores' objects from it. The constructor
 * copies the twelve settings into a WBFMOHG3Config once, and later calls only read it. getFPAPI
 * spreads every field into the fingerprint object, and each getDevAPI puts enrollPressCount into
 * two argument slots. The transport and self-test object come from WBFModuleCore with the given
 * pause.
 */
#include "WBFMOHG3FPModuleCore.h"

#include "DevAPI_WBFMOHG3FPModule.h"
#include "FPAPI_WBFMOHG3FPModule.h"

// A null sensorName becomes an empty string, so sensorName.c_str() is never null later.
WBFMOHG3Config::WBFMOHG3Config(const char* sensorName, uint32_t sensorType, uint64_t enrollPressCount,
                               uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth, uint64_t cropHeight,
                               uint64_t outWidth, uint64_t outHeight, uint8_t rotate, uint8_t rescale, uint8_t crop)
    : sensorName(sensorName != nullptr ? sensorName : ""),
      sensorType(sensorType),
      enrollPressCount(enrollPressCount),
      rawWidth(rawWidth),
      rawHeight(rawHeight),
      cropWidth(cropWidth),
      cropHeight(cropHeight),
      outWidth(outWidth),
      outHeight(outHeight),
      rotate(rotate),
      rescale(rescale),
      crop(crop) {}

// sleepMs comes last, after the sensor settings, and goes only to WBFModuleCore.
WBFMOHG3CoreBase::WBFMOHG3CoreBase(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType,
                                   uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight,
                                   uint64_t cropWidth, uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight,
                                   uint8_t rotate, uint8_t rescale, uint8_t crop, size_t sleepMs)
    : WBFModuleCore(cosType, sleepMs),
      m_config(sensorName, sensorType, enrollPressCount, rawWidth, rawHeight, cropWidth, cropHeight, outWidth,
               outHeight, rotate, rescale, crop) {}

WBFMOHG3CoreBase::~WBFMOHG3CoreBase() = default;

COSRet WBFMOHG3CoreBase::getFPAPI(FPAPI** out) {
    const WBFMOHG3Config& c = m_config;
    // The c_str() pointer lives in m_config, which is private behind a const accessor, so it stays
    // valid while the core lives.
    return make<FPAPI_WBFMOHG3FPModule>(out, c.sensorName.c_str(), c.sensorType, c.enrollPressCount, c.rawWidth,
                                        c.rawHeight, c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.rotate,
                                        c.rescale, c.crop);
}

WBFMOHG3FPModuleCore::~WBFMOHG3FPModuleCore() = default;

COSRet WBFMOHG3FPModuleCore::getDevAPI(DevAPI** out) {
    // Both count slots get the same enrollPressCount, after the COS type.
    return make<DevAPI_WBFMOHG3FPModule>(out, cosType(), config().enrollPressCount, config().enrollPressCount);
}

WBFMOHG3FPModulePureCore::~WBFMOHG3FPModulePureCore() = default;

COSRet WBFMOHG3FPModulePureCore::getDevAPI(DevAPI** out) {
    // Like the full core but without the COS type.
    return make<DevAPI_WBFMOHG3FPModulePure>(out, config().enrollPressCount, config().enrollPressCount);
}
