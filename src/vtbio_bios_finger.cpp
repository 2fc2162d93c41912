/*
 * Finds the module slot the firmware assigned to a system user and turns module records into the
 * service's feature lists. A uid is resolved to a login name and matched against the
 * configuration's BIOS-finger users. The user's finger id is then searched among the module's
 * index records, and a match comes back as a freshly made one-record list.
 * vtbio_bios_read_infolist chains that read with the conversion to features.
 */
#include "vtbio_bios_finger.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "FPRecordList.h"
#include "FingerDevice.h"
#include "vtbio_connection.h"
#include "vtbio_log.h"

namespace {

// snprintf cuts longer names to 32 characters plus the terminator.
constexpr size_t kIndexNameSize = 33;  // at most 32 characters

vtbio_connection_ref connectionOf(const bio_dev* dev) {
    return vtbio_connection(dev);
}

// The login name of a user id, empty when the system has none.
std::string systemUserName(int uid) {
    // sysconf may return -1 when there is no fixed limit; the buffer then starts at 16384 bytes
    // and doubles on each ERANGE.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) ==
           ERANGE)
        buffer.resize(buffer.size() * 2);
    // found stays null when the uid has no entry or the lookup fails with something other than
    // ERANGE, giving an empty name.
    return found && found->pw_name ? found->pw_name : "";
}

// Service features made from count records (reached through at), each put in
// front of those made before it.
template <class At>
COSRet recordsToInfolist(bio_dev* dev, int uid, size_t count, At at, feature_info** out) {
    feature_info* list = nullptr;
    for (size_t i = 0; i < count; ++i) {
        char name[kIndexNameSize];
        std::snprintf(name, sizeof(name), "finger_%d_%zd", uid, i);
        feature_info* feature = nullptr;
        COSRet code = vtbio_record_2_feature_info(dev, uid, static_cast<int>(i), name, at(i), &feature);
        if (code != COSRet::OK) {
            // On failure the features already made are freed and *out is not written; the callers
            // null it beforehand.
            bio_sto_free_feature_info_list(list);
            return code;
        }
        // Each feature is put in front, so for three records the list runs finger_<uid>_2, _1, _0.
        feature->next = list;
        list = feature;
    }
    *out = list;
    return COSRet::OK;
}

}  // namespace

namespace {

// The firmware finger of the system user of uid: NOT_SUPPORTED when the uid
// has no system user, the mode is off or the table has no entry for the user.
COSRet biosUserOf(int uid, DevConfigBIOSFinger::userDetail* user) {
    const std::string userName = systemUserName(uid);
    if (userName.empty()) return COSRet::NOT_SUPPORTED;
    VTBIO_LOG("user name: %s", userName.c_str());

    ConfigAccess config;
    // A failed configuration access returns its own code rather than NOT_SUPPORTED.
    if (!config) return config.code();
    const DevConfigBIOSFinger* bios = config->getBiosFingers();
    if (!bios->isEnabled()) return COSRet::NOT_SUPPORTED;
    for (size_t i = 0; i < bios->getUserCount(); ++i) {
        // Names compare exactly; the first configured user with the login name wins.
        if (bios->getUser(i).userName != userName) continue;
        *user = bios->getUser(i);
        VTBIO_LOG("biosIndex = %zd, fingerIndex = %d", i, static_cast<int>(user->fingerId));
        return COSRet::OK;
    }
    return COSRet::NOT_SUPPORTED;
}

// The module record of the user's firmware finger, as a new one-record list.
COSRet pickFinger(const vtbio_module_view& module, const DevConfigBIOSFinger::userDetail& user,
                  _COSAPI_FPRecord** list, size_t* count) {
    if (module.count == 0) return COSRet::DEV_DATA_NOT_FOUND;
    // Only the first record's type is checked, and the list must hold slot indexes for fingerId to
    // be compared with index.
    if (module.records[0].type != COSAPI_FPDATA_INDEX) return COSRet::NOT_SUPPORTED;
    const size_t fingerId = static_cast<size_t>(user.fingerId);
    size_t position = 0;
    while (position < module.count && module.records[position].index != fingerId) ++position;
    if (position == module.count) return COSRet::DEV_DATA_NOT_FOUND;

    // The serials only choose the log line; the finger is used either way.
    const int fingerIndex = static_cast<int>(user.fingerId);
    // An empty BIOS serial compares zero bytes and so counts as matched; a BIOS serial longer than
    // the module's storage serial never does.
    if (module.serial && user.serial.size() <= VTBIO_STORAGE_SERIAL_SIZE &&
        std::memcmp(user.serial.data(), module.serial, user.serial.size()) == 0) {
        VTBIO_LOG("matched fpList[%zd].data.fingerIndex = %d", position, fingerIndex);
    } else {
        VTBIO_LOG("matched fpList[%zd].data.fingerIndex = %d, but sn not matched", position,
                  fingerIndex);
        VTBIO_LOG_DATA("bios sn", user.serial.data(), user.serial.size());
        if (module.serial) VTBIO_LOG_DATA("device sn", module.serial, VTBIO_STORAGE_SERIAL_SIZE);
    }

    _COSAPI_FPRecord* made = nullptr;
    // The returned record is made anew from the slot number, not taken from module.records.
    COSRet code = FingerDevice::newFPRecord(fingerId, &made);
    if (code != COSRet::OK) return code;
    *list = made;
    *count = 1;
    return COSRet::OK;
}

}  // namespace

