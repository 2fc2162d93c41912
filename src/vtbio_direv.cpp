// The plug-in's entry points. The service loads the library and calls
// ops_configure, the one exported symbol, which installs everything else.
#include "vtbio_direv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "DeviceManager.h"
#include "FingerDevice.h"
#include "LocalStorage_BMP.h"
#include "vtbio_bios_finger.h"
#include "vtbio_callbacks.h"
#include "vtbio_database.h"
#include "vtbio_firmware.h"
#include "vtbio_connection.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {

constexpr size_t kMaxEnumElements = 256;
// Bad images a verification lets pass before it counts as no match.
constexpr size_t kBadImageLimit = 3;

// The service's API generation this driver speaks.
constexpr api_version kDriverApiVersion = {0, 10, 2};

// Device status 0 and the result as both operation result and notification.
void setAllStatus(bio_dev* dev, int result) { bio_set_all_status(dev, 0, result, result); }

// The service calls every entry from C: an exception that left one would end
// the service. Called in an entry's catch block, this logs what the entry's
// work threw and gives the code the entry ends with: HOST_MEMORY for a failed
// allocation, UNKOWN for anything else.
COSRet escapedException(const char* entry) noexcept {
    const char* what = "unknown exception";
    COSRet code = COSRet::UNKOWN;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        what = "out of memory";
        code = COSRet::HOST_MEMORY;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    VTBIO_LOG("%s: stopped by an exception: %s", entry, what);
    return code;
}

// The service declares its type fields as enumerations but reads them as
// 32-bit integers; a configured number outside the enumeration is stored as
// it stands.
template <class Enum>
void storeTypeNumber(Enum& field, uint8_t value) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "service type fields are 32-bit");
    const int32_t number = value;
    std::memcpy(&field, &number, sizeof(number));
}

