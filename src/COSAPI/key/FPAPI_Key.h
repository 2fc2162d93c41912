#pragma once
// The u2f key's fingerprints: enrolment and verification run in the key,
// fingerprints are named by the key's one-byte index, and the sensor image
// is read in blocks once the key reports it taken.
#include <cstdint>

#include "FPAPI_KeyStore.h"

class FPAPI_Key : public FPAPI_KeyStore {
public:
    // The image type the key offers, and the most bytes of one block.
    static constexpr uint8_t IMAGE_TYPE = 3;
    static constexpr size_t IMAGE_BLOCK_MAX = 3400;
    static constexpr uint64_t DEFAULT_IMAGE_DEADLINE_MS = 30000;
    static constexpr uint64_t DEFAULT_IMAGE_POLL_PAUSE_MS = 50;

    explicit FPAPI_Key(BaseAPIEx_HIDKey* transport);
    ~FPAPI_Key() override;

    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using FPAPI::verifyFP;
    // A match names no fingerprint: *count becomes 0.
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* results, size_t* count) override;
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // Null records: every fingerprint. Otherwise index records only, each at
    // most INDEX_MAX, all checked before the first is deleted; a count of 0
    // deletes nothing.
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;
    // Starts a capture, polls the key's state until the image is taken (at
    // most imageDeadlineMs, pausing imagePollPauseMs between polls), reads
    // its blocks, and always ends with this object's abortFP.
    COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;

    uint64_t imageDeadlineMs = DEFAULT_IMAGE_DEADLINE_MS;
    uint64_t imagePollPauseMs = DEFAULT_IMAGE_POLL_PAUSE_MS;

protected:
    COSRet startEnrolment(void* devHandle, void* devCtx) override;

private:
    COSRet captureImage(void* devHandle, const void* ctx, uint8_t type, uint8_t* out, size_t* outLength);
};
