#pragma once
// The firmware's user table as the kernel publishes it: the users the BIOS
// knows, each with the bio id of the finger enrolled for it.
#include <cstdint>
#include <string>
#include <vector>

#include "COSReturnCode.h"

#define BIOS_INFO_PATH "/proc/bios_info"
// Tests point the reader at a table of their own through this environment
// variable; it is read only when set (and never in a privileged set-id process).
#define BIOS_INFO_PATH_ENV "VTBIO_BIOS_INFO_PATH"

constexpr size_t BIOS_INFO_TABLE_SIZE = 5152;
constexpr size_t BIOS_INFO_HEADER_SIZE = 32;
constexpr size_t BIOS_INFO_ENTRY_SIZE = 512;
constexpr size_t BIOS_INFO_ENTRY_COUNT = 10;

// Places within one 512-byte entry of the table.
constexpr size_t BIOS_INFO_NAME_SIZE = 32;
constexpr size_t BIOS_INFO_FIRMWARE_OFFSET = 32;
constexpr size_t BIOS_INFO_WORD16_OFFSET = 196;
constexpr size_t BIOS_INFO_BYTE198_OFFSET = 198;
constexpr size_t BIOS_INFO_BYTE199_OFFSET = 199;
constexpr size_t BIOS_INFO_WORD32_OFFSET = 228;
constexpr size_t BIOS_INFO_FLAGS_OFFSET = 233;
constexpr size_t BIOS_INFO_BIOID_OFFSET = 236;
constexpr uint8_t BIOS_INFO_FLAG_IN_USE = 0x20;
constexpr uint8_t BIOS_INFO_FLAG_OTHER = 0x10;

// One taken entry of the table.
struct _USER_INFO {
    char userName[BIOS_INFO_NAME_SIZE + 1];
    uint8_t firmwareData[128];
    uint16_t word196;
    uint8_t byte198;
    uint8_t byte199;
    uint32_t word228;
    uint8_t flags;  // 0x10 and 0x20 as the table holds them
    uint8_t bioId;
};

// The firmware's time record.
struct EFI_TIME {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
    uint8_t Pad1;
    uint32_t Nanosecond;
    int16_t TimeZone;
    uint8_t Daylight;
    uint8_t Pad2;
};

// The table this process reads: "/proc/bios_info" unless overridden.
std::string bios_info_path();

// Fills up to ten entries: entries 0 to 2 always, entries 3 to 9 when in use.
// 0 with the count; 2 when the table cannot be opened; 3 when it cannot be read.
int get_bios_user_info(_USER_INFO* users[BIOS_INFO_ENTRY_COUNT], size_t* count);

// The user name of the first taken entry with that bio id, and the serial the
// firmware table stands for.
COSRet get_user_name_and_sn_by_bio_id(uint8_t bioId, std::string& name,
                                      std::vector<uint8_t>& serial);

// Days since 1970-01-01 of the record's date (local midnight), plus 2.
uint32_t get_days(const EFI_TIME& time);
