#pragma once
// The fingerprint operations of the customer's match-on-chip module on USB
// mass storage: index records only, the 32-byte index table of slots 0 to
// 255, the raw image in chunks (each chunk read with room for 3500 bytes),
// list verification always allowed, and state polls that the module may
// answer busy: a poll is repeated at once while it does, up to
// STATE_POLL_EXCHANGES exchanges in all. Every command goes with the
// caller's context but the state polls (STATE_POLL_TIMEOUT_MS) and the
// images of types 0 to 2 (IMAGE_TIMEOUT_MS). The module has no BIOS list and
// no calibration; two records are compared on the host.
#include <cstddef>
#include <cstdint>

#include "FPAPI_MOCModule.h"

class BaseAPIEx_BrennModule;
class FPModuleBrennLink;

class FPAPI_BrennModule : public FPAPI_MOCModule {
public:
    static constexpr FPMOCCommandPolicy BRENN_POLICY = {false, 0, 0, 0, 0, STATE_POLL_TIMEOUT_MS, 0,
                                                        CALIBRATE_TIMEOUT_MS, IMAGE_TIMEOUT_MS, 32, 0, 0, false, true};
    // A state poll's exchanges in all while the module answers busy.
    static constexpr size_t STATE_POLL_EXCHANGES = 11;
    // The room of the read of each image chunk.
    static constexpr size_t IMAGE_CHUNK_READ_LEN = 3500;

    // The transport is shared with the connection's other objects, never owned.
    explicit FPAPI_BrennModule(BaseAPIEx_BrennModule* transport);
    ~FPAPI_BrennModule() override;

    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* result, size_t* count) override;
    // NOT_SUPPORTED: the module has no calibration.
    COSRet calibrateFP(void* devHandle, void* devCtx) override;
    // NOT_SUPPORTED: the module keeps no BIOS list.
    COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // On the host: same type and slot (or bytes), no command.
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    BaseAPIEx_BrennModule* transport() const { return m_transport; }

protected:
    COSRet imageChunkCommand(void* devHandle, void* devCtx, const uint8_t payload[2], CmdSet_SModule* reply) override;
    bool listVerificationAllowed() const override;

private:
    FPAPI_BrennModule(BaseAPIEx_BrennModule* transport, FPModuleBrennLink* link);

    // Runs one state poll again while the module answers busy.
    template <typename Poll>
    static COSRet whileBusy(Poll poll);

    BaseAPIEx_BrennModule* m_transport;
    FPModuleBrennLink* m_brennLink;  // owned by the base
};