std::unique_ptr<char[]> copyText(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

void deleteUsbIdTable(const usb_id* table) {
    if (!table) return;
    for (const usb_id* entry = table; entry->idVendor || entry->idProduct || entry->description;
         ++entry)
        delete[] entry->description;
    delete[] table;
}
struct UsbIdTableFree {
    void operator()(const usb_id* table) const { deleteUsbIdTable(table); }
};
using UsbIdTable = std::unique_ptr<usb_id, UsbIdTableFree>;

// The service's USB id table: one entry per configured id, then an all-zero
// entry that ends it.
UsbIdTable newUsbIdTable(const DevConfigAll& config) {
    const size_t count = config.getUSBIDTableCount();
    UsbIdTable table(new usb_id[count + 1]);
    std::memset(static_cast<void*>(table.get()), 0, sizeof(usb_id) * (count + 1));
    for (size_t i = 0; i < count; ++i) {
        const DevConfigUSBID* id = config.getUSBID(i);
        table.get()[i].description = copyText(id->getDesc()).release();
        table.get()[i].idVendor = id->getVID();
        table.get()[i].idProduct = id->getPID();
    }
    return table;
}

void freeNames(bio_dev* dev) {
    delete[] dev->device_name;
    delete[] dev->full_name;
    dev->device_name = nullptr;
    dev->full_name = nullptr;
}

// The work of ops_configure; code is the code it logs on leaving.
int configure(bio_dev* dev, GKeyFile* conf, COSRet& code);

void installOperations(bio_dev* dev) {
    dev->ops_configure = ops_configure;
    dev->ops_driver_init = ops_driver_init;
    dev->ops_free = ops_free;
    dev->ops_discover = ops_discover;
    dev->ops_open = ops_open;
    dev->ops_close = ops_close;
    dev->ops_capture = nullptr;
    dev->ops_enroll = ops_enroll;
    dev->ops_verify = ops_verify;
    dev->ops_identify = ops_identify;
    dev->ops_search = ops_search;
    dev->ops_clean = ops_clean;
    dev->ops_get_feature_list = ops_get_feature_list;
    dev->ops_feature_rename = nullptr;
    dev->ops_stop_by_user = ops_stop_by_user;
    // ops_status_changed_callback stays as the service set it.
    dev->ops_get_dev_status_mesg = ops_get_dev_status_mesg;
    dev->ops_get_ops_result_mesg = ops_get_ops_result_mesg;
    dev->ops_get_notify_mid_mesg = ops_get_notify_mid_mesg;
    dev->ops_attach = ops_attach;
    dev->ops_detach = ops_detach;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ops_configure(bio_dev* dev, GKeyFile* conf) {
    VTBIO_TRACE(code);
    if (!dev) {
        code = COSRet::ARGUMENTBAD;
        return -1;
    }
    try {
        return configure(dev, conf, code);
    } catch (...) {
        // The record is written only once everything it takes was made.
        code = escapedException(__func__);
        return -1;
    }
}

namespace {

int configure(bio_dev* dev, GKeyFile* conf, COSRet& code) {
    ConfigAccess config;
    if ((code = config.code()) != COSRet::OK) return -1;
    // Copies of captured finger images only where the administrator asked
    // for them.
    LocalStorage_BMP::setDebugImagesEnabled(config->getDebugImages() != 0);

    const DevConfigDriverConfig* driver = config->getDriverConfig();
    std::unique_ptr<char[]> deviceName = copyText(driver->getDeviceName());
    std::unique_ptr<char[]> fullName = copyText(driver->getFullName());
    UsbIdTable usbTable;
    if (config->getHardwareType() == DEV_CONFIG_HW_USB) usbTable = newUsbIdTable(*config);

    dev->driver_id = bio_get_empty_driver_id();
    dev->device_name = deviceName.release();
    dev->full_name = fullName.release();
    storeTypeNumber(dev->bioinfo.biotype, driver->getBioType());
    storeTypeNumber(dev->bioinfo.stotype, driver->getStoType());
    storeTypeNumber(dev->bioinfo.eigtype, driver->getEigType());
    storeTypeNumber(dev->bioinfo.vertype, driver->getVerType());
    storeTypeNumber(dev->bioinfo.idtype, driver->getIdType());
    storeTypeNumber(dev->bioinfo.bustype, driver->getBusType());

    if (config->getHardwareType() == DEV_CONFIG_HW_USB) {
        dev->usb_info.id_table = usbTable.release();
        dev->usb_info.driver_data = 0;
    } else if (config->getHardwareType() == DEV_CONFIG_HW_UART && config->getUartPathCount() > 0) {
        const std::string& path = config->getUartPath(0);
        const size_t length = std::min(path.size(), sizeof(dev->serial_info.path) - 1);
        std::memcpy(dev->serial_info.path, path.c_str(), length);
        dev->serial_info.path[length] = '\0';
        dev->serial_info.driver_data = 0;
    } else {
        freeNames(dev);
        code = COSRet::NOT_SUPPORTED;
        return -1;
    }

    dev->drv_api_version = kDriverApiVersion;
    installOperations(dev);
    bio_set_dev_status(dev, 0);
    bio_set_ops_result(dev, 0);
    bio_set_notify_mid(dev, 0);
    dev->enable = bio_dev_is_enable(dev, conf);
    dev->dev_priv = nullptr;
    return 0;
}

}  // namespace

int ops_driver_init(bio_dev* dev) {
    VTBIO_TRACE(code);
    return 0;
}

void ops_free(bio_dev* dev) {
    VTBIO_TRACE(code);
    if (!dev) return;
    // The record goes away: the driver forgets which connection it named.
    vtbio_set_connection(dev, nullptr);
    freeNames(dev);
    deleteUsbIdTable(dev->usb_info.id_table);
    dev->usb_info.id_table = nullptr;
}

int ops_discover(bio_dev* dev) {
    VTBIO_TRACE(code);
    try {
        std::lock_guard<std::recursive_mutex> firmwareLock(vtbio_firmware_lock());
        std::vector<_COSAPI_ENUM_ELEMENT> elements(kMaxEnumElements);
        size_t count = elements.size();
        if ((code = FingerDevice::enumDevice(elements.data(), &count)) != COSRet::OK) return 0;
        if (count == 0) {
            code = COSRet::ENUM_FAIL;
            return 0;
        }
        // A module found with older firmware is brought up to date here; whether
        // that works or not, the module is present. The user sees the update's
        // steps. The module the driver holds open was checked when it was
        // connected and may be in the middle of an operation: the check would
        // open it a second time, and its replies, which carry no tag, could go
        // to the check instead of the operation.
        if (DeviceManager::getInstance()->holdsConnected(elements[0])) {
            VTBIO_LOG("device in use, firmware checked at its connection");
        } else {
            _cosDeviceContext context{};
            FingerDevice::getDeviceContext(&context);
            const vtbio_firmware_listener listener = vtbio_firmware_user_listener(dev);
            FingerDevice::try_update_firmware(elements[0], context, &listener);
        }

        ConfigAccess config;
        if ((code = config.code()) != COSRet::OK) return 0;
        if (config->getHardwareType() != DEV_CONFIG_HW_USB) {
            std::strncpy(dev->serial_info.path, elements[0].devName, sizeof(dev->serial_info.path) - 1);
            dev->serial_info.path[sizeof(dev->serial_info.path) - 1] = '\0';
        }
        return 1;
    } catch (...) {
        code = escapedException(__func__);
        return 0;
    }
}

int ops_open(bio_dev* dev) {
    VTBIO_TRACE(code);
    try {
        bio_set_dev_status(dev, VTBIO_OPEN_DOING);
        bio_set_notify_abs_mid(dev, VTBIO_NOTIFY_OPENING);

        // The manager may drop the connection the record names while it
        // checks it: until the open ends, the record's pointer names none.
        // Entries on other threads still reach the connection while anyone
        // keeps it alive, so a stop still ends an operation that runs on it,
        // and those that read it keep it alive until they return.
        vtbio_hide_connection(dev);
        vtbio_connection_ref device;
        uint8_t alreadyConnected = 0;
        // A new connection may first update the module's firmware, which the
        // user sees step by step.
        const vtbio_firmware_listener listener = vtbio_firmware_user_listener(dev);
        code = DeviceManager::getInstance()->getDevice(device, alreadyConnected, &listener);
        if (code == COSRet::OK) code = VTBio_Util_SmartCalibrate(device.get());
        if (code != COSRet::OK) {
            vtbio_set_connection(dev, nullptr);
            setAllStatus(dev, VTBIO_OPEN_FAIL);
            return -1;
        }
        vtbio_set_connection(dev, device);
        VTBIO_LOG("already_connected = %d", alreadyConnected);
        // A new connection to a module that may have changed meanwhile: the
        // service's database and the module's records are brought into line.
        if (!alreadyConnected && device->needSync()) {
            vtbio_sync_invalid_db(dev);
            vtbio_sync_invalid_device_record(dev);
            device->setNeedSync(false);
        }
        setAllStatus(dev, VTBIO_OPEN_SUCCESS);
        return 0;
    } catch (...) {
        code = escapedException(__func__);
        vtbio_set_connection(dev, nullptr);
        setAllStatus(dev, VTBIO_OPEN_FAIL);
        return -1;
    }
}

void ops_close(bio_dev* dev) {
    VTBIO_TRACE(code);
    // The connection stays open for the next operation.
    bio_set_dev_status(dev, VTBIO_CLOSE_DOING);
    bio_set_dev_status(dev, 0);
}

namespace {

vtbio_connection_ref connectionOf(const bio_dev* dev) {
    return vtbio_connection(dev);
}

// Records handed out by the database or the BIOS table, released on every
// path.
struct CandidateList {
    _COSAPI_FPRecord* records = nullptr;
    size_t count = 0;
    ~CandidateList() {
        if (records) FingerDevice::freeFPList(records, count);
    }
};

// The candidates of a verification: the user's firmware finger in BIOS-finger
// mode, else the backed records of the user's features in the range.
COSRet readCandidates(bio_dev* dev, bool biosFingers, int uid, int first, int last, CandidateList& out) {
    if (biosFingers) return vtbio_bios_finger_read(dev, uid, &out.records, &out.count);
    return vtbio_db_read_range(dev, uid, first, last, &out.records, &out.count);
}

// Whether the configuration has the firmware own the fingers; the code of
// reading the configuration.
COSRet biosFingersEnabled(bool& enabled) {
    ConfigAccess config;
    enabled = config && config->getBiosFingers()->isEnabled();
    return config.code();
}

// A finger operation of the service on the record's connection: the
// connection, kept alive until the entry returns, and the operation that a
// stop ends at any of its steps.
struct RunningOperation {
    vtbio_connection_ref device;
    std::optional<FingerDevice::Operation> operation;
    bool stopped() const { return operation && operation->stopped(); }
};

// The start of a finger operation: its connection, its device status and the
// configuration's BIOS-finger mode. An operation a stop ends (the captures,
// not a clean) runs for the stop from before the device status tells the
// service so. Without a connection or a readable configuration, or in
// BIOS-finger mode for an operation the firmware's fingers do not allow, the
// operation reports its failure result and false comes back.
enum class BiosMode { Allowed, Refused };
enum class Stop { Taken, NotTaken };
bool beginOperation(bio_dev* dev, int doingStatus, int failResult, BiosMode bios, bool& biosFingers,
                    COSRet& code, RunningOperation& run, Stop stop = Stop::Taken) {
    run.device = connectionOf(dev);
    if (!run.device) {
        code = COSRet::CONNECT_FAIL;
        setAllStatus(dev, failResult);
        return false;
    }
    if (stop == Stop::Taken) run.operation.emplace(*run.device);
    bio_set_dev_status(dev, doingStatus);
    if ((code = biosFingersEnabled(biosFingers)) == COSRet::OK && bios == BiosMode::Refused && biosFingers)
        code = COSRet::NOT_SUPPORTED;  // the firmware owns the fingers
    if (code != COSRet::OK) {
        setAllStatus(dev, failResult);
        return false;
    }
    return true;
}

// The candidates of a verification, or its end when there are none: a stop
// that came while they were read ends it as stopped, any other failure with
// the failure result.
bool candidatesRead(bio_dev* dev, const RunningOperation& run, bool biosFingers, int uid, int first,
                    int last, int failResult, FingerDevice::VerifyCallback callback, void* ctx,
                    CandidateList& candidates, COSRet& code) {
    if ((code = readCandidates(dev, biosFingers, uid, first, last, candidates)) == COSRet::OK) return true;
    if (run.stopped()) {
        code = COSRet::DEV_OP_CANCEL;
        callback(static_cast<int>(cosRaw(code)), 1, nullptr, 0, ctx);
    } else {
        setAllStatus(dev, failResult);
    }
    return false;
}

// One verification over a range for identify and search: the candidates, the
// capture loop with the operation's callback, and the failure result when no
// verification could start.
COSRet verifyRange(bio_dev* dev, int doingStatus, int failResult,
                   FingerDevice::VerifyCallback callback, vtbio_range_ctx& ctx) {
    bool biosFingers = false;
    COSRet code = COSRet::OK;
    RunningOperation run;
    if (!beginOperation(dev, doingStatus, failResult, BiosMode::Allowed, biosFingers, code, run))
        return code;
    ctx.device = run.device;
    CandidateList candidates;
    if (!candidatesRead(dev, run, biosFingers, ctx.uid, ctx.firstIndex, ctx.lastIndex, failResult,
                        callback, &ctx, candidates, code))
        return code;
    return run.device->verify(candidates.records, candidates.count, kBadImageLimit, callback, &ctx);
}

}  // namespace

// The finger operations need an open connection; without one each reports
// its failure result at once.
int ops_enroll(bio_dev* dev, OpsActions, int uid, int idx, char* idxName) {
    VTBIO_TRACE(code);
    try {
        bool biosFingers = false;
        RunningOperation run;
        if (!beginOperation(dev, VTBIO_ENROLL_DOING, VTBIO_ENROLL_FAIL, BiosMode::Refused, biosFingers,
                            code, run))
            return -1;

        vtbio_enroll_ctx ctx{dev, uid, idx, idxName};
        ctx.device = run.device;
        code = run.device->enroll(vtbio_enroll_callback, &ctx);
        // A finger the database refused is no enrolment; the callback has
        // reported that already.
        if (code == COSRet::OK) code = ctx.storeResult;
        if (code != COSRet::OK) return -1;
        // The service reads an enrolment's outcome from the operation result.
        bio_set_dev_status(dev, 0);
        bio_set_ops_abs_result(dev, VTBIO_ENROLL_SUCCESS);
        bio_set_notify_abs_mid(dev, VTBIO_ENROLL_SUCCESS);
        return 0;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_ENROLL_FAIL);
        return -1;
    }
}

int ops_verify(bio_dev* dev, OpsActions, int uid, int idx) {
    VTBIO_TRACE(code);
    try {
        VTBIO_LOG("uid = %d, idx = %d", uid, idx);
        bool biosFingers = false;
        RunningOperation run;
        if (!beginOperation(dev, VTBIO_VERIFY_DOING, VTBIO_VERIFY_FAIL, BiosMode::Allowed, biosFingers,
                            code, run))
            return -1;
        vtbio_verify_ctx ctx{dev, uid, idx};
        ctx.device = run.device;
        CandidateList candidates;
        if (!candidatesRead(dev, run, biosFingers, uid, idx, idx, VTBIO_VERIFY_FAIL, vtbio_verify_callback,
                            &ctx, candidates, code))
            return -1;
        code = run.device->verify(candidates.records, candidates.count, kBadImageLimit,
                                  vtbio_verify_callback, &ctx);
        // The module's match counts once the callback took it for the user.
        return code == COSRet::OK && ctx.matched ? 0 : -1;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_VERIFY_FAIL);
        return -1;
    }
}

