/*
 * Drives one enumerated fingerprint module through the COSAPI library. The constructor makes three
 * named mutexes from the device name; connect updates the firmware, opens a handle, reads and
 * checks the module's info, derives its features from the configuration and only then publishes
 * the handle under m_handleMutex and starts the power monitor. The list read, delete and calibrate
 * hold the op mutex, which connect only tries, so an operation in flight is never waited for.
 * Static helpers enumerate supported devices, build the serial context and make, copy, compare and
 * free record arrays that callers own.
 */
#include "FingerDevice.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "COSAPI.h"
#include "COSCommon.h"
#include "CommMutexWrapper.h"
#include "ConfigManager.h"
#include "FPRecordList.h"
#include "vtbio_firmware.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {

// Room the driver gives every list read and enumeration.
constexpr size_t kMaxEnumElements = 256;
// Room each COSAPI_GetFPList call in getFPList gets: the call's count goes in as 100 and comes
// back as the number read.
constexpr size_t kMaxListRecords = 100;

// What a connect reads of the module: chip id, press counts, product id,
// first index and capacity.
constexpr uint32_t kConnectInfoMask = COSAPI_DEVINFO_CHIPID | COSAPI_DEVINFO_PRESSCOUNT_ALT |
                                      COSAPI_DEVINFO_PRODUCTID | COSAPI_DEVINFO_PRESSCOUNT |
                                      COSAPI_DEVINFO_FIRSTRECORDINDEX |
                                      COSAPI_DEVINFO_RECORDCAPACITY;
// Pins the combined mask to its expected bits, so a change in any of these COSAPI flag values
// stops the build.
static_assert(kConnectInfoMask == 0x361800, "the connect reads these fields");
// A module without a chip id (the serial modules) is known by its serial
// number instead.
constexpr uint32_t kConnectInfoMaskNoChipId =
    (kConnectInfoMask & ~COSAPI_DEVINFO_CHIPID) | COSAPI_DEVINFO_SERIALNUMBER;

// Idle time handed to COSAPI_SetUSBSelectiveSuspend when the configuration enables selective
// suspend for the COS type.
constexpr size_t kSelectiveSuspendIdleMs = 800;
// Timeout getDeviceContext sets, together with timeoutFlag 1.
constexpr uint64_t kContextTimeoutMs = 128;
constexpr uint8_t kDataBits8 = 3;
// Attempts after the first, for the failures a retry can cure.
constexpr size_t kMaxRetry = 3;

const char* retName(COSRet code) { return VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))); }

// The failures connect retries; any other failure of the firmware step or of a connect attempt is
// returned at once.
bool isRetriable(COSRet code) {
    return code == COSRet::CONNECT_FAIL || code == COSRet::RECEIVE_DATA_INVALID ||
           code == COSRet::DEV_TIMEOUT;
}

// Null when the configuration does not list the COS type; enumDevice and getFeature use that as
// the support test.
const DevConfigSupportCOSType* findCOSType(const DevConfigAll& config, _COSAPI_COSTYPE cosType) {
    return config.findSupportCOSType(cosType);
}

}  // namespace

// Without an element, or when a mutex cannot be made, the object stays invalid: m_element and
// m_valid are set only after all three mutexes exist. A failed handle is nulled, and those made
// before it are destroyed by the destructor. Each lock's name carries the module's device name.
FingerDevice::FingerDevice(const _COSAPI_ENUM_ELEMENT* element) {
    if (!element) return;
    void** handles[] = {&m_opMutex, &m_getListMutex, &m_abortMutex};
    const char* formats[] = {"op_mutex_%s", "get_list_mutex_%s", "abort_mutex_%s"};
    for (size_t i = 0; i < 3; ++i) {
        char name[1024];
        std::snprintf(name, sizeof(name), formats[i], element->devName);
        if (CommUtil_Mutex_Init(name, handles[i]) != CommRet::OK) {
            *handles[i] = nullptr;
            return;
        }
    }
    m_element = *element;
    m_needSync = true;
    m_valid = 1;
}

// Closes the connection before the mutexes go; each mutex is destroyed only if it was made.
FingerDevice::~FingerDevice() {
    disconnect();
    for (void** handle : {&m_opMutex, &m_getListMutex, &m_abortMutex}) {
        if (*handle) CommUtil_Mutex_Destroy(*handle);
        *handle = nullptr;
    }
}

