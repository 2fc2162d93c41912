#pragma once
// Slot bookkeeping on the module's record list, and a host store of finger
// record files: one folder per name under the storage folder, one file per
// record named by its decimal number. The driver keeps its fingers on the
// module and in the service's database; the record files are there for
// callers that want a copy on the host.
//
// Names become folder names: a name holding '/' or "..", or one that names
// no folder of its own ("" and "."), is refused. Folders are made 0700 and
// files 0600, every write goes through a temporary file that is renamed over
// the record, and removals never follow a link.
#include <cstddef>
#include <cstdint>
#include <string>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

constexpr size_t VT_STORE_SERIAL_SIZE = 32;
constexpr size_t VT_STORE_NAME_SIZE = 128;  // NUL-terminated: 127 characters at most
constexpr size_t VT_STORE_DATA_SIZE = 30720;

#pragma pack(push, 1)
// One record file, byte for byte; counts in host byte order.
struct _vt_store_data {
    uint32_t format;      // 0: the record maker does not set it
    uint32_t deviceWord;  // the version word of the device information
    uint8_t serial[VT_STORE_SERIAL_SIZE];  // the serial of the device information
    char name[VT_STORE_NAME_SIZE];
    uint8_t dataType;  // 1 slot index, 2 template bytes
    uint32_t length;   // 4 for an index, else the template length
    uint8_t data[VT_STORE_DATA_SIZE];  // the index most significant byte first, or the template
};
#pragma pack(pop)
static_assert(sizeof(_vt_store_data) == 30893, "a record file is 30893 bytes");

class FingerStorage {
public:
    // Tells whether a stored record belongs to the caller's current context
    // (the same module, say): 0 when it does; any other code keeps it out of
    // matching and protects it from deletion.
    using Filter = COSRet (*)(const _vt_store_data* stored, void* filterData);

    // The storage folder, ending in '/'.
    static std::string storageFolder();

    // A record file for the finger: device word, serial, name and the
    // record. A template of 0 bytes or above the data room, or a name above
    // 127 characters, gives DATA_LEN_ERROR; another data type NOT_SUPPORTED.
    static COSRet fpRecord2StoreData(const _COSAPI_DevInfo* info, const char* name,
                                     const _COSAPI_FPRecord* record, _vt_store_data* out);
    // Whole-file write (DATA_WRITE_ERROR when the bytes do not all reach the
    // disk) and read (up to the record's size; the rest stays zero); a file
    // that cannot be made or opened gives FILE_NOT_FOUND.
    static COSRet write_file(const char* path, const _vt_store_data* record);
    static COSRet read_file(const char* path, _vt_store_data* record);
    // Makes every missing folder of the path.
    static COSRet mkdirs(const char* path);
    // Removes the folder's regular files and sub-folders, depth first, then
    // the folder; other entries (links among them) stay, and then so does
    // the folder (UNKOWN).
    static COSRet rmdir(const char* path);
    // 0 when the text is decimal digits only.
    static COSRet validateRecordFileName(const char* text);

    // Writes the record under the lowest free number of the name's folder.
    static COSRet storeFinger(const char* name, const _vt_store_data* record);
    // The name's records in ascending number order; a null array asks for
    // the count. A missing folder holds none.
    static COSRet readFingers(const char* name, _vt_store_data* records, size_t* count);
    // Renumbers the name's record files 0, 1, 2 ... keeping their order.
    static COSRet reorderFinger(const char* name);
    // Removes each of the name's record files equal to one of the records.
    static COSRet deleteFingers(const char* name, const _vt_store_data* records, size_t count);
    // Removes the whole store.
    static COSRet deleteAllFingers();
    // Gives the first of the name's records named oldName the name newName
    // (cut to 127 characters).
    static COSRet renameFinger(const char* name, const char* oldName, const char* newName);

    // The lowest slot at or above start that the list (index records, or
    // values, in ascending order, no repeats) does not hold.
    static COSRet findFreeIndex(size_t start, const _COSAPI_FPRecord* records, size_t count,
                                size_t* freeIndex);
    static COSRet findFreeIndex(size_t start, const size_t* values, size_t count, size_t* freeIndex);

    // 0 when the stored record is the same finger as the record; the
    // filter's code when it excludes the stored record (a null filter
    // excludes none); IN_DATA_INVALID otherwise.
    static COSRet isSameRecord(const _vt_store_data* stored, const _COSAPI_FPRecord* record,
                               Filter filter, void* filterData);
    // Reconciles the name's record files with the module's list (read in
    // the given record form through the facade handle): the files of the
    // caller's context that no module record matches are deleted. Of the
    // files named recordName (all, when it is null), getValidRecords gives
    // the matching module records and getValidStores the matched files; a
    // null output asks for the count.
    static COSRet getValidRecords(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type,
                                  _COSAPI_FPRecord* records, size_t* count, Filter filter,
                                  void* filterData, const char* recordName);
    static COSRet getValidStores(const char* name, _COSAPIContext* handle, _COSAPI_FPDataType type,
                                 _vt_store_data* stores, size_t* count, Filter filter, void* filterData,
                                 const char* recordName);
};