int ops_identify(bio_dev* dev, OpsActions, int uid, int idxStart, int idxEnd) {
    VTBIO_TRACE(code);
    try {
        VTBIO_LOG("uid = %d, idx_start = %d, idx_end = %d", uid, idxStart, idxEnd);
        vtbio_range_ctx ctx{dev, uid, idxStart, idxEnd};
        code = verifyRange(dev, VTBIO_IDENTIFY_DOING, VTBIO_IDENTIFY_FAIL, vtbio_identify_callback, ctx);
        // The service takes the matched user from the return value: only a match
        // names one; every other end answers -1, which names nobody.
        return code == COSRet::OK && ctx.matchedUid >= 0 ? ctx.matchedUid : -1;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_IDENTIFY_FAIL);
        return -1;
    }
}

feature_info* ops_search(bio_dev* dev, OpsActions, int uid, int idxStart, int idxEnd) {
    VTBIO_TRACE(code);
    vtbio_range_ctx ctx{dev, uid, idxStart, idxEnd};
    try {
        VTBIO_LOG("uid = %d, idx_start = %d, idx_end = %d", uid, idxStart, idxEnd);
        code = verifyRange(dev, VTBIO_SEARCH_DOING, VTBIO_SEARCH_FAIL, vtbio_search_callback, ctx);
        if (code == COSRet::OK) return ctx.featureList;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_SEARCH_FAIL);
    }
    if (ctx.featureList) bio_sto_free_feature_info_list(ctx.featureList);
    return nullptr;
}

