#pragma once
// The SDK facade: the only entrance to the device SDK. It enumerates devices
// by COS type, opens and closes connections through the factory, forwards
// every device, PIN and fingerprint call to the connection's API objects and
// makes and frees the records that cross it.
//
// Every function returns an SDK return code. ctx is a connection handle from
// COSAPI_Connect; devCtx is the caller's per-call device context, NULL for
// defaults. The facade takes no lock: the caller serialises the calls of one
// connection.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSAPIRecord.h"
#include "COSReturnCode.h"

// Library configuration byte; 0 at load, set by COSAPI_SetLibraryConfigure.
extern uint8_t g_COSAPI_LibConfigure;

// ---- Enumeration and connection ----

// Lists every device DeviceIo finds, once per COS type of its device type, in
// the factory's order; devices whose type has no COS type are left out.
// `count`: capacity of `out` in, elements written out. A NULL `out` only
// reports the number; a short `out` gives BUFFER_TOO_SMALL with the number
// needed and writes nothing.
COSRet COSAPI_EnumDevice(const void* filter, _COSAPI_ENUM_ELEMENT* out, size_t* count);
// Opens the element's device for its COS type; *out is written only on
// success, and a failure leaves nothing open.
COSRet COSAPI_Connect(const _COSAPI_ENUM_ELEMENT* element, const _cosDeviceContext* devCtx, _COSAPIContext** out);
// Closes the connection and frees the handle, whatever closing reports.
COSRet COSAPI_DisConnect(_COSAPIContext* ctx, const _cosDeviceContext* devCtx);
COSRet COSAPI_DevTypeFromCOSType(_COSAPI_COSTYPE cosType, _DEV_DEVTYPE* out);
// The COS types of a device type; *count is the room of `list` (NULL: only
// the number), a short list gives BUFFER_TOO_SMALL with the number needed.
COSRet COSAPI_COSTypesFromDevType(_DEV_DEVTYPE devType, _COSAPI_COSTYPE* list, size_t* count);
COSRet COSAPI_SetLibraryConfigure(uint8_t value);

// ---- Device ----

// Zeroes `info`, stores the COS type when the mask has COSAPI_DEVINFO_COSTYPE
// and lets the device fill the rest.
COSRet COSAPI_GetDeviceInfo(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t mask, _COSAPI_DevInfo* info);
COSRet COSAPI_FormatDevice(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t type, const uint8_t* data,
                           size_t length);
COSRet COSAPI_SignWithSM2(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* in, size_t inLength,
                          uint8_t* out, size_t* outLength);
COSRet COSAPI_SwitchSerialParameter(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t baudRate,
                                    uint8_t flowControl, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
COSRet COSAPI_SetCommCryptKey(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* key, size_t length);
COSRet COSAPI_ImportCommCryptKey(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* key,
                                 size_t length);
COSRet COSAPI_SendCommand(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* in, size_t inLength,
                          uint8_t* out, size_t* outLength);
COSRet COSAPI_SendCommandEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                            const uint8_t* in, size_t inLength, uint8_t* out, size_t* outLength);
COSRet COSAPI_Shuffle(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_SetUSBSelectiveSuspend(_COSAPIContext* ctx, _cosDeviceContext* devCtx, size_t delayMs);
COSRet COSAPI_FPModule_ClearCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_FPModule_DownloadCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* image,
                                   size_t length, COSAPI_ProgressCallback progress, void* progressArgument);
COSRet COSAPI_FPModule_UpdateCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* image,
                                 size_t length, COSAPI_ProgressCallback progress, void* progressArgument);
COSRet COSAPI_FPModule_ToLoader(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t value1, uint32_t value2);
COSRet COSAPI_FPModule_ToLoader_V2(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t value1,
                                   uint32_t value2);
COSRet COSAPI_FPModule_GetChallenge(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out,
                                    size_t* outLength);
COSRet COSAPI_FPModule_WriteSN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* serial,
                               size_t length);

// ---- PINs ----

COSRet COSAPI_InitPIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* pin,
                      size_t length);
COSRet COSAPI_VerifyPIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* pin,
                        size_t length);
COSRet COSAPI_ChangePIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* oldPin,
                        size_t oldLength, const uint8_t* newPin, size_t newLength);
COSRet COSAPI_GetRetryCount(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, size_t* count);
COSRet COSAPI_GetPINInitState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, uint8_t* state);
COSRet COSAPI_ClearPINState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType);
COSRet COSAPI_GetPINVerifyState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, uint8_t* state);

