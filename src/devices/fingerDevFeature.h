#pragma once
// What the driver knows of one connection: how records are read, which slots
// are its own, and the per-family switches of the configuration.
#include <cstddef>
#include <cstdint>

struct fingerDevFeature {
    int32_t m_fpdata_type;      // 1 slot indexes, 2 template bytes
    int32_t m_sn_binding;
    int32_t m_product_id;
    int32_t m_sync_device_records;
    size_t m_max_user_record_count;
    size_t m_max_total_record_count;  // slots from m_start_enroll_id on
    size_t m_start_enroll_id;
    uint8_t m_support_usb_selective_suspend;
    uint8_t m_verify_before_enroll;
};
