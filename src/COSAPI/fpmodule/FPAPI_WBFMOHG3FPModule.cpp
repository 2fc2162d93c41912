#include "FPAPI_WBFMOHG3FPModule.h"

FPAPI_WBFMOHG3FPModule::FPAPI_WBFMOHG3FPModule(BaseAPIEx_WBFKey* transport, const char* sensorName, uint32_t sensorType,
                                               uint64_t enrollPressCount, uint64_t rawWidth, uint64_t rawHeight,
                                               uint64_t cropWidth, uint64_t cropHeight, uint64_t outWidth,
                                               uint64_t outHeight, uint8_t rotate, uint8_t rescale, uint8_t crop)
    : m_transport(transport),
      m_sensorName(sensorName != nullptr ? sensorName : ""),
      m_sensorType(sensorType),
      m_enrollPressCount(enrollPressCount),
      m_rawWidth(rawWidth),
      m_rawHeight(rawHeight),
      m_cropWidth(cropWidth),
      m_cropHeight(cropHeight),
      m_outWidth(outWidth),
      m_outHeight(outHeight),
      m_rotate(rotate),
      m_rescale(rescale),
      m_crop(crop) {}

FPAPI_WBFMOHG3FPModule::~FPAPI_WBFMOHG3FPModule() = default;