// The power monitor is stopped before the handle is closed; m_handleMutex keeps the close from
// racing the publish in connect, and a second call finds m_connected 0 and does nothing.
COSRet FingerDevice::disconnect() {
    VTBIO_TRACE(code);
    stopPowerMonitor();
    std::lock_guard<std::mutex> handleLock(m_handleMutex);
    if (m_connected) {
        COSAPI_DisConnect(m_handle, nullptr);
        m_connected = 0;
        m_handle = nullptr;
    }
    return code;
}

// *count is in/out: with a null out it only receives the number of supported devices; with too
// little room it receives the number needed and BUFFER_TOO_SMALL, e.g. 3 found and *count 2 gives
// *count 3. Elements are copied from a local list, in enumeration order for USB and in configured
// path order for serial.
COSRet FingerDevice::enumDevice(_COSAPI_ENUM_ELEMENT* out, size_t* count) {
    VTBIO_TRACE(code);
    if (!count) return code = COSRet::ARGUMENTBAD;
    if ((code = ConfigAccess().code()) != COSRet::OK) return code;

    std::vector<_COSAPI_ENUM_ELEMENT> all(kMaxEnumElements);
    size_t found = all.size();
    code = COSAPI_EnumDevice(nullptr, all.data(), &found);
    VTBIO_LOG("COSAPI_EnumDevice return %s, innerElementCount = %zd", retName(code), found);
    if (code != COSRet::OK) return code;

    std::vector<const _COSAPI_ENUM_ELEMENT*> selected;
    ConfigAccess config;
    if (!config) return code = config.code();
    // USB: every enumerated element whose COS type the configuration supports is selected.
    if (config->getHardwareType() == DEV_CONFIG_HW_USB) {
        for (size_t i = 0; i < found; ++i) {
            if (!findCOSType(*config, all[i].cosType)) continue;
            VTBIO_LOG("get supported cosType[%zd] = %d, devName[%zd]: %s", selected.size(),
                      all[i].cosType, selected.size(), all[i].devName);
            selected.push_back(&all[i]);
        }
    } else {
        // A serial module is found by its configured path, one per path.
        for (size_t p = 0; p < config->getUartPathCount(); ++p) {
            const std::string& path = config->getUartPath(p);
            VTBIO_LOG("checking uart_path[%zd]: %s", p, path.c_str());
            const _COSAPI_ENUM_ELEMENT* match = nullptr;
            // The first element whose name equals the path and whose COS type is among the
            // supported ones ends the search, so a path yields at most one device.
            for (size_t i = 0; i < found && !match; ++i) {
                if (path != all[i].devName) continue;
                VTBIO_LOG("devName[%zd]: %s matched", i, all[i].devName);
                for (size_t c = 0; c < config->getSupportCOSTypeCount(); ++c) {
                    const int32_t supported = config->getSupportCOSType(c)->getCOSType();
                    VTBIO_LOG("comparing cosType[%zd] = %d to supportCOSType(%zd) = %d", i,
                              all[i].cosType, c, supported);
                    if (supported == all[i].cosType) {
                        match = &all[i];
                        break;
                    }
                }
            }
            if (match)
                selected.push_back(match);
            else
                VTBIO_LOG("uart_path[%zd]: %s not found in device list", p, path.c_str());
        }
    }

    if (!out) {
        *count = selected.size();
        return code = COSRet::OK;
    }
    if (*count < selected.size()) {
        *count = selected.size();
        return code = COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < selected.size(); ++i) out[i] = *selected[i];
    *count = selected.size();
    return code = COSRet::OK;
}

// Zeroes the whole context, then sets the baud rate from the configuration, fixed values for the
// other serial fields and a timeout of kContextTimeoutMs.
COSRet FingerDevice::getDeviceContext(_cosDeviceContext* context) {
    if (!context) return COSRet::ARGUMENTBAD;
    ConfigAccess config;
    if (!config) return config.code();
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
    context->serial.baudRate = config->getUartBaudrate();
    context->serial.flowControl = 0;
    context->serial.dataBits = kDataBits8;
    context->serial.parity = 0;
    context->serial.stopBits = 0;
    context->timeoutFlag = 1;
    context->timeoutMs = kContextTimeoutMs;
    return COSRet::OK;
}

