#pragma once
// The fingerprint operations of the match-on-chip modules on HID reports.
// Records are index records; two records are compared on the host (same
// type and slot, or bytes), not on the module; there is no BIOS list.
//
// Commands go with the caller's context, but the sensor images, which get a
// copy bounded to a minute. The verification's state poll and the abort
// carry limits of their own in the report framing (900 and 1000 ms), which
// the transport applies only when the caller's context sets no time-out.
// The index table is the 32-byte bitmap of slots 0 to 255.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOCModule.h"

class BaseAPIEx_HIDKey;

class FPAPI_HIDMOCFPModule : public FPAPI_MOCModule {
public:
    static constexpr uint64_t VERIFY_POLL_DEFAULT_MS = 900;
    static constexpr uint64_t ABORT_DEFAULT_MS = 1000;
    static constexpr size_t INDEX_TABLE_BYTES = 32;
    static constexpr FPMOCCommandPolicy HID_POLICY = {
        false, 0, 0, 0, 0, 0, 0, 0, IMAGE_TIMEOUT_MS, INDEX_TABLE_BYTES, VERIFY_POLL_DEFAULT_MS, ABORT_DEFAULT_MS};

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport);
    ~FPAPI_HIDMOCFPModule() override;

    // NOT_SUPPORTED: these modules keep no BIOS list.
    COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // On the host: same type and slot (or bytes), no command.
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    // The module's index table (0x1F) into index records, ascending. NULL
    // records only count; records too few for the table give LIST_TOO_SMALL
    // with the number needed.
    COSRet readIndexTable(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count);
    using FPAPI_MOCModule::readIndexTable;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_HIDKey* m_transport;
};
