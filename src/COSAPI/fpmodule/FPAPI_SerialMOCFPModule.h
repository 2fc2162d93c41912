#pragma once
// The fingerprint operations of the serial match-on-chip modules without
// identity table. Records are index records; two records are compared on
// the host (equal slots), not on the module; there is no BIOS list.
//
// Every command is the exchange the serial transport repeats by itself
// (while the line times out or a reply will not decipher, and while the
// module reports itself busy), most under short time-outs of their own. The
// index table is the 32-byte bitmap of slots 0 to 255. The raw image
// (type 3) comes in chunks.
//
// A module whose feature set says it reports its state by itself is not
// polled: the state polls read its next report instead.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOCModule.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOCFPModule : public FPAPI_MOCModule {
public:
    static constexpr FPMOCCommandPolicy SERIAL_POLICY = {true, 300, 300, 300, 0, 800, 500,
                                                         CALIBRATE_TIMEOUT_MS, IMAGE_TIMEOUT_MS, 32, 0, 0, false, true};
    // How long a state poll waits for a report the module sends by itself.
    static constexpr uint64_t REPORT_TIMEOUT_MS = 4000;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCFPModule() override;

    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* result, size_t* count) override;
    // NOT_SUPPORTED: these modules keep no BIOS list.
    COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // On the host: same type and slot (or bytes), no command.
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    // For a family that sends some commands otherwise.
    FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport, const FPMOCCommandPolicy& policy);

    // Whether the module reports its state by itself.
    bool moduleReports() const;
    // One report the module sent by itself, read under REPORT_TIMEOUT_MS.
    COSRet readReport(void* devHandle, void* devCtx, CmdSet_SModule& report);

    BaseAPIEx_SerialFPModule* m_transport;
};
