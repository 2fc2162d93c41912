#pragma once
// The fingerprint operations of the serial match-on-chip modules without
// identity table. Records are index records; two records are compared on
// the host (equal slots), not on the module; there is no BIOS list.
//
// Every command is the exchange the serial transport repeats by itself
// (while the line times out or a reply will not decipher, and while the
// module reports itself busy), most under short time-outs of their own. The
// index table is the 32-byte bitmap of slots 0 to 255. The raw image
// (type 3) comes in chunks: the module is asked when the image is ready
// (0x47 00 00) until it answers with the number of chunks, then for each
// chunk (0x47 01 i); whatever the outcome, the capture is then aborted.
//
// A module whose feature set says it reports its state by itself is not
// polled: the state polls read its next report instead.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FPAPI_MOCModule.h"

class BaseAPIEx_SerialFPModule;

class FPAPI_SerialMOCFPModule : public FPAPI_MOCModule {
public:
    static constexpr FPMOCCommandPolicy SERIAL_POLICY = {true, 300, 300, 300, 0, 800, 500,
                                                         CALIBRATE_TIMEOUT_MS, IMAGE_TIMEOUT_MS, 32};
    // How long a state poll waits for a report the module sends by itself.
    static constexpr uint64_t REPORT_TIMEOUT_MS = 4000;

    // The chunked image.
    static constexpr uint8_t CMD_IMAGE_START = 0x46;
    static constexpr uint8_t CMD_IMAGE_CHUNK = 0x47;
    static constexpr size_t IMAGE_CHUNK_MAX = 3400;
    static constexpr uint8_t IMAGE_TYPE_CHUNKED = 3;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport);
    ~FPAPI_SerialMOCFPModule() override;

    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* result, size_t* count) override;
    // Also ends a chunked image that waits for the module, from another
    // thread.
    COSRet abortFP(void* devHandle, void* devCtx) override;
    // NOT_SUPPORTED: these modules keep no BIOS list.
    COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // Types 0 to 2 as every match-on-chip module; type 3 in chunks.
    COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;
    // On the host: same type and slot (or bytes), no command.
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    // How long a chunked image waits, in all, for the module to have the
    // image ready; IMAGE_TIMEOUT_MS unless changed.
    void setImageReadyLimit(uint64_t ms) { m_imageReadyLimitMs = ms; }

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    // For a family that sends some commands otherwise.
    FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport, const FPMOCCommandPolicy& policy);

    // Whether the module reports its state by itself.
    bool moduleReports() const;
    // One report the module sent by itself, read under REPORT_TIMEOUT_MS.
    COSRet readReport(void* devHandle, void* devCtx, CmdSet_SModule& report);
    // Steps 0x46 and 0x47 of the chunked image, into `image` (empty on
    // entry).
    COSRet readChunkedImage(void* devHandle, void* devCtx, std::vector<uint8_t>& image);

    BaseAPIEx_SerialFPModule* m_transport;
    uint64_t m_imageReadyLimitMs = IMAGE_TIMEOUT_MS;
    std::atomic<bool> m_abortRequested{false};
};
