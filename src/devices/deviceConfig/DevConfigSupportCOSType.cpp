/*
 * Reads one "support_cos_types" entry. It starts with the required cos_type, sn_binding and two
 * non-negative counts, then reads optional bytes with their defaults and two loader lists that are
 * each switched on by a flag. Each step runs only while the previous one succeeded, so the first
 * error is returned. parseFrame then clears the object, which restores the defaults that clear
 * sets.
 */
#include "DevConfigSupportCOSType.h"

#include "vtbio_log.h"

namespace {

// A flag that switches on a loader list: absent is 0, any non-zero value is 1,
// and only a switched-on flag makes its list required (an empty array allowed).
COSRet readLoaderList(const cJSON* root, const char* flagName, const char* listName,
                      uint8_t& flag, std::vector<int32_t>& list) {
    bool present = false;
    int32_t value = 0;
    COSRet code = jsoncfg::optionalNumber(root, flagName, present, value);
    if (code != COSRet::OK) return code;
    // A flag value of 5 is stored as 1. With the flag at 0 the list is not read and stays as clear
    // left it, empty.
    flag = present && value != 0 ? 1 : 0;
    if (!flag) return COSRet::OK;
    list.clear();
    return jsoncfg::numberArray(jsoncfg::member(root, listName), list);
}

// The counts and the start slot become sizes: a negative value would wrap
// into a huge one.
COSRet refuseNegative(const char* name, int32_t value) {
    if (value >= 0) return COSRet::OK;
    // The member name and its value are logged before the entry is refused.
    VTBIO_LOG("support_cos_types: \"%s\" must not be negative, found %d", name, value);
    return COSRet::IN_DATA_INVALID;
}

COSRet readCount(const cJSON* root, const char* name, int64_t& field) {
    int32_t value = 0;
    COSRet code = jsoncfg::requireNumber(root, name, value);
    if (code == COSRet::OK) code = refuseNegative(name, value);
    // The value is widened to int64 only after the check, so the field never holds a negative.
    if (code == COSRet::OK) field = value;
    return code;
}

COSRet readByte(const cJSON* root, const char* name, uint8_t defaultValue, uint8_t& field) {
    bool present = false;
    int32_t value = defaultValue;
    COSRet code = jsoncfg::optionalNumber(root, name, present, value);
    // Only the low byte is kept, unlike the loader flags: 257 becomes 1 and 256 becomes 0.
    field = static_cast<uint8_t>(value);
    return code;
}

}  // namespace

void DevConfigSupportCOSType::clear() {
    m_cosType = 0;
    m_snBinding = 0;
    m_maxUserRecordCount = 0;
    m_maxTotalRecordCount = 0;
    m_startEnrollIdValid = 0;
    m_startEnrollId = 0;
    // This resets to 1, not 0, to match the default that readByte is given for
    // "sync_device_records".
    m_syncDeviceRecords = 1;
    m_updateFirmwareValid = 0;
    m_loaderCOSTypes.clear();
    m_downloadFirmwareValid = 0;
    m_rawLoaderCOSTypes.clear();
    m_recordIsVector = 0;
    m_supportUsbSelectiveSuspend = 0;
    m_verifyBeforeEnroll = 0;
}

COSRet DevConfigSupportCOSType::parseJson(const char* text) {
    return parseFrame(text, [this](const cJSON* root) {
        int32_t value = 0;
        // cos_type is read straight into the field as an int32, with no range check.
        COSRet code = jsoncfg::requireNumber(root, "cos_type", m_cosType);
        if (code == COSRet::OK && (code = jsoncfg::requireNumber(root, "sn_binding", value)) == COSRet::OK)
            m_snBinding = static_cast<uint8_t>(value);
        if (code == COSRet::OK) code = readCount(root, "max_user_record_count", m_maxUserRecordCount);
        if (code == COSRet::OK) code = readCount(root, "max_total_record_count", m_maxTotalRecordCount);
        if (code == COSRet::OK) {
            bool present = false;
            value = 0;
            code = jsoncfg::optionalNumber(root, "start_enroll_id", present, value);
            // An absent start id gives valid 0 and id 0; a present negative one fails the entry.
            if (code == COSRet::OK && present) code = refuseNegative("start_enroll_id", value);
            m_startEnrollIdValid = present ? 1 : 0;
            m_startEnrollId = present ? value : 0;
        }
        // The defaults for the optional bytes are: sync_device_records 1, and record_is_vector,
        // support_usb_selective_suspend and verify_before_enroll 0.
        if (code == COSRet::OK) code = readByte(root, "sync_device_records", 1, m_syncDeviceRecords);
        if (code == COSRet::OK)
            code = readLoaderList(root, "update_firmware_valid", "loader_cos_types",
                                  m_updateFirmwareValid, m_loaderCOSTypes);
        if (code == COSRet::OK)
            code = readLoaderList(root, "download_firmware_valid", "raw_loader_cos_types",
                                  m_downloadFirmwareValid, m_rawLoaderCOSTypes);
        if (code == COSRet::OK) code = readByte(root, "record_is_vector", 0, m_recordIsVector);
        if (code == COSRet::OK)
            code = readByte(root, "support_usb_selective_suspend", 0, m_supportUsbSelectiveSuspend);
        if (code == COSRet::OK) code = readByte(root, "verify_before_enroll", 0, m_verifyBeforeEnroll);
        return code;
    });
}