// ---- Fingerprints ----

COSRet COSAPI_EnrollFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_EnrollFPMessage* message);
COSRet COSAPI_GetEnrollFPStateEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_FPRecord* record);
COSRet COSAPI_GetEnrollFPState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* record);
COSRet COSAPI_VerifyFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_VerifyFPMessage* message);
COSRet COSAPI_GetVerifyFPStateEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_VerifyFPResult* results,
                                 size_t* count);
COSRet COSAPI_GetVerifyFPState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_VerifyFPResult* results,
                               size_t* count);
COSRet COSAPI_AbortFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_CalibrateFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_GetFPList(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* records, size_t* count);
COSRet COSAPI_GetFPList_BIOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* records,
                             size_t* count);
COSRet COSAPI_DeleteFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* records,
                       size_t count);
COSRet COSAPI_IsFPRecordsEqual(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* a,
                               const _COSAPI_FPRecord* b);
COSRet COSAPI_EnrollImage(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_GetSensorImage(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t type, uint8_t* out,
                             size_t* outLength);
COSRet COSAPI_GetEnrollFPData(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out, size_t* outLength);
COSRet COSAPI_GetEnrollFPModule(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out, size_t* outLength);
COSRet COSAPI_ImportFPData(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* data, size_t length);
COSRet COSAPI_ImportFPModule(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* data, size_t length);
COSRet COSAPI_WriteFPName(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record,
                          const char* name);
COSRet COSAPI_ReadFPName(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record, char* name,
                         size_t* nameLength);
COSRet COSAPI_GetFPVerifyState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record,
                               uint8_t* state);
COSRet COSAPI_SetFPSensorParam(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPSensorParam* param);
COSRet COSAPI_GetFPSensorParam(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPSensorParam* param);

// ---- Secure connection ----
//
// These calls carry the secure device connection's values between the caller
// and the module and nothing more: no certificate, signature or MAC is checked
// here. Before trusting a secure connection the caller must validate the
// module's certificate chain (the module certificate against the two CA
// certificates of the connect record, which are empty when the build carries
// none), verify the module's signatures, complete the key agreement and check
// the connect MAC; likewise the reconnect and identification MACs.

COSRet COSAPI_SDCP_GetCertSizes(_COSAPIContext* ctx, _cosDeviceContext* devCtx, size_t* size1, size_t* size2,
                                size_t* size3);
COSRet COSAPI_SDCP_ConnectSecure(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_SDCP_Handshake_Host* host, _COSAPI_SDCP_Handshake_Device** device);
COSRet COSAPI_SDCP_ReonnectSecure(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                  const _COSAPI_SDCP_Reconnect_Host* host, _COSAPI_SDCP_Reconnect_Device** device);
COSRet COSAPI_SDCP_EnrollBegin(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_DATA_BLOB** out);
COSRet COSAPI_SDCP_EnrollCommit(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_DATA_BLOB* in);
COSRet COSAPI_SDCP_EnrollDiscard(_COSAPIContext* ctx, _cosDeviceContext* devCtx);
COSRet COSAPI_SDCP_IdentifyConfirm(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_DATA_BLOB* in,
                                   _COSAPI_DATA_BLOB** out1, _COSAPI_DATA_BLOB** out2);
COSRet COSAPI_SDCP_GetSecureFPList(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                   _COSAPI_SDCP_SecureFingerType type, _COSAPI_FPRecord* records, size_t* count);
COSRet COSAPI_SDCP_SetCertProtect(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t flag);

// ---- Records: made and freed by the functions of COSAPIRecord.h ----

// ---- Internal steps, offered for the SDK's own use ----

COSRet COSAPI_Inner_InitContext(_COSAPIContext** out, void* devHandle, _COSAPI_COSTYPE cosType);
COSRet COSAPI_Inner_FreeContext(_COSAPIContext* ctx);
bool COSAPI_Inner_IsDiskDevice(_DEV_DEVTYPE devType);
// Splits a disk device name "..&A&..&B&N...#C": A, B and C as texts, N as a
// number.
COSRet COSAPI_Inner_GetDiskSeperateNames(const char* name, char* partA, size_t capacityA, char* partB,
                                         size_t capacityB, char* partC, size_t capacityC, size_t* number);
// `same` is 1 when both names have equal A, B and C; `needUpdate` is then 1
// when the number of name1 is below that of name2.
COSRet VT_COSAPI_Inner_IsDiskNameNeedUpdate(const char* name1, const char* name2, uint8_t* same,
                                            uint8_t* needUpdate);
