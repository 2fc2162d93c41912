#pragma once
// The partner template store of the match-on-chip modules on HID reports that carry one.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "QMXVAPI.h"

class BaseAPIEx_HIDKey;

class QMXVAPI_HIDMOCFPModule : public QMXVAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit QMXVAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport);
    ~QMXVAPI_HIDMOCFPModule() override;

    COSRet setSelfData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) override;
    COSRet setTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                       size_t length) override;
    COSRet getTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                       size_t* outLength) override;
    COSRet setHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                   size_t length) override;
    COSRet getHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                   size_t* outLength) override;
    COSRet setFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const char* name) override;
    COSRet getFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                         size_t* nameLength) override;
    COSRet sendFidoCommand(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                           size_t* outLength) override;
    COSRet setMultiFingerFlag(void* devHandle, void* devCtx, uint8_t flag) override;
    COSRet getMultiFingerFlag(void* devHandle, void* devCtx, uint8_t* flag) override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_HIDKey* m_transport;
};
