#pragma once
// Fingerprint operations of a connection: enrolment and verification with
// their state polls, abort, calibration, record lists, deletion, images,
// templates, names, sensor parameters and the secure-connection steps.
//
// Every operation takes the DeviceIo handle and the caller's device context
// first. The slot order is fixed; every slot has a body here, which answers
// NOT_SUPPORTED except the record comparison.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class FPAPI {
public:
    FPAPI() = default;
    virtual ~FPAPI();
    FPAPI(const FPAPI&) = delete;
    FPAPI& operator=(const FPAPI&) = delete;

    virtual COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message);
    virtual COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                    _COSAPI_FPRecord* record);
    virtual COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message);
    virtual COSRet verifyFP(void* devHandle, void* devCtx, uint16_t value);
    virtual COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                    _COSAPI_VerifyFPResult* results, size_t* count);
    virtual COSRet abortFP(void* devHandle, void* devCtx);
    virtual COSRet calibrateFP(void* devHandle, void* devCtx);
    virtual COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count);
    virtual COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count);
    virtual COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count);
    virtual COSRet getEnrollFPData(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength);
    virtual COSRet getEnrollFPModule(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength);
    virtual COSRet importFPData(void* devHandle, void* devCtx, const uint8_t* data, size_t length);
    virtual COSRet importFPModule(void* devHandle, void* devCtx, const uint8_t* data, size_t length);
    virtual COSRet enrollImage(void* devHandle, void* devCtx);
    virtual COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength);
    virtual COSRet writeFPName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const char* name);
    virtual COSRet readFPName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                              size_t* nameLength);
    // 0 when the two records name the same finger (isFPRecordsIdentical).
    virtual COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                    const _COSAPI_FPRecord* b);
    virtual COSRet getFPVerifyState(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* state);
    virtual COSRet setFPSensorParam(void* devHandle, void* devCtx, const _COSAPI_FPSensorParam* param);
    virtual COSRet getFPSensorParam(void* devHandle, void* devCtx, _COSAPI_FPSensorParam* param);
    virtual COSRet get_cert_sizes(void* devHandle, void* devCtx, size_t* size1, size_t* size2, size_t* size3);
    virtual COSRet connect_secure(void* devHandle, void* devCtx, const _COSAPI_SDCP_Handshake_Host* host,
                                  _COSAPI_SDCP_Handshake_Device** device);
    virtual COSRet reconnect_secure(void* devHandle, void* devCtx, const _COSAPI_SDCP_Reconnect_Host* host,
                                    _COSAPI_SDCP_Reconnect_Device** device);
    virtual COSRet enroll_begin(void* devHandle, void* devCtx, _COSAPI_DATA_BLOB** out);
    virtual COSRet enroll_commit(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in);
    virtual COSRet enroll_discard(void* devHandle, void* devCtx);
    virtual COSRet identify_confirm(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in,
                                    _COSAPI_DATA_BLOB** out1, _COSAPI_DATA_BLOB** out2);
    virtual COSRet get_secure_fp_list(void* devHandle, void* devCtx, _COSAPI_SDCP_SecureFingerType type,
                                      _COSAPI_FPRecord* records, size_t* count);
    virtual COSRet set_cert_protect(void* devHandle, void* devCtx, bool protect);

    // Two records name the same finger: same type and the same index, or the
    // same template bytes. 0 when they do, DEV_FP_COMMON_ERROR when they do
    // not; NULL records, differing types and empty records are ARGUMENTBAD.
    static COSRet isFPRecordsIdentical(const _COSAPI_FPRecord* a, const _COSAPI_FPRecord* b);

    // Copies into `out`, in the order of `a`, each record of `a` that has no
    // identical record in `b`. `outCount`: capacity of `out` in (its records
    // initialised; each is freed before it is written), the number of
    // differences out. A NULL `out` only counts. More differences than the
    // capacity give BUFFER_TOO_SMALL after filling what fits.
    static COSRet findDiff(const _COSAPI_FPRecord* a, size_t aCount, const _COSAPI_FPRecord* b, size_t bCount,
                           _COSAPI_FPRecord* out, size_t* outCount);
};
