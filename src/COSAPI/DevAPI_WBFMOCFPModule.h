#pragma once
// The device class of the USB WBF match-on-chip modules.
// The COS type selects the module's feature flags.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_WBFMOCFPModulePure.h"

class DevAPI_WBFMOCFPModule : public DevAPI_WBFMOCFPModulePure {
public:
    // The switch to loader mode reads and checks the module's reply.
    DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    // loaderWaitsReply: non-zero, the switch to loader mode reads and checks
    // the module's reply; 0, it only sends the command.
    DevAPI_WBFMOCFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType, uint8_t loaderWaitsReply);
    ~DevAPI_WBFMOCFPModule() override;

    _COSAPI_COSTYPE cosType() const { return m_cosType; }
    uint8_t loaderWaitsReply() const { return m_loaderWaitsReply; }

protected:
    _COSAPI_COSTYPE m_cosType;
    uint8_t m_loaderWaitsReply;
};
