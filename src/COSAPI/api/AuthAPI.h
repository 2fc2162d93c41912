/*
 * Declares the PIN interface that device classes derive from. It has a default constructor and
 * forbids copying. Its virtual operations are overridden only for the PINs a device supports, and
 * every other operation falls back to the base answer.
 */
#pragma once
// PINs of a connection. Every operation takes the DeviceIo handle and the
// caller's device context first; all answer NOT_SUPPORTED here.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class AuthAPI {
public:
    AuthAPI() = default;
    virtual ~AuthAPI();
    // Deleting copy and assignment keeps a derived object from being sliced into a plain AuthAPI
    // by value.
    AuthAPI(const AuthAPI&) = delete;
    AuthAPI& operator=(const AuthAPI&) = delete;

    virtual COSRet initPIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* pin, size_t length);
    virtual COSRet verifyPIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* pin, size_t length);
    // The old and new PIN each carry their own length.
    virtual COSRet changePIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* oldPin, size_t oldLength,
                             const uint8_t* newPin, size_t newLength);
    // The two type and data pairs are separate blocks; their meaning belongs to the class that
    // overrides this.
    virtual COSRet reloadPIN(void* devHandle, void* devCtx, uint8_t type1, const uint8_t* data1, size_t length1,
                             uint8_t type2, const uint8_t* data2, size_t length2);
    // count and state are out-parameters, filled only by overriding classes.
    virtual COSRet getRetryCount(void* devHandle, void* devCtx, uint8_t pinType, size_t* count);
    virtual COSRet getPINInitState(void* devHandle, void* devCtx, uint8_t pinType, uint8_t* state);
    virtual COSRet clearPINState(void* devHandle, void* devCtx, uint8_t pinType);
    virtual COSRet getPINVerifyState(void* devHandle, void* devCtx, uint8_t pinType, uint8_t* state);
};
