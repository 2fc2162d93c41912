/*
 * Builds a match-on-host G3 module whose sensor settings all come from the caller: a serial link
 * over the shared transport and an MOHG3Sensor holding the twelve values go to the shared G3
 * operations.
 */
#include "FPAPI_SerialMOHG3FPModule.h"

#include "FPModuleSerialLink.h"

// A NULL sensorName becomes the empty name, so the sensor is always built from a valid string.
FPAPI_SerialMOHG3FPModule::FPAPI_SerialMOHG3FPModule(BaseAPIEx_SerialFPModule* transport, const char* sensorName,
                                                     uint32_t sensorType, uint64_t enrollPressCount,
                                                     uint64_t rawWidth, uint64_t rawHeight, uint64_t cropWidth,
                                                     uint64_t cropHeight, uint64_t outWidth, uint64_t outHeight,
                                                     uint8_t rotate, uint8_t rescale, uint8_t crop)
    : FPAPI_MOHG3Module(FPModuleSerialLink_Make(transport),
                        MOHG3Sensor{sensorName != nullptr ? sensorName : "", sensorType, enrollPressCount, rawWidth,
                                    rawHeight, cropWidth, cropHeight, outWidth, outHeight, rotate, rescale, crop}),
      m_transport(transport) {}

FPAPI_SerialMOHG3FPModule::~FPAPI_SerialMOHG3FPModule() = default;