int ops_clean(bio_dev* dev, OpsActions, int uid, int idxStart, int idxEnd) {
    VTBIO_TRACE(code);
    try {
        VTBIO_LOG("uid = %d, idx_start = %d, idx_end = %d", uid, idxStart, idxEnd);
        bool biosFingers = false;
        RunningOperation run;
        if (!beginOperation(dev, VTBIO_CLEAN_DOING, VTBIO_CLEAN_FAIL, BiosMode::Refused, biosFingers, code,
                            run, Stop::NotTaken))
            return -1;
        const vtbio_connection_ref& device = run.device;
        {
            // The module's fingers go first; a range without any leaves only the
            // features to delete.
            CandidateList records;
            if (vtbio_db_read_range(dev, uid, idxStart, idxEnd, &records.records, &records.count) ==
                COSRet::OK)
                device->deleteFPList(records.records, records.count);
        }
        code = vtbio_db_delete_range(dev, uid, idxStart, idxEnd);
        if (code != COSRet::OK) {
            setAllStatus(dev, VTBIO_CLEAN_FAIL);
            return -1;
        }
        setAllStatus(dev, VTBIO_CLEAN_SUCCESS);
        return 0;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_CLEAN_FAIL);
        return -1;
    }
}

feature_info* ops_get_feature_list(bio_dev* dev, OpsActions, int uid, int idxStart, int idxEnd) {
    VTBIO_TRACE(code);
    try {
        VTBIO_LOG("uid = %d, idx_start = %d, idx_end = %d", uid, idxStart, idxEnd);
        bio_set_dev_status(dev, VTBIO_FLIST_DOING);
        bool biosFingers = false;
        feature_info* list = nullptr;
        if ((code = biosFingersEnabled(biosFingers)) == COSRet::OK) {
            if (biosFingers)
                code = vtbio_bios_read_infolist(dev, uid, &list);
            else
                code = vtbio_db_read_infolist(dev, uid, idxStart, idxEnd, &list);
        }
        setAllStatus(dev, code == COSRet::OK ? VTBIO_FLIST_SUCCESS : VTBIO_FLIST_FAIL);
        return list;
    } catch (...) {
        code = escapedException(__func__);
        setAllStatus(dev, VTBIO_FLIST_FAIL);
        return nullptr;
    }
}

