#pragma once
// The fingerprint operations of the USB WBF match-on-host modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "FPAPI.h"

class BaseAPIEx_WBFKey;

class FPAPI_WBFMOHFPModule : public FPAPI {
public:
    // The byte is the core's reserved byte; it carries no behaviour.
    FPAPI_WBFMOHFPModule(BaseAPIEx_WBFKey* transport, uint8_t reserved);
    ~FPAPI_WBFMOHFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
