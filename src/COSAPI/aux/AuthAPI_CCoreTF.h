#pragma once
// The PIN of the CCore TF card. The card has one PIN: the PIN type that
// every operation takes is not read. PINs are 1 to 32 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "AuthAPI.h"
#include "RecvParser_SKF.h"

class BaseAPIEx_CCore;

class AuthAPI_CCoreTF : public AuthAPI {
public:
    static constexpr uint8_t INS_VERIFY = 0x20;
    static constexpr uint8_t INS_SET_PIN = 0x8A;
    static constexpr uint8_t INS_INIT_STATE = 0x8C;
    static constexpr uint8_t INS_CLEAR_STATE = 0x8E;
    // The tag before a new PIN's length in the set-PIN data.
    static constexpr uint8_t NEW_PIN_TAG = 0x0A;
    static constexpr size_t PIN_MAX = 32;

    // The transport is shared with the connection's other objects, never owned.
    explicit AuthAPI_CCoreTF(BaseAPIEx_CCore* transport);
    ~AuthAPI_CCoreTF() override;

    COSRet initPIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* pin, size_t length) override;
    COSRet verifyPIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* pin, size_t length) override;
    COSRet changePIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* oldPin, size_t oldLength,
                     const uint8_t* newPin, size_t newLength) override;
    // A verify without data: the card answers with the count alone.
    COSRet getRetryCount(void* devHandle, void* devCtx, uint8_t pinType, size_t* count) override;
    COSRet getPINInitState(void* devHandle, void* devCtx, uint8_t pinType, uint8_t* state) override;
    COSRet clearPINState(void* devHandle, void* devCtx, uint8_t pinType) override;

    BaseAPIEx_CCore* transport() const { return m_transport; }

private:
    // The guards of the operations that carry PINs: a missing parser or a
    // PIN out of its bounds are both RECVPARSER_INVALID, as the card family
    // has always answered them.
    bool pinUsable(const uint8_t* pin, size_t length) const;
    // A command whose reply is one byte.
    COSRet readByte(void* devHandle, const void* devCtx, uint8_t ins, uint8_t* value);

    BaseAPIEx_CCore* m_transport;
    std::unique_ptr<RecvParser_SKF> m_parser;
};