// An empty PID list in the configuration accepts every product id; otherwise only an exact match
// passes, and any other id gives NOT_SUPPORTED.
COSRet FingerDevice::checkDeviceSupported(const _COSAPI_DevInfo* info) {
    if (!info) return COSRet::ARGUMENTBAD;
    ConfigAccess config;
    if (!config) return config.code();
    const int productId = static_cast<int>(info->productId);
    if (config->getSupportPIDCount() == 0) {
        VTBIO_LOG("product_id  = %d, and no pid filters, success", productId);
        return COSRet::OK;
    }
    for (size_t i = 0; i < config->getSupportPIDCount(); ++i) {
        if (config->getSupportPID(i) == info->productId) {
            VTBIO_LOG("product_id %d is valid", productId);
            return COSRet::OK;
        }
    }
    VTBIO_LOG("product_id %d is invalid", productId);
    return COSRet::NOT_SUPPORTED;
}

COSRet FingerDevice::getFeature(_COSAPI_COSTYPE cosType, const _COSAPI_DevInfo* info,
                                fingerDevFeature* feature) {
    if (!info || !feature) return COSRet::ARGUMENTBAD;
    ConfigAccess config;
    if (!config) return config.code();
    // These two fields are set before the COS type lookup, so a NOT_SUPPORTED return still leaves
    // them filled.
    feature->m_fpdata_type = COSAPI_FPDATA_INDEX;
    feature->m_product_id = static_cast<int32_t>(info->productId);
    const DevConfigSupportCOSType* entry = findCOSType(*config, cosType);
    if (!entry) return COSRet::NOT_SUPPORTED;

    feature->m_fpdata_type = entry->get_record_is_vector() ? COSAPI_FPDATA_DATA : COSAPI_FPDATA_INDEX;
    feature->m_sn_binding = entry->getSnBinding();
    feature->m_sync_device_records = entry->get_sync_device_records();
    feature->m_max_user_record_count = static_cast<size_t>(entry->get_max_user_record_count());
    // A configured start id wins; without one the module's first record index is the start.
    feature->m_start_enroll_id = entry->get_start_enroll_id_valid()
                                     ? static_cast<size_t>(entry->get_start_enroll_id())
                                     : info->firstRecordIndex;
    // A nonzero configured total wins; otherwise the module's capacity minus the start, e.g.
    // capacity 200 and start 50 give 150, while start 250 gives 0.
    feature->m_max_total_record_count =
        entry->get_max_total_record_count() != 0
            ? static_cast<size_t>(entry->get_max_total_record_count())
            // A start beyond the capacity leaves no slot rather than wrapping.
            : (info->recordCapacity > feature->m_start_enroll_id
                   ? info->recordCapacity - feature->m_start_enroll_id
                   : 0);
    feature->m_support_usb_selective_suspend = entry->get_support_usb_selective_suspend();
    feature->m_verify_before_enroll = entry->get_verify_before_enroll();
    VTBIO_LOG("m_fpdata_type = %d, m_product_id = %d, m_sn_binding = %d, "
              "m_max_user_record_count = %zd, m_max_total_record_count = %zd, "
              "m_start_enroll_id = %zd",
              feature->m_fpdata_type, feature->m_product_id, feature->m_sn_binding,
              feature->m_max_user_record_count, feature->m_max_total_record_count,
              feature->m_start_enroll_id);
    return COSRet::OK;
}

// The firmware helpers only forward to the vtbio_ functions of the same names.
COSRet FingerDevice::try_update_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                         const vtbio_firmware_listener* listener) {
    return vtbio_try_update_firmware(element, context, listener);
}

COSRet FingerDevice::try_download_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                           const vtbio_firmware_listener* listener) {
    return vtbio_try_download_firmware(element, context, listener);
}

bool FingerDevice::check_need_update(const char* targetVersion, const char* moduleVersion) {
    return vtbio_check_need_update(targetVersion, moduleVersion);
}

bool FingerDevice::is_to_loader_new_version(const char* moduleVersion) {
    return vtbio_is_to_loader_new_version(moduleVersion);
}

int FingerDevice::parse_ver_string(const char* text, uint8_t* major, uint8_t* minor, uint8_t* patch,
                                   uint8_t* build) {
    return vtbio_parse_ver_string(text, major, minor, patch, build);
}

