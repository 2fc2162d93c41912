#pragma once
// The HID e-wallet: raw commands, in clear or, once a link key is agreed,
// in the transport's enciphered channel. The channel opens only for an
// e-wallet whose device key carries the maker's signature
// (EWalletSettings); the link key goes to it enciphered under that device
// key.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDEWallet.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDEWallet.h"

class DevAPI_HIDEWallet : public KeyDevice<BaseAPIEx_HIDEWallet, ProtocalParam_HIDEWallet> {
public:
    // The link cipher (AES-256-CBC) takes keys of this length.
    static constexpr size_t SESSION_KEY_SIZE = 32;
    // The longest device key whose ciphertext fits the open command's
    // one-byte Lc.
    static constexpr size_t DEVICE_KEY_MAX = 128;

    explicit DevAPI_HIDEWallet(BaseAPIEx_HIDEWallet* transport);
    ~DevAPI_HIDEWallet() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Closes an open channel first (a failure keeps the connection).
    COSRet uninitdevice(void* devHandle, void* devCtx) override;
    // A key (SESSION_KEY_SIZE bytes) opens the channel; null or length 0
    // closes it.
    COSRet setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

private:
    COSRet closeChannel(void* devHandle, void* devCtx);
    COSRet openChannel(void* devHandle, void* devCtx, const uint8_t* key, size_t length);
};
