// The facade's record functions: blobs, fingerprint records, enrolment and
// verification messages and results, and the secure-connection records.
#include <cstdint>
#include <cstring>
#include <new>

#include "COSAPIRecord.h"
#include "COSGuard.h"

namespace {

// Template bytes, copied when `source` is given.
uint8_t* newBytes(const uint8_t* source, size_t size) {
    // nothrow turns allocation failure into nullptr, which callers report as HOST_MEMORY. Size 0
    // still asks for a zero-length array. A null source leaves the bytes uninitialised, which is
    // how the buffer form works.
    uint8_t* bytes = new (std::nothrow) uint8_t[size];
    if (bytes != nullptr && source != nullptr && size != 0) std::memcpy(bytes, source, size);
    return bytes;
}

// `data` is neither freed nor cleared here, so this is meant for records that own no bytes.
// releaseRecord frees the bytes first.
void emptyRecord(_COSAPI_FPRecord* record) {
    record->type = COSAPI_FPDATA_EMPTY;
    record->index = 0;
    record->size = 0;
}

// Only a DATA record owns `data`. Index and empty records reach emptyRecord without any delete.
void releaseRecord(_COSAPI_FPRecord* record) {
    if (record->type == COSAPI_FPDATA_DATA) delete[] record->data;
    emptyRecord(record);
}

// Gives a data record `size` bytes, copied from `source` when given. The old
// bytes are released only after the new ones are made, so a source inside
// the record itself stays readable.
COSRet setRecordData(_COSAPI_FPRecord* record, const uint8_t* source, size_t size) {
    uint8_t* bytes = newBytes(source, size);
    if (bytes == nullptr) return COSRet::HOST_MEMORY;
    releaseRecord(record);
    record->type = COSAPI_FPDATA_DATA;
    record->data = bytes;
    record->size = size;
    return COSRet::OK;
}

// The New and Delete functions of a record family: `count` records in one
// block, each initialised; on Delete each is freed before the block.
// A count whose block could not exist (a caller's n - 1 with n 0, say) is
// refused before anything is allocated.
template <typename T, COSRet (*Init)(T*)>
COSRet newArray(const char* entry, size_t count, T** out) {
    // *out is cleared before any other check, so every later failure leaves the caller with
    // nullptr.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    // For example, a count of SIZE_MAX from n - 1 with n zero exceeds PTRDIFF_MAX / sizeof(T) and
    // is refused. Staying under that bound also keeps count * sizeof(T) from overflowing inside
    // new[].
    if (count > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T)) return COSRet::ARGUMENTBAD;
    // `entry` is the public function's __func__, passed to cosGuard together with the allocation.
    return cosGuard(entry, [&] {
        T* block = new (std::nothrow) T[count];
        if (block == nullptr) return COSRet::HOST_MEMORY;
        // Init results are ignored. Each Init here fails only on a null pointer, and &block[i] is
        // never null. A count of 0 gives a valid empty block.
        for (size_t i = 0; i < count; ++i) Init(&block[i]);
        *out = block;
        return COSRet::OK;
    });
}

// `count` must be the value the block was made with. Every element's Free runs before delete[],
// and their results are ignored. A null block is a no-op.
template <typename T, COSRet (*Free)(T*)>
void deleteArray(T* items, size_t count) {
    if (items == nullptr) return;
    for (size_t i = 0; i < count; ++i) Free(&items[i]);
    delete[] items;
}

// One (bytes, length) value of a secure-connection record.
struct BlobSource {
    const uint8_t* data;
    size_t length;
};

// Every blob is freed even after a failure, and the first non-OK result is kept. For example, with
// results OK, ARGUMENTBAD, OK, the function returns ARGUMENTBAD. The record is deleted regardless.
template <typename Record, size_t N>
COSRet freeBlobRecord(Record** record) {
    if (record == nullptr || *record == nullptr) return COSRet::ARGUMENTBAD;
    COSRet first = COSRet::OK;
    for (size_t i = 0; i < N; ++i) {
        const COSRet r = COSAPI_DataBlob_Free(&(*record)->blob[i]);
        if (first == COSRet::OK) first = r;
    }
    delete *record;
    *record = nullptr;
    return first;
}