COSRet FingerDevice::connect(uint8_t& alreadyConnected, uint8_t force,
                             const vtbio_firmware_listener* firmwareListener) {
    VTBIO_TRACE(code);
    // A reconnect in mid-operation checks the firmware too.
    std::lock_guard<std::recursive_mutex> firmwareLock(vtbio_firmware_lock());
    VTBIO_LOG("force=%d", force);
    alreadyConnected = 0;
    // The handle is checked, closed and replaced only by a thread that holds
    // the op mutex. An operation on another thread (a capture, a list read, a
    // deletion) goes on using the handle it has, and reconnects by itself
    // when the link fails; waiting for it could take until a finger comes.
    // A check finds the connection in use and leaves it so, also while the
    // operation reconnects it; only a forced connect (a new connection to a
    // module whose named locks another connection's operation holds) is
    // refused.
    CommMutexGuard op(m_opMutex, std::try_to_lock);
    // Another thread holds the op mutex: a plain check reports the connection as already there
    // without touching it, while a forced connect gets DEV_BUSY.
    if (op.result() == CommRet::MUTEX_LOCK) {
        if (!force) {
            VTBIO_LOG("connection in use by a running operation, kept as it is");
            alreadyConnected = 1;
            return code;
        }
        VTBIO_LOG("module in use by a running operation, not connected");
        return code = COSRet::DEV_BUSY;
    }
    // A forced connect never reuses a handle: it closes the current one and opens anew.
    if (force && m_connected) disconnect();

    // A firmware-version read proves the link is alive; if it fails, the handle is closed and a
    // new connection is made.
    if (m_connected) {
        _COSAPI_DevInfo probe{};
        code = COSAPI_GetDeviceInfo(m_handle, nullptr, COSAPI_DEVINFO_FIRMWAREVERSION, &probe);
        VTBIO_LOG("COSAPI_GetDeviceInfo return %s", retName(code));
        if (code == COSRet::OK) {
            alreadyConnected = 1;
            return code;
        }
        disconnect();
    }

    VTBIO_LOG("not connected yet, connecting %s...", m_element.devName);
    _cosDeviceContext context{};
    if ((code = getDeviceContext(&context)) != COSRet::OK) return code;
    // The firmware is checked before every new connection. A retriable failure here still goes on
    // to connect, but counts as the first retry.
    code = try_update_firmware(m_element, context, firmwareListener);
    VTBIO_LOG("try_update_firmware return %s", retName(code));
    size_t retry = 0;
    if (isRetriable(code)) {
        retry = 1;
        VTBIO_LOG("retryCount = %zd", static_cast<size_t>(0));
    } else if (code != COSRet::OK) {
        return code;
    }

    for (;;) {
        // The new handle becomes the connection's only once the module has
        // passed every check.
        _COSAPIContext* handle = nullptr;
        code = COSAPI_Connect(&m_element, &context, &handle);
        VTBIO_LOG("COSAPI_Connect return %s", retName(code));
        if (code == COSRet::OK) {
            code = COSAPI_GetDeviceInfo(handle, nullptr, kConnectInfoMask, &m_devInfo);
            VTBIO_LOG("COSAPI_GetDeviceInfo return %s", retName(code));
            // chipIdRead holds only when the full mask was read, and the chip id is then copied
            // over the serial number field; on NOT_SUPPORTED the second read fetches the serial
            // number in place of the chip id.
            bool chipIdRead = code == COSRet::OK;
            if (code == COSRet::NOT_SUPPORTED) {
                // The module offers no chip id: its serial number serves.
                code = COSAPI_GetDeviceInfo(handle, nullptr, kConnectInfoMaskNoChipId, &m_devInfo);
                VTBIO_LOG("COSAPI_GetDeviceInfo without chip id return %s", retName(code));
            }
            if (chipIdRead) {
                VTBIO_LOG("use chip id instead of sn");
                std::memcpy(m_devInfo.pbSerialNumber, m_devInfo.chipId, sizeof(m_devInfo.pbSerialNumber));
            }
        }
        if (code == COSRet::OK) {
            VTBIO_LOG_DATA("m_devInfo.pbSerialNumber", m_devInfo.pbSerialNumber,
                           sizeof(m_devInfo.pbSerialNumber));
            code = checkDeviceSupported(&m_devInfo);
            VTBIO_LOG("checkDeviceSupported return %s", retName(code));
        }
        if (code == COSRet::OK) {
            // getFeature's return is not checked here; m_feature keeps whatever it wrote.
            getFeature(m_element.cosType, &m_devInfo, &m_feature);
            if (m_feature.m_support_usb_selective_suspend)
                COSAPI_SetUSBSelectiveSuspend(handle, nullptr, kSelectiveSuspendIdleMs);
            {
                // The handle is published under m_handleMutex, and only then is the power monitor
                // started.
                std::lock_guard<std::mutex> handleLock(m_handleMutex);
                m_handle = handle;
                m_connected = 1;
            }
            startPowerMonitor();
            return code;
        }
        // Close what this attempt opened before trying again or giving up.
        if (handle) COSAPI_DisConnect(handle, nullptr);
        // After this attempt's handle is closed, a code other than the three retriable ones ends
        // connect.
        if (!isRetriable(code)) return code;
        VTBIO_LOG("retryCount = %zd", retry);
        // retry is tested before it grows: starting at 0 it allows five COSAPI_Connect attempts,
        // starting at 1 four, before the last retriable code is returned.
        if (retry > kMaxRetry) return code;
        ++retry;
    }
}