int ops_stop_by_user(bio_dev* dev, int waitingMs) {
    VTBIO_TRACE(code);
    try {
        const vtbio_connection_ref device = connectionOf(dev);
        // Nothing runs without a connection, so there is nothing to stop.
        if (!device) return 0;
        code = device->stopEnroll();
        return code == COSRet::OK ? 0 : -1;
    } catch (...) {
        code = escapedException(__func__);
        return -1;
    }
}

// The service has texts of its own for every device status and operation
// result the driver sets.
const char* ops_get_dev_status_mesg(bio_dev* dev) {
    if (dev) (void)bio_get_dev_status(dev);
    return nullptr;
}

const char* ops_get_ops_result_mesg(bio_dev* dev) {
    if (dev) (void)bio_get_ops_result(dev);
    return nullptr;
}

const char* ops_get_notify_mid_mesg(bio_dev* dev) {
    // Each asking thread composes into a buffer of its own; a text stays
    // valid until that thread asks again.
    thread_local char szTempString[512];
    if (!dev) return nullptr;
    // The connection stays alive while its flags are read, also when an open
    // on another thread drops it meanwhile.
    const vtbio_connection_ref device = vtbio_connection(dev);
    // Seeded by the second, so repeated asks within one second show the same
    // encouragement.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int notifyId = bio_get_notify_mid(dev);
    const bool enrolling = device && device->isOPEnroll();
    const size_t progress = enrolling ? device->getEnrollProgress() : 0;
    return VTBio_Util_GetNotifyMesg(notifyId, enrolling, progress,
                                    static_cast<unsigned>(std::rand()), szTempString,
                                    sizeof(szTempString));
}

void ops_attach(bio_dev* dev) { VTBIO_TRACE(code); }

void ops_detach(bio_dev* dev) {
    VTBIO_TRACE(code);
    // A module that comes back may have changed meanwhile: the next new
    // connection reconciles the feature database with it.
    if (const vtbio_connection_ref device = vtbio_connection(dev)) device->setNeedSync(true);
}
