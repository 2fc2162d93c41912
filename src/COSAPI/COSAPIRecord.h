#pragma once
// The records that cross the facade, made and freed only here: data blobs,
// fingerprint records, enrolment and verification messages and results, and
// the secure-connection records. Every layer of the SDK uses them, so they
// live apart from the facade's device calls.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

COSRet COSAPI_DataBlob_New(_COSAPI_DATA_BLOB** out);
// Replaces the blob's bytes with a copy of `length` source bytes.
COSRet COSAPI_DataBlob_Set(_COSAPI_DATA_BLOB* blob, const uint8_t* source, size_t length);
// Frees the bytes; the blob stays, empty.
COSRet COSAPI_DataBlob_Clear(_COSAPI_DATA_BLOB* blob);
// Frees the blob and sets *blob to NULL.
COSRet COSAPI_DataBlob_Free(_COSAPI_DATA_BLOB** blob);

// Makes the record empty without freeing anything.
COSRet COSAPI_InitFPRecord(_COSAPI_FPRecord* record);
// Makes an index record; for empty or index records only (data is not freed).
COSRet COSAPI_InitFPRecord_Index(_COSAPI_FPRecord* record, size_t index);
// Makes a data record holding a copy of `size` source bytes (0 allowed).
COSRet COSAPI_InitFPRecord_Data(_COSAPI_FPRecord* record, const uint8_t* source, size_t size);
// Makes a data record with `size` uninitialised bytes.
COSRet COSAPI_InitFPRecord_Buffer(_COSAPI_FPRecord* record, size_t size);
// Frees a data record's bytes and makes the record empty.
COSRet COSAPI_FreeFPRecord(_COSAPI_FPRecord* record);
// Frees the destination, then copies the source (index, or a fresh copy of
// the bytes). A source that is neither leaves the destination of that type
// without data and gives ARGUMENTBAD.
COSRet COSAPI_CopyFPRecord(_COSAPI_FPRecord* destination, const _COSAPI_FPRecord* source);
// An array of `count` empty records, freed with COSAPI_DeleteFPRecord.
COSRet COSAPI_NewFPRecord(size_t count, _COSAPI_FPRecord** out);
void COSAPI_DeleteFPRecord(_COSAPI_FPRecord* records, size_t count);

COSRet COSAPI_InitEnrollFPMessage(_COSAPI_EnrollFPMessage* message);
COSRet COSAPI_FreeEnrollFPMessage(_COSAPI_EnrollFPMessage* message);
COSRet COSAPI_NewEnrollFPMessage(size_t count, _COSAPI_EnrollFPMessage** out);
void COSAPI_DeleteEnrollFPMessage(_COSAPI_EnrollFPMessage* messages, size_t count);

COSRet COSAPI_InitVerifyFPMessage(_COSAPI_VerifyFPMessage* message);
// Frees the embedded record of a range-form message; a list-form message
// does not own its candidates.
COSRet COSAPI_FreeVerifyFPMessage(_COSAPI_VerifyFPMessage* message);
COSRet COSAPI_NewVerifyFPMessage(size_t count, _COSAPI_VerifyFPMessage** out);
void COSAPI_DeleteVerifyFPMessage(_COSAPI_VerifyFPMessage* messages, size_t count);

COSRet COSAPI_InitVerifyFPResult(_COSAPI_VerifyFPResult* result);
COSRet COSAPI_FreeVerifyFPResult(_COSAPI_VerifyFPResult* result);
COSRet COSAPI_NewVerifyFPResult(size_t count, _COSAPI_VerifyFPResult** out);
void COSAPI_DeleteVerifyFPResult(_COSAPI_VerifyFPResult* results, size_t count);

// Secure-connection records: every pointer non-NULL and every length
// non-zero, else ARGUMENTBAD and nothing is made. A record is either
// complete or absent.
COSRet COSAPI_SDCP_Handshake_Host_New(const uint8_t* data1, size_t length1, const uint8_t* data2, size_t length2,
                                      _COSAPI_SDCP_Handshake_Host** out);
COSRet COSAPI_SDCP_Handshake_Device_New(const uint8_t* data1, size_t length1, const uint8_t* data2, size_t length2,
                                        const uint8_t* data3, size_t length3, const uint8_t* data4, size_t length4,
                                        const uint8_t* data5, size_t length5, const uint8_t* data6, size_t length6,
                                        const uint8_t* data7, size_t length7, const uint8_t* data8, size_t length8,
                                        const uint8_t* data9, size_t length9, const uint8_t* data10,
                                        size_t length10, _COSAPI_SDCP_Handshake_Device** out);
COSRet COSAPI_SDCP_Reconnect_Host_New(const uint8_t* data, size_t length, _COSAPI_SDCP_Reconnect_Host** out);
COSRet COSAPI_SDCP_Reconnect_Device_New(const uint8_t* data, size_t length, _COSAPI_SDCP_Reconnect_Device** out);
// Free each blob in order (the first failure is returned), then the record;
// *record becomes NULL.
COSRet COSAPI_SDCP_Handshake_Host_Free(_COSAPI_SDCP_Handshake_Host** record);
COSRet COSAPI_SDCP_Handshake_Device_Free(_COSAPI_SDCP_Handshake_Device** record);
COSRet COSAPI_SDCP_Reconnect_Host_Free(_COSAPI_SDCP_Reconnect_Host** record);
COSRet COSAPI_SDCP_Reconnect_Device_Free(_COSAPI_SDCP_Reconnect_Device** record);