// count is required and list optional: with a null list only the count is reported. The op mutex
// is held for the whole read, and a record is kept when its slot lies in [start, start + total);
// for index lists only the lower bound applies.
COSRet FingerDevice::getFPList(_COSAPI_FPRecord** list, size_t* count) {
    VTBIO_TRACE(code);
    if (!count) return code = COSRet::ARGUMENTBAD;
    if (list) *list = nullptr;
    CommMutexGuard op(m_opMutex);
    const size_t start = m_feature.m_start_enroll_id;
    const size_t end = start + m_feature.m_max_total_record_count;
    const bool templates = m_feature.m_fpdata_type == COSAPI_FPDATA_DATA;

    FPRecordList read;
    if ((code = read.make(kMaxListRecords, templates ? COSAPI_FPDATA_DATA : COSAPI_FPDATA_INDEX)) !=
        COSRet::OK)
        return code;
    size_t readCount = kMaxListRecords;
    if ((code = COSAPI_GetFPList(m_handle, nullptr, read.get(), &readCount)) != COSRet::OK)
        return code;

    std::vector<const _COSAPI_FPRecord*> kept;
    FPRecordList indexes;
    // Template lists carry no slot, so a second read of the index list supplies it, and differing
    // counts give IN_DATA_INVALID. E.g. start 10 and total 5 keep the templates whose index is 10
    // to 14.
    if (templates) {
        // The module lists templates and slot indexes in the same order: the
        // slot of template j is index j.
        if ((code = indexes.make(kMaxListRecords, COSAPI_FPDATA_INDEX)) != COSRet::OK) return code;
        size_t indexCount = kMaxListRecords;
        if ((code = COSAPI_GetFPList(m_handle, nullptr, indexes.get(), &indexCount)) != COSRet::OK)
            return code;
        if (indexCount != readCount) return code = COSRet::IN_DATA_INVALID;
        for (size_t j = 0; j < readCount; ++j)
            if (indexes[j].index >= start && indexes[j].index < end) kept.push_back(&read[j]);
    } else {
        for (size_t j = 0; j < readCount; ++j)
            if (read[j].index >= start) kept.push_back(&read[j]);
    }

    VTBIO_LOG("finger record list count: %zd", kept.size());
    // No record kept: *count is 0 and *list stays null.
    if (kept.empty()) {
        *count = 0;
        return code = COSRet::OK;
    }
    // Each FPRecordList frees its array on every early return; only release hands the copies to
    // the caller, who frees them with freeFPList.
    FPRecordList out;
    if ((code = out.make(kept.size(), COSAPI_FPDATA_EMPTY)) != COSRet::OK) return code;
    for (size_t i = 0; i < kept.size(); ++i) {
        if ((code = COSAPI_CopyFPRecord(&out[i], kept[i])) != COSRet::OK) return code;
    }
    printFPRecords(out.get(), kept.size());
    *count = kept.size();
    // With a null list the copies are freed on return, though their count was reported.
    if (list)
        *list = out.release();
    return code;
}

// Passes the records straight to the module under the op mutex, with no argument check here.
COSRet FingerDevice::deleteFPList(const _COSAPI_FPRecord* records, size_t count) {
    VTBIO_TRACE(code);
    CommMutexGuard op(m_opMutex);
    code = COSAPI_DeleteFP(m_handle, nullptr, records, count);
    return code;
}

