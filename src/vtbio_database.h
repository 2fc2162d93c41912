#pragma once
// The service's feature database as the driver keeps it: one feature per
// enrolled finger, whose one sample is the Base64 text of a
// _vtbio_finger_storage record naming the module slot (or carrying the
// template bytes) and the serial of the module the finger was enrolled on.
// Reads keep only what the connected module still backs; at open the
// database and the module's records are reconciled in both directions.
#include <biometric_common.h>
#include <biometric_storage.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class FingerDevice;

constexpr uint32_t VTBIO_STORAGE_FORMAT = 1;
constexpr size_t VTBIO_STORAGE_SERIAL_SIZE = 32;
constexpr size_t VTBIO_STORAGE_DATA_SIZE = 30720;
// Room the sample's Base64 text is encoded into.
constexpr size_t VTBIO_STORAGE_TEXT_BUFFER_SIZE = 61531;
// Appended to the index name of a listed feature the module no longer backs.
#define VTBIO_INVALID_FINGER_SUFFIX "_无效指纹"

#pragma pack(push, 1)
struct _vtbio_finger_storage {
    uint32_t format;      // always 1
    uint32_t deviceWord;  // the version word of the connection's device information
    uint8_t serial[VTBIO_STORAGE_SERIAL_SIZE];  // the module's chip id
    uint8_t dataType;     // 1 slot index, 2 template bytes
    uint32_t length;      // 4 for an index, else the template length
    uint8_t data[VTBIO_STORAGE_DATA_SIZE];  // the index big-endian, or the template
};
#pragma pack(pop)
static_assert(sizeof(_vtbio_finger_storage) == 30765, "the stored record is 30765 bytes");

// What the database glue needs of the connection: the module's serial, the
// configured serial binding and reconciliation switch, and the module's
// records in the driver's slot range.
struct vtbio_module_view {
    const uint8_t* serial = nullptr;  // 32 bytes
    int32_t snBinding = 0;
    int32_t syncDeviceRecords = 0;
    const _COSAPI_FPRecord* records = nullptr;
    size_t count = 0;
    // The driver's slots: slotCount slots from slotStart. The reconciliation
    // deletes no module record outside them.
    size_t slotStart = 0;
    size_t slotCount = SIZE_MAX;
};

// Fills a zeroed record from a finger record; a template longer than the
// record holds is refused (IN_DATA_INVALID).
COSRet vtbio_record_2_storage(const uint8_t* serial, uint32_t deviceWord,
                              const _COSAPI_FPRecord* record, _vtbio_finger_storage* storage);
// The finger record a stored record names: IN_DATA_INVALID for an index
// record shorter than 4 bytes or a template longer than the record holds.
COSRet vtbio_storage_2_record(const _vtbio_finger_storage* storage, _COSAPI_FPRecord** record);

// A new service feature with one sample, not yet stored.
COSRet vtbio_record_2_feature_info(bio_dev* dev, int uid, int index, const char* indexName,
                                   const _COSAPI_FPRecord* record, feature_info** out);
// Stores the feature; DEV_STORAGE_ERROR when the database refuses it. The
// other rows of this module that name the same record are removed: the
// module slot now holds this finger, so they are stale.
COSRet vtbio_db_write(bio_dev* dev, int uid, int index, const char* indexName,
                      const _COSAPI_FPRecord* record);
// Copies of the backed records of the user's features in the range (free
// with FingerDevice::freeFPList), or only their number when list is null.
COSRet vtbio_db_read_range(bio_dev* dev, int uid, int first, int last, _COSAPI_FPRecord** list,
                           size_t* count);
COSRet vtbio_db_read_single(bio_dev* dev, int uid, int index, _COSAPI_FPRecord** list,
                            size_t* count);
// The user's features in the range; the index names of those the module no
// longer backs are extended by the invalid-finger suffix.
COSRet vtbio_db_read_infolist(bio_dev* dev, int uid, int first, int last, feature_info** out);
// The user's features in the range that match one of the verification results.
COSRet vtbio_db_read_infolist_from_verify_result(bio_dev* dev, int uid, int first, int last,
                                                 const _COSAPI_VerifyFPResult* results,
                                                 size_t count, feature_info** out);
COSRet vtbio_db_delete_range(bio_dev* dev, int uid, int first, int last);
// How many users' rows of this module name the matched record of one of the
// verification results (the most of any result). A slot whose finger was
// replaced may still be named by the rows of its former owner: a match on it
// belongs to no one when more than one user names it.
COSRet vtbio_db_count_record_owners(bio_dev* dev, const _COSAPI_VerifyFPResult* results, size_t count,
                                    size_t* owners);
// The store and the two readers of a verification's outcome once more, on the
// connection the caller holds (the one its operation runs on) rather than
// the record's.
COSRet vtbio_db_write(bio_dev* dev, FingerDevice& device, int uid, int index, const char* indexName,
                      const _COSAPI_FPRecord* record);
COSRet vtbio_db_read_infolist_from_verify_result(bio_dev* dev, FingerDevice& device, int uid,
                                                 int first, int last,
                                                 const _COSAPI_VerifyFPResult* results,
                                                 size_t count, feature_info** out);
COSRet vtbio_db_count_record_owners(bio_dev* dev, FingerDevice& device,
                                    const _COSAPI_VerifyFPResult* results, size_t count,
                                    size_t* owners);
// Deletes the database features no module record backs.
COSRet vtbio_sync_invalid_db(bio_dev* dev);
// Deletes the module records no database feature backs.
COSRet vtbio_sync_invalid_device_record(bio_dev* dev);
// User ids of the password file that may own fingers: 0, and those above 999
// other than 65534. A null array asks for their number.
COSRet vtbio_get_possible_uids(int32_t* uids, size_t* count, const char* passwdPath = "/etc/passwd");

// The same operations with the module's state given by the caller.
COSRet vtbio_db_read_range_on(bio_dev* dev, const vtbio_module_view& module, int uid, int first,
                              int last, _COSAPI_FPRecord** list, size_t* count);
COSRet vtbio_db_read_infolist_on(bio_dev* dev, const vtbio_module_view& module, int uid,
                                 int first, int last, feature_info** out);
COSRet vtbio_db_read_infolist_from_verify_result_on(bio_dev* dev, const vtbio_module_view& module,
                                                    int uid, int first, int last,
                                                    const _COSAPI_VerifyFPResult* results,
                                                    size_t count, feature_info** out);
COSRet vtbio_sync_invalid_db_on(bio_dev* dev, const vtbio_module_view& module);
COSRet vtbio_db_count_record_owners_on(bio_dev* dev, const vtbio_module_view& module,
                                       const _COSAPI_VerifyFPResult* results, size_t count,
                                       size_t* owners);
// deleteRecord removes one record from the module.
COSRet vtbio_sync_invalid_device_record_on(
    bio_dev* dev, const vtbio_module_view& module,
    const std::function<COSRet(const _COSAPI_FPRecord& record)>& deleteRecord);
