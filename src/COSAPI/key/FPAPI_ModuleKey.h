#pragma once
// The module key's fingerprints: enrolment and verification run in the
// key, fingerprints are named by 32-byte identifiers (deleted by index),
// enrolment data and templates go out and in whole, and the sensor image is
// read in blocks.
#include <cstdint>

#include "FPAPI_KeyStore.h"

class FPAPI_ModuleKey : public FPAPI_KeyStore {
public:
    static constexpr uint8_t IMAGE_TYPE = 1;

    explicit FPAPI_ModuleKey(BaseAPIEx_HIDKey* transport);
    ~FPAPI_ModuleKey() override;

    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using FPAPI::verifyFP;
    // On a match, the identifiers of the matched fingerprints.
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* results, size_t* count) override;
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // Null records: every fingerprint; otherwise exactly one index record of
    // at most INDEX_MAX.
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;
    COSRet getEnrollFPData(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    COSRet getEnrollFPModule(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    COSRet importFPData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) override;
    COSRet importFPModule(void* devHandle, void* devCtx, const uint8_t* data, size_t length) override;
    COSRet enrollImage(void* devHandle, void* devCtx) override;
    // All blocks are read; a short buffer learns the whole image's length.
    COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;

protected:
    COSRet startEnrolment(void* devHandle, void* devCtx) override;

private:
    // A command with Le 0 whose status word is the result.
    COSRet simple(void* devHandle, void* devCtx, uint8_t ins);
    COSRet exportData(void* devHandle, void* devCtx, uint8_t ins, uint8_t* out, size_t* outLength);
    COSRet importData(void* devHandle, void* devCtx, uint8_t ins, const uint8_t* data, size_t length);
};
