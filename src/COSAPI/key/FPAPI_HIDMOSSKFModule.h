#pragma once
// The HID MOS SKF module's one fingerprint operation: abort what the
// module is doing. Its other fingerprint work goes through its smart-key
// commands.
#include "BaseAPIEx_HIDKey.h"
#include "FPAPI.h"
#include "KeyLink.h"

class FPAPI_HIDMOSSKFModule : public FPAPI, public KeyLink<BaseAPIEx_HIDKey> {
public:
    explicit FPAPI_HIDMOSSKFModule(BaseAPIEx_HIDKey* transport);
    ~FPAPI_HIDMOSSKFModule() override;

    COSRet abortFP(void* devHandle, void* devCtx) override;
};