COSRet FingerDevice::calibrate() {
    VTBIO_TRACE(code);
    CommMutexGuard op(m_opMutex);
    code = COSAPI_CalibrateFP(m_handle, nullptr);
    return code;
}

// The count must be the one the array was made with.
COSRet FingerDevice::freeFPList(_COSAPI_FPRecord* records, size_t count) {
    COSAPI_DeleteFPRecord(records, count);
    return COSRet::OK;
}

COSRet FingerDevice::newFPList(size_t count, _COSAPI_FPRecord** list) {
    return COSAPI_NewFPRecord(count, list);
}

// An index record takes its index from the first four bytes, most significant first: bytes 00 00
// 01 02 give 258, and bytes after the fourth are ignored. Any other type copies all length bytes
// as data. The made record goes to the caller only on success.
COSRet FingerDevice::newFPRecord(_COSAPI_FPDataType type, const uint8_t* bytes, size_t length,
                                 _COSAPI_FPRecord** record) {
    if (!record || !bytes) return COSRet::ARGUMENTBAD;
    if (type == COSAPI_FPDATA_INDEX && length < 4) return COSRet::IN_DATA_INVALID;
    FPRecordList made;
    COSRet code = made.make(1, COSAPI_FPDATA_EMPTY);
    if (code != COSRet::OK) return code;
    if (type == COSAPI_FPDATA_INDEX) {
        const size_t index = (static_cast<size_t>(bytes[0]) << 24) | (static_cast<size_t>(bytes[1]) << 16) |
                             (static_cast<size_t>(bytes[2]) << 8) | bytes[3];
        code = COSAPI_InitFPRecord_Index(made.get(), index);
    } else {
        code = COSAPI_InitFPRecord_Data(made.get(), bytes, length);
    }
    if (code != COSRet::OK) return code;
    *record = made.release();
    return COSRet::OK;
}

// Same as the index form above, with the index given directly.
COSRet FingerDevice::newFPRecord(size_t index, _COSAPI_FPRecord** record) {
    if (!record) return COSRet::ARGUMENTBAD;
    FPRecordList made;
    COSRet code = made.make(1, COSAPI_FPDATA_EMPTY);
    if (code == COSRet::OK) code = COSAPI_InitFPRecord_Index(made.get(), index);
    if (code == COSRet::OK) *record = made.release();
    return code;
}

COSRet FingerDevice::freeFPRecord(_COSAPI_FPRecord* record) {
    COSAPI_DeleteFPRecord(record, 1);
    return COSRet::OK;
}

COSRet FingerDevice::copyFPRecord(const _COSAPI_FPRecord* source, _COSAPI_FPRecord* destination) {
    if (!source || !destination) return COSRet::ARGUMENTBAD;
    return COSAPI_CopyFPRecord(destination, source);
}

// OK means the two records match; differing types or contents give IN_DATA_INVALID, and a type
// other than index or data gives ARGUMENTBAD. Two empty data records match without comparing
// bytes.
COSRet FingerDevice::isFingerIdentical(const _COSAPI_FPRecord* a, const _COSAPI_FPRecord* b) {
    if (!a || !b) return COSRet::ARGUMENTBAD;
    if (a->type != b->type) return COSRet::IN_DATA_INVALID;
    if (a->type == COSAPI_FPDATA_INDEX)
        return a->index == b->index ? COSRet::OK : COSRet::IN_DATA_INVALID;
    if (a->type == COSAPI_FPDATA_DATA)
        return a->size == b->size && (a->size == 0 || std::memcmp(a->data, b->data, a->size) == 0)
                   ? COSRet::OK
                   : COSRet::IN_DATA_INVALID;
    return COSRet::ARGUMENTBAD;
}

// Logs each index record's index and each data record's size; other types are skipped.
COSRet FingerDevice::printFPRecords(const _COSAPI_FPRecord* records, size_t count) {
    if (!records) return COSRet::ARGUMENTBAD;
    for (size_t i = 0; i < count; ++i) {
        if (records[i].type == COSAPI_FPDATA_INDEX) {
            VTBIO_LOG("finger[%zd]: %zd", i, records[i].index);
        } else if (records[i].type == COSAPI_FPDATA_DATA) {
            // Template bytes are the user's fingerprint: only their size is logged.
            VTBIO_LOG("finger[%zd]: template of %zd bytes", i, records[i].size);
        }
    }
    return COSRet::OK;
}