COSRet vtbio_bios_finger_read_on(bio_dev* dev, const vtbio_module_view& module, int uid,
                                 _COSAPI_FPRecord** list, size_t* count) {
    VTBIO_TRACE(code);
    // After this check the outputs are cleared, so every later failure leaves the caller a null
    // list and zero count.
    if (!dev || !list || !count) return code = COSRet::ARGUMENTBAD;
    *list = nullptr;
    *count = 0;
    DevConfigBIOSFinger::userDetail user;
    if ((code = biosUserOf(uid, &user)) != COSRet::OK) return code;
    return code = pickFinger(module, user, list, count);
}

COSRet vtbio_bios_finger_read(bio_dev* dev, int uid, _COSAPI_FPRecord** list, size_t* count) {
    VTBIO_TRACE(code);
    const vtbio_connection_ref device = connectionOf(dev);
    if (!device || !list || !count) return code = COSRet::ARGUMENTBAD;
    *list = nullptr;
    *count = 0;
    DevConfigBIOSFinger::userDetail user;
    if ((code = biosUserOf(uid, &user)) != COSRet::OK) return code;
    _COSAPI_FPRecord* records = nullptr;
    size_t recordCount = 0;
    // The module's whole record list is fetched on each call; the serial compared against comes
    // from the connection's device info.
    if ((code = device->getFPList(&records, &recordCount)) != COSRet::OK) return code;
    FPRecordList held(records, recordCount);
    vtbio_module_view module;
    module.serial = device->getDevInfo().pbSerialNumber;
    module.records = records;
    module.count = recordCount;
    return code = pickFinger(module, user, list, count);
}

COSRet vtbio_bios_records_2_infolist(bio_dev* dev, int uid, const _COSAPI_FPRecord* records,
                                     size_t count, feature_info** out) {
    VTBIO_TRACE(code);
    if (out) *out = nullptr;
    // *out is nulled before the checks when it is given; a null records array is refused even with
    // count zero.
    if (!out || !records) return code = COSRet::ARGUMENTBAD;
    return code = recordsToInfolist(dev, uid, count, [&](size_t i) { return &records[i]; }, out);
}

COSRet vtbio_bios_verify_results_2_infolist(bio_dev* dev, int uid,
                                            const _COSAPI_VerifyFPResult* results, size_t count,
                                            feature_info** out) {
    VTBIO_TRACE(code);
    if (out) *out = nullptr;
    if (!out || !results) return code = COSRet::ARGUMENTBAD;
    // Each result contributes its embedded record, so naming follows the results' order exactly as
    // for plain records.
    return code = recordsToInfolist(dev, uid, count, [&](size_t i) { return &results[i].record; },
                                    out);
}

COSRet vtbio_bios_read_infolist(bio_dev* dev, int uid, feature_info** out) {
    VTBIO_TRACE(code);
    if (!connectionOf(dev) || !out) return code = COSRet::ARGUMENTBAD;
    *out = nullptr;
    _COSAPI_FPRecord* records = nullptr;
    size_t count = 0;
    if ((code = vtbio_bios_finger_read(dev, uid, &records, &count)) != COSRet::OK) return code;
    FPRecordList held(records, count);
    // On success the read yields one record, so the list holds a single feature named
    // finger_<uid>_0.
    return code = vtbio_bios_records_2_infolist(dev, uid, records, count, out);
}
