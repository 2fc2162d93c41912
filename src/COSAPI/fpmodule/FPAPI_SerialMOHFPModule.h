#pragma once
// The fingerprint operations of the serial match-on-host modules: frames,
// images, calibration, abort and the sensor's parameters.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "FPAPI.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOHFPModule : public FPAPI {
public:
    // The byte is the core's reserved byte; it carries no behaviour.
    FPAPI_SerialMOHFPModule(BaseAPIEx_SerialFPModule* transport, uint8_t reserved);
    ~FPAPI_SerialMOHFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
