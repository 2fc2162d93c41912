#pragma once
// The slot operations of a plain CCID reader: warm and cold reset, sent to
// the device I/O layer as its sub-commands 6 and 7 (a reader entry that does
// not serve them answers NOT_SUPPORTED). Power and APDU relay by slot are
// not offered: the connection's device object relays APDUs.
#include "ReaderAPI.h"

class BaseAPIEx_CCIDKey;

class ReaderAPI_CCIDCommon : public ReaderAPI {
public:
    static constexpr uint32_t SUBCMD_WARM_RESET = 6;
    static constexpr uint32_t SUBCMD_COLD_RESET = 7;

    // The transport is shared with the connection's other objects, never owned.
    explicit ReaderAPI_CCIDCommon(BaseAPIEx_CCIDKey* transport);
    ~ReaderAPI_CCIDCommon() override;

    // NOT_SUPPORTED.
    COSRet powerOn(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;
    COSRet powerOff(void* devHandle, void* devCtx, size_t slot) override;
    COSRet sendAPDU(void* devHandle, void* devCtx, size_t slot, const uint8_t* apdu, size_t apduLength,
                    uint8_t* out, size_t* outLength) override;
    // The answer to reset in atr; the slot is the reader's one.
    COSRet warmReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;
    COSRet coldReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;

    BaseAPIEx_CCIDKey* transport() const { return m_transport; }

private:
    COSRet reset(void* devHandle, const void* devCtx, uint32_t subCommand, uint8_t* atr, size_t* atrLength);

    BaseAPIEx_CCIDKey* m_transport;
};
