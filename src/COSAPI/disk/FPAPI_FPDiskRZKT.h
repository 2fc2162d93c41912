#pragma once
// The fingerprint operations of the customer disk: the caller names the slot
// of an enrolment (command 01 carries it), so no slot lists are compared.
#include "FPAPI_VudiDisk.h"

class FPAPI_FPDiskRZKT : public FPAPI_VudiDisk {
public:
    explicit FPAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI);

    // The message's record must be an index record: its slot.
    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;

private:
    BaseAPIEx_VudiVT* m_diskBaseAPI;
    size_t m_enrollIndex = 0;
};
