/*
 * Declares the settings of one COS-type entry, with getters that return the fields as parsed. The
 * member initializers give the same defaults that clear restores, so a new object and one after a
 * failed parse read the same.
 */
#pragma once
// One device family (COS type) the driver serves, with its settings.
#include <cstdint>
#include <vector>

#include "JsonObject.h"

class DevConfigSupportCOSType : public JsonObject {
public:
    void clear() override;
    COSRet parseJson(const char* text) override;

    int32_t getCOSType() const { return m_cosType; }
    uint8_t getSnBinding() const { return m_snBinding; }
    int64_t get_max_user_record_count() const { return m_maxUserRecordCount; }
    int64_t get_max_total_record_count() const { return m_maxTotalRecordCount; }
    uint8_t get_start_enroll_id_valid() const { return m_startEnrollIdValid; }
    int64_t get_start_enroll_id() const { return m_startEnrollId; }
    uint8_t get_sync_device_records() const { return m_syncDeviceRecords; }
    uint8_t get_update_firmware_valid() const { return m_updateFirmwareValid; }
    const std::vector<int32_t>& get_loader_cos_types() const { return m_loaderCOSTypes; }
    uint8_t get_download_firmware_valid() const { return m_downloadFirmwareValid; }
    const std::vector<int32_t>& get_raw_loader_cos_types() const { return m_rawLoaderCOSTypes; }
    uint8_t get_record_is_vector() const { return m_recordIsVector; }
    uint8_t get_support_usb_selective_suspend() const { return m_supportUsbSelectiveSuspend; }
    uint8_t get_verify_before_enroll() const { return m_verifyBeforeEnroll; }

private:
    int32_t m_cosType = 0;
    uint8_t m_snBinding = 0;
    // The two counts and the start id are int64, but the parser only stores non-negative int32
    // values in them.
    int64_t m_maxUserRecordCount = 0;
    int64_t m_maxTotalRecordCount = 0;
    uint8_t m_startEnrollIdValid = 0;
    int64_t m_startEnrollId = 0;
    // This defaults to 1 (on), unlike every other flag here.
    uint8_t m_syncDeviceRecords = 1;
    uint8_t m_updateFirmwareValid = 0;
    // Each loader list stays empty unless its valid flag is 1; a flag of 1 makes its list
    // required.
    std::vector<int32_t> m_loaderCOSTypes;
    uint8_t m_downloadFirmwareValid = 0;
    std::vector<int32_t> m_rawLoaderCOSTypes;
    uint8_t m_recordIsVector = 0;
    uint8_t m_supportUsbSelectiveSuspend = 0;
    uint8_t m_verifyBeforeEnroll = 0;
};
