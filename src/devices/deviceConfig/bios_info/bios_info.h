#pragma once
// The firmware's user table as the kernel publishes it: the users the BIOS
// knows, each with the bio id of the finger enrolled for it.
#include <cstdint>
#include <string>
#include <vector>

#include "COSReturnCode.h"

#define BIOS_INFO_PATH "/proc/bios_info"

constexpr size_t BIOS_INFO_TABLE_SIZE = 5152;
constexpr size_t BIOS_INFO_HEADER_SIZE = 32;
constexpr size_t BIOS_INFO_ENTRY_SIZE = 512;
constexpr size_t BIOS_INFO_ENTRY_COUNT = 10;

// One taken entry of the table.
struct _USER_INFO {
    char userName[33];
    uint8_t firmwareData[128];
    uint16_t word196;
    uint8_t byte198;
    uint8_t byte199;
    uint32_t word228;
    uint8_t flags;  // 0x10 and 0x20 as the table holds them
    uint8_t bioId;
};

// Fills up to ten entries: entries 0 to 2 always, entries 3 to 9 when in use.
// 0 with the count; 2 when the table cannot be opened; 3 when it cannot be read.
int get_bios_user_info(_USER_INFO* users[BIOS_INFO_ENTRY_COUNT], size_t* count);

// The user name of the first taken entry with that bio id, and the serial the
// firmware table stands for.
COSRet get_user_name_and_sn_by_bio_id(uint8_t bioId, std::string& name,
                                      std::vector<uint8_t>& serial);
