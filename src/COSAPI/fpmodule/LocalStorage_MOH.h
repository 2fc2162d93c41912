#pragma once
// The template store of a match-on-host module: one record file per enrolled
// finger in the store's folder, named by the finger's slot number printed
// with eight digits ("00000003"). Only names of exactly eight decimal digits
// are record files; anything else in the folder is left alone.
//
// A record of format 2 is stored as the format word (2, four bytes
// little-endian) followed by the SM4-CBC ciphertext (PKCS#7 padding, the
// record key and IV of LocalStorageSecrets) of the rest of the record; any
// other format is stored as its plain bytes.
#include <cstddef>
#include <string>

#include "COSAPIDef.h"
#include "LocalStorage.h"
#include "MOHRecord.h"

class LocalStorage_MOH : public LocalStorage {
public:
    // The highest slot whose name the listing recognises.
    static constexpr size_t MAX_INDEX = 99999999;

    explicit LocalStorage_MOH(const std::string& folder);
    ~LocalStorage_MOH() override;

    // Folder path + "%08zu" of the index. With out null *cap receives the
    // length needed (characters and the NUL); otherwise *cap holds the
    // capacity on entry and that length on return; a short capacity gives
    // BUFFER_TOO_SMALL with the length needed in *cap.
    COSRet getRecordFilePath(size_t index, char* out, size_t* cap) const;
    // The same for an index record (ARGUMENTBAD for null or another type).
    COSRet getRecordFilePath(const _COSAPI_FPRecord* record, char* out, size_t* cap) const;

    // A new record read from the slot's file; free it with freeMOHRecord.
    COSRet readRecord(const _COSAPI_FPRecord* record, MOHRecord** out) const;
    COSRet readRecord(size_t index, MOHRecord** out) const;
    // Creates the folder if needed and replaces the slot's file as a whole.
    // Slots above MAX_INDEX are refused (ARGUMENTBAD): the listing would not
    // see them.
    COSRet writeRecord(const _COSAPI_FPRecord* record, const MOHRecord* rec) const;
    COSRet writeRecord(size_t index, const MOHRecord* rec) const;

    // The stored records in ascending slot order. With items null *count
    // receives their number; otherwise *count holds the capacity on entry
    // (BUFFER_TOO_SMALL with the number needed when short) and the number
    // filled on return. An item that the caller prepared as a data record
    // (type 2, with its buffer in data and the buffer's size in size)
    // receives the record's id bytes; any other becomes an index record. A
    // folder that cannot be opened holds no records.
    COSRet getRecordList(_COSAPI_FPRecord* items, size_t* count) const;
    // Removes the slot's file of an index record (a missing one counts as
    // removed). When no record is left, the folder goes too if it is then
    // empty; nothing else in it is deleted.
    COSRet removeRecord(const _COSAPI_FPRecord* record) const;

    // The file-level forms.
    static COSRet readRecord(const char* path, MOHRecord** out);
    static COSRet writeRecord(const char* path, const MOHRecord* rec);

    // A new record of format 2, every other header byte zero, holding a copy
    // of the n template bytes.
    static COSRet initMOHRecord(const unsigned char* tpl, size_t n, MOHRecord** out);
    // A new record with old's header (format, reserved bytes, id) and the
    // new template.
    static COSRet copyMOHRecord(const MOHRecord* old, const unsigned char* tpl, size_t n, MOHRecord** out);
    // Releases a record (null allowed); always OK.
    static COSRet freeMOHRecord(MOHRecord* rec);
    // OK for exactly eight decimal digits, IN_DATA_INVALID for any other
    // name, ARGUMENTBAD for null.
    static COSRet checkRecordFileName(const char* name);

private:
    COSRet recordPath(size_t index, std::string& path) const;
};
