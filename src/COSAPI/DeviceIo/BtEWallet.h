#pragma once
// The Bluetooth transport: the device types of the Bluetooth e-wallets,
// keyboards and printers (0x0f, 0x27, 0x3c).
//
// This platform has no Bluetooth stack the driver may use, so every entry
// answers CALL_NOT_SUPPORTED and lists, opens and allocates nothing; the
// dispatcher therefore skips the three types when it enumerates. What a
// working transport would be given is fixed here all the same: each type's
// name filter (in the device-type table), the printer's GATT service and
// characteristics, and the cipher frame of the e-wallet's data.
//
// The e-wallet's cipher frame: the data length n (2 bytes, big-endian), the
// data, then p = (16 - (n + 2) % 16) % 16 bytes of value p, the whole
// enciphered with AES-256-CBC under a 32-byte key and a 16-byte IV without
// cipher padding.
#include <cstddef>
#include <cstdint>

#include "DevCommon.h"

// The printer's GATT service and its two characteristics, in the order a
// connection names them.
constexpr char BT_PRINTER_SERVICE_UUID[] = "0000ff00-0000-1000-8000-00805f9b34fb";
constexpr char BT_PRINTER_FIRST_CHARACTERISTIC_UUID[] = "0000ff01-0000-1000-8000-00805f9b34fb";
constexpr char BT_PRINTER_SECOND_CHARACTERISTIC_UUID[] = "0000ff02-0000-1000-8000-00805f9b34fb";

// The AES-256 key length of the e-wallet's cipher frame.
constexpr size_t BT_EWALLET_KEY_LENGTH = 32;

// Enumerators of the three types: each lists nothing (CALL_NOT_SUPPORTED).
DevRet BtEWallet_EnumDevice_Common_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet BtEWallet_EnumDevice_Keyboard_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet BtEWallet_EnumDevice_Printer_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
// The discovery of devices whose name begins with nameFilter ("" every
// device), for one device type.
DevRet BtEWallet_Inner_EnumDevice_Ex(const char* nameFilter, int32_t deviceType, void* filter, char* buffer,
                                     size_t* bufferLength, size_t* count);

// The connect entry of types 0x0f and 0x27.
DevRet BtEWallet_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// The connect entry of type 0x3c: a GATT connection to the printer's service
// and characteristics.
DevRet BtEWallet_Connect_Printer_Ex(const char* path, const _deviceContext* context, void** handleOut);
DevRet BtEWallet_Inner_Connect_Ex(const char* path, const _deviceContext* context, const char* serviceUuid,
                                  const char* firstCharacteristicUuid, const char* secondCharacteristicUuid,
                                  uint32_t flags, void** handleOut);

DevRet BtEWallet_DisConnect_Ex(void* handle, const _deviceContext* context);
DevRet BtEWallet_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                            uint8_t* output, size_t* outputLength);
DevRet BtEWallet_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// Builds the cipher frame of input (1 to 65535 bytes) and enciphers it into
// output. outputLength is in-out: the capacity of output, then the frame's
// length; a capacity below the frame gives BUFFER_TOO_SMALL with the length
// needed and writes nothing. keyLength must be 32; iv holds 16 bytes
// (ivLength is not read). ARGUMENTBAD for a missing key, input, output or
// length, HOST_MEMORY, CRYPTO_FAIL from the cipher.
DevRet BtEWallet_Inner_SendData_Encrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength,
                                        const uint8_t* input, size_t inputLength, uint8_t* output,
                                        size_t* outputLength);
// Deciphers a cipher frame and returns its data. A NULL output asks for the
// data length; a capacity below it gives BUFFER_TOO_SMALL with the length.
// A frame whose length field does not fit or whose padding bytes differ
// from their value is RECEIVE_DATA_INVALID; an input that is not a whole
// number of cipher blocks fails in the cipher (CRYPTO_FAIL).
DevRet BtEWallet_Inner_ReceiveData_Decrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                                           size_t ivLength, const uint8_t* input, size_t inputLength,
                                           uint8_t* output, size_t* outputLength);