template <typename Record, size_t N>
COSRet newBlobRecord(const BlobSource (&sources)[N], Record** out) {
    // Fails the build if a caller's source count differs from the length of the record's blob
    // array.
    static_assert(N == sizeof(Record::blob) / sizeof(Record::blob[0]), "one value per blob");
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    // All inputs are checked before anything is allocated, so a bad value in the last position
    // makes nothing.
    for (const BlobSource& source : sources) {
        if (source.data == nullptr || source.length == 0) return COSRet::ARGUMENTBAD;
    }
    // Value-initialising with {} makes every blob pointer null, so a partly built record can be
    // freed.
    Record* record = new (std::nothrow) Record{};
    if (record == nullptr) return COSRet::HOST_MEMORY;
    for (size_t i = 0; i < N; ++i) {
        COSRet r = COSAPI_DataBlob_New(&record->blob[i]);
        if (r == COSRet::OK) r = COSAPI_DataBlob_Set(record->blob[i], sources[i].data, sources[i].length);
        if (r != COSRet::OK) {
            // Blobs not yet made are still null, so Free reports ARGUMENTBAD for them, and that
            // result is discarded. *out is written only on success.
            freeBlobRecord<Record, N>(&record);
            return r;
        }
    }
    *out = record;
    return COSRet::OK;
}

}  // namespace

// ---- Blobs ----

COSRet COSAPI_DataBlob_New(_COSAPI_DATA_BLOB** out) {
    // A failed allocation leaves *out null.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = new (std::nothrow) _COSAPI_DATA_BLOB{nullptr, 0};
    return *out != nullptr ? COSRet::OK : COSRet::HOST_MEMORY;
}

