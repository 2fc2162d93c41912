#pragma once
// The fingerprint operations of the serial match-on-host modules with the
// fixed ZE520 geometry: the module delivers 80 rows of 64 bytes, the host
// turns them to 80 x 64 and rescales them to 57 x 46 before the G3 host
// algorithm (sensor type 19, 16 presses per enrolment) sees them. Its
// decision data live in a folder of their own (vtfingeralg/ZE520 below the
// decision-data folder), not in the ZE520 folder the USB modules use.
#include <cstdint>

#include "FPAPI_MOHG3Module.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOH80FPModule : public FPAPI_MOHG3Module {
public:
    static constexpr uint32_t SENSOR_TYPE = 19;
    static constexpr uint64_t PRESS_COUNT = 16;
    static constexpr uint64_t RAW_WIDTH = 64;
    static constexpr uint64_t RAW_HEIGHT = 80;
    static constexpr uint64_t OUT_WIDTH = 57;
    static constexpr uint64_t OUT_HEIGHT = 46;
    // The decision-data folder is "<DECISION_DATA_FOLDER>/vtfingeralg/<this>/"
    // as written, doubled slashes and "./" included.
    static constexpr const char* DECISION_DATA_SUBFOLDER = "./ZE520/";

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOH80FPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOH80FPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
