/*
 * Builds the ZE520 match-on-host module: a serial link over the shared transport feeds the shared
 * G3 operations, with the fixed sensor geometry and a decision-data folder of its own.
 */
#include "FPAPI_SerialMOH80FPModule.h"

#include <string>

#include "FPModuleSerialLink.h"

FPAPI_SerialMOH80FPModule::FPAPI_SerialMOH80FPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_MOHG3Module(FPModuleSerialLink_Make(transport),
                        // Always transposed and rescaled; never cropped.
                        MOHG3Sensor{"ZE520", SENSOR_TYPE, PRESS_COUNT, RAW_WIDTH, RAW_HEIGHT, 0, 0, OUT_WIDTH,
                                    OUT_HEIGHT, 1, 1, 0},
                        std::string(DECISION_DATA_FOLDER) + "/vtfingeralg/" + DECISION_DATA_SUBFOLDER + "/"),
      m_transport(transport) {}

FPAPI_SerialMOH80FPModule::~FPAPI_SerialMOH80FPModule() = default;
