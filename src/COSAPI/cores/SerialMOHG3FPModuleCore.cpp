/*
 * Builds the serial G3 cores' objects from one stored WBFMOHG3Config. The constructor copies the
 * sensor settings once. getFPAPI then hands every field, in declaration order, to the fingerprint
 * object. Each getDevAPI passes only enrollPressCount, in both of its two count slots, and the
 * full core also passes the COS type first.
 */
#include "SerialMOHG3FPModuleCore.h"

#include "DevAPI_SerialMOHG3FPModule.h"
#include "FPAPI_SerialMOHG3FPModule.h"

// The config turns sensorName into its own std::string, so the caller's buffer may be freed once
// the constructor returns.
SerialMOHG3CoreBase::SerialMOHG3CoreBase(_COSAPI_COSTYPE cosType, const char* sensorName, uint32_t sensorType,
                                         uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight,
                                         uint64_t cropWidth, uint64_t cropHeight, uint64_t outWidth,
                                         uint64_t outHeight, uint8_t rotate, uint8_t rescale, uint8_t crop)
    : SerialModuleCore(cosType),
      m_config(sensorName, sensorType, enrollPressCount, rawWidth, rawHeight, cropWidth, cropHeight, outWidth,
               outHeight, rotate, rescale, crop) {}

SerialMOHG3CoreBase::~SerialMOHG3CoreBase() = default;

COSRet SerialMOHG3CoreBase::getFPAPI(FPAPI** out) {
    const WBFMOHG3Config& c = m_config;
    // sensorName.c_str() points into m_config, so it stays valid while this core lives; the
    // arguments must follow the fingerprint object's constructor order.
    return make<FPAPI_SerialMOHG3FPModule>(out, c.sensorName.c_str(), c.sensorType, c.enrollPressCount, c.rawWidth,
                                           c.rawHeight, c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.rotate,
                                           c.rescale, c.crop);
}

SerialMOHG3FPModuleCore::~SerialMOHG3FPModuleCore() = default;

COSRet SerialMOHG3FPModuleCore::getDevAPI(DevAPI** out) {
    return make<DevAPI_SerialMOHG3FPModule>(out, cosType(), config().enrollPressCount, config().enrollPressCount);
}

SerialMOHG3FPModulePureCore::~SerialMOHG3FPModulePureCore() = default;

COSRet SerialMOHG3FPModulePureCore::getDevAPI(DevAPI** out) {
    // The plain device object gets no COS type, only the count twice.
    return make<DevAPI_SerialMOHG3FPModulePure>(out, config().enrollPressCount, config().enrollPressCount);
}
