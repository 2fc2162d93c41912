/*
 * Reads the firmware user table into entries the caller supplies, finds a user name by bio id, and
 * turns a firmware date into a day count. The table comes from the proc file or from a file an
 * environment variable names. get_bios_user_info opens, reads and slices the fixed-size table.
 * get_user_name_and_sn_by_bio_id gives it ten stack slots and maps its status codes to COSRet.
 */
#include "user_info.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "CommTime.h"
#include "vtbio_log.h"

namespace {

constexpr int kOpenAttempts = 4;
constexpr int kOpenRetryPauseMs = 1000;
constexpr uint8_t kEntryFlagsKept = BIOS_INFO_FLAG_IN_USE | BIOS_INFO_FLAG_OTHER;
// The firmware always fills its first entries; the rest count when in use.
constexpr size_t kAlwaysTakenEntries = 3;
constexpr time_t kSecondsPerDay = 86400;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

void copyEntry(const uint8_t* entry, _USER_INFO& user) {
    // Zeroing first leaves userName's 33rd byte as its terminator, since only 32 name bytes are
    // copied.
    std::memset(&user, 0, sizeof(user));
    std::memcpy(user.userName, entry, BIOS_INFO_NAME_SIZE);
    std::memcpy(user.firmwareData, entry + BIOS_INFO_FIRMWARE_OFFSET, sizeof(user.firmwareData));
    std::memcpy(&user.word196, entry + BIOS_INFO_WORD16_OFFSET, sizeof(user.word196));
    user.byte198 = entry[BIOS_INFO_BYTE198_OFFSET];
    user.byte199 = entry[BIOS_INFO_BYTE199_OFFSET];
    std::memcpy(&user.word228, entry + BIOS_INFO_WORD32_OFFSET, sizeof(user.word228));
    user.flags = entry[BIOS_INFO_FLAGS_OFFSET] & kEntryFlagsKept;
    user.bioId = entry[BIOS_INFO_BIOID_OFFSET];
}

}  // namespace

std::string bios_info_path() {
    // secure_getenv yields null in a set-id process, and an empty value also falls back to the
    // proc path.
    const char* override = secure_getenv(BIOS_INFO_PATH_ENV);
    if (override && *override) return override;
    return BIOS_INFO_PATH;
}

int get_bios_user_info(_USER_INFO* users[BIOS_INFO_ENTRY_COUNT], size_t* count) {
    const std::string path = bios_info_path();
    std::unique_ptr<FILE, FileCloser> table;
    // Four attempts with a one-second pause between them, so at most three pauses before giving up
    // with 2.
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        table.reset(std::fopen(path.c_str(), "rb"));
        if (table) break;
        if (attempt < kOpenAttempts) {
            VTBIO_LOG("cannot open %s!, try again", path.c_str());
            CommUtil_Sleep(kOpenRetryPauseMs);
        }
    }
    if (!table) {
        VTBIO_LOG("cannot open %s! out of try number", path.c_str());
        syslog(LOG_ERR, "direv-user-auth: cannot open %s!", path.c_str());
        return 2;
    }
    std::vector<uint8_t> bytes(BIOS_INFO_TABLE_SIZE, 0);
    // A short read is not an error: the vector starts zeroed, so bytes past the end read as zero,
    // and only ferror leads to 3.
    std::fread(bytes.data(), 1, bytes.size(), table.get());
    if (std::ferror(table.get())) {
        syslog(LOG_ERR, "direv-user-auth: cannot read %s!", path.c_str());
        return 3;
    }
    table.reset();

    size_t taken = 0;
    for (size_t k = 0; k < BIOS_INFO_ENTRY_COUNT; ++k) {
        // Entry k starts at 32 + 512·k; the last, k = 9, spans bytes 4640 to 5151, the end of the
        // 5152-byte table.
        const uint8_t* entry = bytes.data() + BIOS_INFO_HEADER_SIZE + BIOS_INFO_ENTRY_SIZE * k;
        // The first three entries are always the firmware's; later ones only
        // when marked in use.
        if (k >= kAlwaysTakenEntries && !(entry[BIOS_INFO_FLAGS_OFFSET] & BIOS_INFO_FLAG_IN_USE))
            continue;
        // users must hold ten writable slots: with every entry taken, taken reaches 10.
        copyEntry(entry, *users[taken]);
        ++taken;
    }
    *count = taken;
    return 0;
}

COSRet get_user_name_and_sn_by_bio_id(uint8_t bioId, std::string& name,
                                      std::vector<uint8_t>& serial) {
    VTBIO_TRACE(code);
    _USER_INFO slots[BIOS_INFO_ENTRY_COUNT];
    _USER_INFO* users[BIOS_INFO_ENTRY_COUNT];
    for (size_t i = 0; i < BIOS_INFO_ENTRY_COUNT; ++i) users[i] = &slots[i];
    size_t count = 0;
    switch (get_bios_user_info(users, &count)) {
        case 0: break;
        case 1: return code = COSRet::HOST_MEMORY;
        case 2:
        case 3: return code = COSRet::FILE_NOT_FOUND;
        default: return code = COSRet::UNKOWN;
    }
    for (size_t i = 0; i < count; ++i) {
        VTBIO_LOG("UserName: %s, BioId: %d", users[i]->userName, users[i]->bioId);
        // The first taken entry with the bio id wins; each entry up to it is logged.
        if (users[i]->bioId != bioId) continue;
        name = users[i]->userName;
        // The table carries no serial of its own; the firmware's fingers are
        // taken as belonging to the module they are on, so the serial stands
        // for that fixed firmware serial.
        serial.clear();
        for (uint8_t b = 0x30; b <= 0x3F; ++b) serial.push_back(b);
        return code = COSRet::OK;
    }
    // No entry matched: name and serial are left as the caller gave them.
    return code = COSRet::DEV_DATA_NOT_FOUND;
}

uint32_t get_days(const EFI_TIME& time) {
    std::tm date{};
    date.tm_year = time.Year - 1900;
    date.tm_mon = time.Month - 1;
    date.tm_mday = time.Day;
    date.tm_isdst = -1;
    const time_t seconds = std::mktime(&date);
    // In a UTC zone, 1970-01-03 gives 172800 / 86400 = 2, returned as 4; a date mktime cannot
    // represent gives -1, which divides to 0 and returns 2.
    return static_cast<uint32_t>(seconds / kSecondsPerDay) + 2;
}
