#pragma once
// The fingerprint operations of the fingerprint and Vudi disks. The disk
// keeps fingers in numbered slots (0 to 255) and reports them as single
// bytes. Enrolment and verification start with a write-only command; each
// state poll is one read, which an idle disk answers with DEV_WAITING. An
// enrolment's new slot is the one the slot list gained between its start
// and its completion.
//
// Disk commands: 01 enrol, 02 verify, 03 delete (all, or one slot), 04
// abort, 05 list slots, 07 calibrate, 51 verify state of a slot, 56/57 read
// and write a finger name (33-byte slots in a name area, slot i at i * 33).
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "CmdSet_Merrow.h"
#include "FPAPI.h"
#include "RecvParser_Merrow.h"

class FPAPI_FPDiskCommon : public FPAPI {
public:
    static constexpr size_t LIST_CAPACITY = 128;
    static constexpr size_t NAME_SLOT = 33;
    static constexpr size_t NAME_MAX = 32;
    static constexpr size_t NAME_SLOTS = 200;
    // Slot indexes the verify-state byte can name (its high four bits).
    static constexpr size_t VERIFY_STATE_SLOTS = 16;

    ~FPAPI_FPDiskCommon() override;

    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using FPAPI::verifyFP;
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* results, size_t* count) override;
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet calibrateFP(void* devHandle, void* devCtx) override;
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;
    COSRet writeFPName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const char* name) override;
    COSRet readFPName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                      size_t* nameLength) override;
    COSRet getFPVerifyState(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* state) override;

protected:
    FPAPI_FPDiskCommon(BaseAPIEx_Vudi* baseAPI, const CmdCryptParam* cryptParam);

    COSRet guard() const;
    // One read of an enrolment or verification result.
    COSRet pollResult(void* devHandle, void* devCtx, CmdSet_Merrow* in);

    BaseAPIEx_Vudi* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    _COSAPI_FPRecord* m_fpListBefore = nullptr;
    size_t m_fpCountBefore = 0;
    _COSAPI_FPRecord* m_fpListAfter = nullptr;
    size_t m_fpCountAfter = 0;
    const CmdCryptParam* m_cryptParam;
};