// The copy is made before the old bytes are freed. A failure leaves the blob unchanged, and the
// source may point into the blob's own data.
COSRet COSAPI_DataBlob_Set(_COSAPI_DATA_BLOB* blob, const uint8_t* source, size_t length) {
    if (blob == nullptr || source == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    uint8_t* bytes = newBytes(source, length);
    if (bytes == nullptr) return COSRet::HOST_MEMORY;
    // The first Set on a new blob deletes a null pointer, which does nothing.
    delete[] blob->data;
    blob->data = bytes;
    blob->length = length;
    return COSRet::OK;
}

COSRet COSAPI_DataBlob_Clear(_COSAPI_DATA_BLOB* blob) {
    if (blob == nullptr) return COSRet::ARGUMENTBAD;
    delete[] blob->data;
    blob->data = nullptr;
    blob->length = 0;
    return COSRet::OK;
}

COSRet COSAPI_DataBlob_Free(_COSAPI_DATA_BLOB** blob) {
    if (blob == nullptr || *blob == nullptr) return COSRet::ARGUMENTBAD;
    // The blob is known to be non-null here, so Clear cannot fail.
    COSAPI_DataBlob_Clear(*blob);
    delete *blob;
    *blob = nullptr;
    return COSRet::OK;
}

// ---- Fingerprint records ----

COSRet COSAPI_InitFPRecord(_COSAPI_FPRecord* record) {
    if (record == nullptr) return COSRet::ARGUMENTBAD;
    emptyRecord(record);
    return COSRet::OK;
}

COSRet COSAPI_InitFPRecord_Index(_COSAPI_FPRecord* record, size_t index) {
    if (record == nullptr) return COSRet::ARGUMENTBAD;
    // `data` and `size` are left as they were.
    record->type = COSAPI_FPDATA_INDEX;
    record->index = index;
    return COSRet::OK;
}

COSRet COSAPI_InitFPRecord_Data(_COSAPI_FPRecord* record, const uint8_t* source, size_t size) {
    // Unlike the buffer form, a source is required. A size of 0 gives a data record with a
    // zero-length allocation.
    if (record == nullptr || source == nullptr) return COSRet::ARGUMENTBAD;
    return setRecordData(record, source, size);
}

COSRet COSAPI_InitFPRecord_Buffer(_COSAPI_FPRecord* record, size_t size) {
    if (record == nullptr) return COSRet::ARGUMENTBAD;
    // The null source makes newBytes skip the copy.
    return setRecordData(record, nullptr, size);
}

COSRet COSAPI_FreeFPRecord(_COSAPI_FPRecord* record) {
    if (record == nullptr) return COSRet::ARGUMENTBAD;
    // Safe to repeat, since the record is empty after the first call.
    releaseRecord(record);
    return COSRet::OK;
}

COSRet COSAPI_CopyFPRecord(_COSAPI_FPRecord* destination, const _COSAPI_FPRecord* source) {
    if (destination == nullptr || source == nullptr) return COSRet::ARGUMENTBAD;
    if (destination == source) return source->type == COSAPI_FPDATA_INDEX || source->type == COSAPI_FPDATA_DATA
                                          ? COSRet::OK
                                          : COSRet::ARGUMENTBAD;
    releaseRecord(destination);
    switch (source->type) {
        case COSAPI_FPDATA_INDEX:
            destination->type = COSAPI_FPDATA_INDEX;
            destination->index = source->index;
            return COSRet::OK;
        case COSAPI_FPDATA_DATA:
            // A null source with size 0 is accepted and gives a zero-length copy. On refusal the
            // destination has already been emptied.
            if (source->data == nullptr && source->size != 0) return COSRet::ARGUMENTBAD;
            return setRecordData(destination, source->data, source->size);
        default:
            destination->type = source->type;
            return COSRet::ARGUMENTBAD;
    }
}

COSRet COSAPI_NewFPRecord(size_t count, _COSAPI_FPRecord** out) {
    // __func__ gives newArray this function's own name.
    return newArray<_COSAPI_FPRecord, COSAPI_InitFPRecord>(__func__, count, out);
}

void COSAPI_DeleteFPRecord(_COSAPI_FPRecord* records, size_t count) {
    deleteArray<_COSAPI_FPRecord, COSAPI_FreeFPRecord>(records, count);
}

// ---- Enrolment messages ----

COSRet COSAPI_InitEnrollFPMessage(_COSAPI_EnrollFPMessage* message) {
    if (message == nullptr) return COSRet::ARGUMENTBAD;
    // The message's record is reset without being freed. Use COSAPI_FreeEnrollFPMessage on a
    // message that holds data.
    emptyRecord(&message->record);
    message->pressCount = 0;
    message->option2 = 0;
    message->option1 = 0;
    message->option0 = 0;
    return COSRet::OK;
}

COSRet COSAPI_FreeEnrollFPMessage(_COSAPI_EnrollFPMessage* message) {
    if (message == nullptr) return COSRet::ARGUMENTBAD;
    releaseRecord(&message->record);
    // After the bytes are freed, re-initialising also zeroes pressCount and the options.
    return COSAPI_InitEnrollFPMessage(message);
}

COSRet COSAPI_NewEnrollFPMessage(size_t count, _COSAPI_EnrollFPMessage** out) {
    return newArray<_COSAPI_EnrollFPMessage, COSAPI_InitEnrollFPMessage>(__func__, count, out);
}

void COSAPI_DeleteEnrollFPMessage(_COSAPI_EnrollFPMessage* messages, size_t count) {
    deleteArray<_COSAPI_EnrollFPMessage, COSAPI_FreeEnrollFPMessage>(messages, count);
}

// ---- Verification messages ----

COSRet COSAPI_InitVerifyFPMessage(_COSAPI_VerifyFPMessage* message) {
    if (message == nullptr) return COSRet::ARGUMENTBAD;
    message->mode = 0;
    emptyRecord(&message->range.start);
    message->range.count = 0;
    return COSRet::OK;
}

COSRet COSAPI_FreeVerifyFPMessage(_COSAPI_VerifyFPMessage* message) {
    if (message == nullptr) return COSRet::ARGUMENTBAD;
    // In any other mode, the range start is reset by Init without a delete.
    if (message->mode == COSAPI_VERIFY_MODE_RANGE) releaseRecord(&message->range.start);
    return COSAPI_InitVerifyFPMessage(message);
}

COSRet COSAPI_NewVerifyFPMessage(size_t count, _COSAPI_VerifyFPMessage** out) {
    return newArray<_COSAPI_VerifyFPMessage, COSAPI_InitVerifyFPMessage>(__func__, count, out);
}

void COSAPI_DeleteVerifyFPMessage(_COSAPI_VerifyFPMessage* messages, size_t count) {
    deleteArray<_COSAPI_VerifyFPMessage, COSAPI_FreeVerifyFPMessage>(messages, count);
}

// ---- Verification results ----

COSRet COSAPI_InitVerifyFPResult(_COSAPI_VerifyFPResult* result) {
    if (result == nullptr) return COSRet::ARGUMENTBAD;
    // score is zeroed together with the record, so a reused result starts with no score.
    emptyRecord(&result->record);
    result->score = 0;
    return COSRet::OK;
}

COSRet COSAPI_FreeVerifyFPResult(_COSAPI_VerifyFPResult* result) {
    if (result == nullptr) return COSRet::ARGUMENTBAD;
    // Frees the record's bytes, then Init zeroes score as well.
    releaseRecord(&result->record);
    return COSAPI_InitVerifyFPResult(result);
}

COSRet COSAPI_NewVerifyFPResult(size_t count, _COSAPI_VerifyFPResult** out) {
    return newArray<_COSAPI_VerifyFPResult, COSAPI_InitVerifyFPResult>(__func__, count, out);
}

void COSAPI_DeleteVerifyFPResult(_COSAPI_VerifyFPResult* results, size_t count) {
    deleteArray<_COSAPI_VerifyFPResult, COSAPI_FreeVerifyFPResult>(results, count);
}

// ---- Secure-connection records ----

COSRet COSAPI_SDCP_Handshake_Host_New(const uint8_t* data1, size_t length1, const uint8_t* data2, size_t length2,
                                      _COSAPI_SDCP_Handshake_Host** out) {
    // Source order fixes blob order: data1 goes to blob[0], data2 to blob[1].
    const BlobSource sources[] = {{data1, length1}, {data2, length2}};
    return newBlobRecord(sources, out);
}

COSRet COSAPI_SDCP_Handshake_Device_New(const uint8_t* data1, size_t length1, const uint8_t* data2, size_t length2,
                                        const uint8_t* data3, size_t length3, const uint8_t* data4, size_t length4,
                                        const uint8_t* data5, size_t length5, const uint8_t* data6, size_t length6,
                                        const uint8_t* data7, size_t length7, const uint8_t* data8, size_t length8,
                                        const uint8_t* data9, size_t length9, const uint8_t* data10,
                                        size_t length10, _COSAPI_SDCP_Handshake_Device** out) {
    // Ten sources fill blob[0] through blob[9] in argument order. Any null pointer or zero length
    // among them refuses the whole record.
    const BlobSource sources[] = {{data1, length1}, {data2, length2}, {data3, length3},  {data4, length4},
                                  {data5, length5}, {data6, length6}, {data7, length7},  {data8, length8},
                                  {data9, length9}, {data10, length10}};
    return newBlobRecord(sources, out);
}

COSRet COSAPI_SDCP_Reconnect_Host_New(const uint8_t* data, size_t length, _COSAPI_SDCP_Reconnect_Host** out) {
    // A single source fills blob[0].
    const BlobSource sources[] = {{data, length}};
    return newBlobRecord(sources, out);
}

COSRet COSAPI_SDCP_Reconnect_Device_New(const uint8_t* data, size_t length, _COSAPI_SDCP_Reconnect_Device** out) {
    const BlobSource sources[] = {{data, length}};
    return newBlobRecord(sources, out);
}

COSRet COSAPI_SDCP_Handshake_Host_Free(_COSAPI_SDCP_Handshake_Host** record) {
    // The blob count is taken from the header's constant, which must match the record's array
    // length.
    return freeBlobRecord<_COSAPI_SDCP_Handshake_Host, COSAPI_SDCP_HANDSHAKE_HOST_BLOBS>(record);
}

COSRet COSAPI_SDCP_Handshake_Device_Free(_COSAPI_SDCP_Handshake_Device** record) {
    return freeBlobRecord<_COSAPI_SDCP_Handshake_Device, COSAPI_SDCP_HANDSHAKE_DEVICE_BLOBS>(record);
}

COSRet COSAPI_SDCP_Reconnect_Host_Free(_COSAPI_SDCP_Reconnect_Host** record) {
    return freeBlobRecord<_COSAPI_SDCP_Reconnect_Host, COSAPI_SDCP_RECONNECT_HOST_BLOBS>(record);
}

COSRet COSAPI_SDCP_Reconnect_Device_Free(_COSAPI_SDCP_Reconnect_Device** record) {
    return freeBlobRecord<_COSAPI_SDCP_Reconnect_Device, COSAPI_SDCP_RECONNECT_DEVICE_BLOBS>(record);
}
