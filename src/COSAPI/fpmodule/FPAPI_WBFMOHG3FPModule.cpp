/*
 * Builds the G3 module on the shared G3 base: the link is made from the transport with the WBF
 * framing, and the constructor's arguments are packed in order into the MOHG3Sensor record that
 * the base keeps and the accessors read back.
 */
#include "FPAPI_WBFMOHG3FPModule.h"

#include "BaseAPIEx_WBFKey.h"
#include "ProtocalParam_WBFKey.h"

FPAPI_WBFMOHG3FPModule::FPAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, const char* sensorName, uint32_t sensorType,
                                               uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight,
                                               uint64_t cropWidth, uint64_t cropHeight, uint64_t outWidth,
                                               uint64_t outHeight, uint8_t rotate, uint8_t rescale, uint8_t crop)
    : FPAPI_MOHG3Module(FPModuleLink_Make<ProtocalParam_WBFKey>(transport),
                        MOHG3Sensor{sensorName != nullptr ? sensorName : "", sensorType, enrollPressCount, rawWidth,
                                    rawHeight, cropWidth, cropHeight, outWidth, outHeight, rotate, rescale, crop}),
      m_transport(transport) {}

FPAPI_WBFMOHG3FPModule::~FPAPI_WBFMOHG3FPModule() = default;
