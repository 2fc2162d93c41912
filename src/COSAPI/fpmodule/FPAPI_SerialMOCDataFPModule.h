#pragma once
// The fingerprint operations of the serial match-on-chip modules that keep a
// slot identity table: the same commands, records, contexts and time-outs as
// the USB data modules, each command one plain exchange on the serial line
// (written, a short pause, its reply read; nothing is repeated).
#include "FPAPI_MOCDataModule.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOCDataFPModule : public FPAPI_MOCDataModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOCDataFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCDataFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
