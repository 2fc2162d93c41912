#pragma once
// The multi-slot card reader on HID reports: power a slot's card on and
// off, and send it an APDU. The reader commands travel in the transport's
// secure channel when one was set up on it.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDKey.h"
#include "KeyLink.h"
#include "ReaderAPI.h"

class ReaderAPI_HIDMultiCard : public ReaderAPI, public KeyLink<BaseAPIEx_HIDKey> {
public:
    explicit ReaderAPI_HIDMultiCard(BaseAPIEx_HIDKey* transport);
    ~ReaderAPI_HIDMultiCard() override;

    // The card's answer to reset, by the output rule.
    COSRet powerOn(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;
    COSRet powerOff(void* devHandle, void* devCtx, size_t slot) override;
    // The card's answer, by the output rule. An APDU over 255 bytes does
    // not fit the reader's length byte and is refused before sending.
    COSRet sendAPDU(void* devHandle, void* devCtx, size_t slot, const uint8_t* apdu, size_t apduLength,
                    uint8_t* out, size_t* outLength) override;
    COSRet warmReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;
    COSRet coldReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) override;

    uint8_t m_littleEndian;  // the host's byte order at construction

private:
    COSRet command(void* devHandle, void* devCtx, uint8_t code, size_t slot, const uint8_t* data, size_t length,
                   uint8_t* out, size_t* outLength);
};
