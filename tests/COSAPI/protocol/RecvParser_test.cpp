/*
 * Checks how each family's receive parser turns a device status into a COSRet. The sweep helper
 * feeds all 256 byte values through a parser, so each table both fixes the listed mappings and
 * proves that every other value gives the stated default. The SKF parser is checked over its
 * fingerprint states twice, directly and as status words 6Fxx, and separately against a list of
 * two-byte status words. The Merrow parser takes the answered command as well as the status, so
 * status 0F is also swept across every command byte.
 */
#include <gtest/gtest.h>

#include <map>

#include "RecvParser_LockModule.h"
#include "RecvParser_Merrow.h"
#include "RecvParser_SKF.h"
#include "RecvParser_SModule.h"
#include "RecvParser_Simplest.h"

namespace {

using Table = std::map<unsigned, COSRet>;

// Runs every byte value through a parser and compares it with the table;
// values the table does not hold must give the default.
template <typename Fn>
void sweep(const Table& table, COSRet fallback, Fn parse) {
    // Covering 0 through 255 means a mapping present in a parser but missing from its table fails
    // here too.
    for (unsigned v = 0; v < 256; ++v) {
        const auto it = table.find(v);
        // The expected value comes first; on a mismatch the byte is printed in hex.
        EXPECT_EQ(it != table.end() ? it->second : fallback, parse(static_cast<uint8_t>(v)))
            << std::hex << "value " << v;
    }
}

TEST(RecvParser, ModuleStatusBytes) {
    // Module statuses fall into D, E and F rows that often share an outcome (D0, E0 and F0 all
    // wait), though not always at the same low digit: no finger is D4, E7 and F4.
    const Table table = {
        {0x00, COSRet::OK},
        {0xD1, COSRet::OK},
        {0xE1, COSRet::OK},
        {0xF1, COSRet::OK},
        {0xD0, COSRet::DEV_WAITING},
        {0xE0, COSRet::DEV_WAITING},
        {0xF0, COSRet::DEV_WAITING},
        {0xD2, COSRet::DEV_FP_COMMON_ERROR},
        {0xE2, COSRet::DEV_FP_COMMON_ERROR},
        {0xF2, COSRet::DEV_FP_COMMON_ERROR},
        {0xD3, COSRet::DEV_OP_CANCEL},
        {0xE3, COSRet::DEV_OP_CANCEL},
        {0xF3, COSRet::DEV_OP_CANCEL},
        {0xD4, COSRet::DEV_FP_NO_FINGER},
        {0xE7, COSRet::DEV_FP_NO_FINGER},
        {0xF4, COSRet::DEV_FP_NO_FINGER},
        {0xD5, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xE8, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xF5, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xE6, COSRet::DEV_FP_BAD_IMAGE},
        {0xE5, COSRet::DEV_FP_REDUNDANT},
        {0xE4, COSRet::DEV_FP_GOOD_FINGER},
        {0xE9, COSRet::DEV_STORAGE_ERROR},
        {0xF6, COSRet::DEV_STORAGE_ERROR},
        {0xEA, COSRet::DEV_TIMEOUT},
        {0xF7, COSRet::DEV_TIMEOUT},
        {0xD6, COSRet::DEV_FP_WAIT_FINGEROFF},
        {0xEB, COSRet::DEV_FP_WAIT_FINGEROFF},
        {0xEC, COSRet::DEV_FP_MULTI_FINGER},
        {0xFA, COSRet::DEV_STATE_INVALID},
        {0xFB, COSRet::DEV_STATE_INVALID},
        {0xFC, COSRet::COMMAND_INVALID},
        {0xFF, COSRet::COMMAND_CRC_ERROR},
    };
    // Anything unlisted, 0x01 for one, must give UNKOWN.
    sweep(table, COSRet::UNKOWN, RecvParser_SModule::receiveData2COSRet);
}

TEST(RecvParser, FingerprintStateBytes) {
    // This table differs from the module one: 00 means busy here, not OK, D2 is a bad image rather
    // than a common error, and F8 appears only here.
    const Table table = {
        {0xD1, COSRet::OK},
        {0xE1, COSRet::OK},
        {0xF1, COSRet::OK},
        {0xD0, COSRet::DEV_WAITING},
        {0xE0, COSRet::DEV_WAITING},
        {0xF0, COSRet::DEV_WAITING},
        {0x00, COSRet::DEV_BUSY},
        {0x03, COSRet::DEV_STATE_INVALID},
        {0x05, COSRet::DEV_DATA_NOT_FOUND},
        {0x08, COSRet::DEV_STORAGE_ERROR},
        {0xE9, COSRet::DEV_STORAGE_ERROR},
        {0xF6, COSRet::DEV_STORAGE_ERROR},
        {0x09, COSRet::DEV_FP_COMMON_ERROR},
        {0xE2, COSRet::DEV_FP_COMMON_ERROR},
        {0xF2, COSRet::DEV_FP_COMMON_ERROR},
        {0xD2, COSRet::DEV_FP_BAD_IMAGE},
        {0xE6, COSRet::DEV_FP_BAD_IMAGE},
        {0xE3, COSRet::DEV_OP_CANCEL},
        {0xF3, COSRet::DEV_OP_CANCEL},
        {0xE4, COSRet::DEV_FP_GOOD_FINGER},
        {0xE5, COSRet::DEV_FP_REDUNDANT},
        {0xE7, COSRet::DEV_FP_NO_FINGER},
        {0xF4, COSRet::DEV_FP_NO_FINGER},
        {0xE8, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xF5, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xEA, COSRet::DEV_TIMEOUT},
        {0xF7, COSRet::DEV_TIMEOUT},
        {0xD6, COSRet::DEV_FP_WAIT_FINGEROFF},
        {0xEB, COSRet::DEV_FP_WAIT_FINGEROFF},
        {0xF8, COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH},
    };
    sweep(table, COSRet::UNKOWN, RecvParser_SKF::fpState2COSRet);
    // Status words 6Fxx carry the state.
    sweep(table, COSRet::UNKOWN, [](uint8_t s) { return RecvParser_SKF::receiveData2COSRet(0x6F00 | s); });
}

TEST(RecvParser, StatusWords) {
    // Both 6300 and 63C2 give a failed PIN check and both 6400 and 6581 a storage error; 6A00,
    // 6A80, 6A8D and 6AA0 give IN_DATA_INVALID while other 6A words have their own results; 6F00
    // and 6FE1 follow the fingerprint states (busy, OK); 9001, 6100, 6283, 6600, 0000 and FFFF are
    // UNKOWN.
    const std::pair<uint16_t, COSRet> cases[] = {
        {0x9000, COSRet::OK},
        {0x9001, COSRet::UNKOWN},
        {0x6100, COSRet::UNKOWN},
        {0x6283, COSRet::UNKOWN},
        {0x6600, COSRet::UNKOWN},
        {0x6300, COSRet::DEV_PIN_VERIFY_FAIL},
        {0x63C2, COSRet::DEV_PIN_VERIFY_FAIL},
        {0x6400, COSRet::DEV_STORAGE_ERROR},
        {0x6581, COSRet::DEV_STORAGE_ERROR},
        {0x6700, COSRet::DATA_LEN_ERROR},
        {0x6800, COSRet::COMMAND_INVALID},
        {0x6D00, COSRet::COMMAND_INVALID},
        {0x6981, COSRet::DEV_STRUCT_INVALID},
        {0x6982, COSRet::DEV_NEED_PIN},
        {0x6983, COSRet::DEV_PIN_LOCKED},
        {0x6984, COSRet::DEV_DATA_NOT_FOUND},
        {0x6985, COSRet::DEV_STATE_INVALID},
        {0x6986, COSRet::COMMAND_INVALID},
        {0x6988, COSRet::SM_OBJ_ERROR},
        {0x698A, COSRet::APP_NOT_OPEN},
        {0x6900, COSRet::COMMAND_INVALID},
        {0x6A81, COSRet::NOT_SUPPORTED},
        {0x6A82, COSRet::FILE_NOT_FOUND},
        {0x6A93, COSRet::FILE_NOT_FOUND},
        {0x6A83, COSRet::DEV_DATA_NOT_FOUND},
        {0x6A88, COSRet::DEV_DATA_NOT_FOUND},
        {0x6A84, COSRet::DEV_STORAGE_FULL},
        {0x6A85, COSRet::DATA_LEN_ERROR},
        {0x6A87, COSRet::DATA_LEN_ERROR},
        {0x6A86, COSRet::DEV_P1P2_INVALID},
        {0x6A89, COSRet::APP_EXISTS},
        {0x6A8A, COSRet::APP_REOPEN},
        {0x6A8B, COSRet::APP_NOT_FOUND},
        {0x6A8C, COSRet::SYM_KEY_NOT_FOUND},
        {0x6A90, COSRet::APP_MUTLIOPEN_ERROR},
        {0x6A91, COSRet::CONT_NOT_FOUND},
        {0x6A94, COSRet::CONT_NOT_FOUND},
        {0x6A92, COSRet::FILE_EXISTS},
        {0x6A95, COSRet::CONT_KEYPAIR_NOT_FOUND},
        {0x6A96, COSRet::CERT_NOT_FOUND},
        {0x6A97, COSRet::DATA_WRITE_ERROR},
        {0x6A98, COSRet::ASYM_VERIFY_ERROR},
        {0x6A99, COSRet::SESSKEY_ALG_INVALID},
        {0x6A9A, COSRet::ASYM_ENC_ERROR},
        {0x6A9B, COSRet::ASYM_DEC_ERROR},
        {0x6A9C, COSRet::ASYM_SIG_ERROR},
        {0x6A9D, COSRet::HASH_ALG_INVALID},
        {0x6A9E, COSRet::NEED_MORE_DATA},
        {0x6A9F, COSRet::KEY_NOT_FOUND},
        {0x6A00, COSRet::IN_DATA_INVALID},
        {0x6A80, COSRet::IN_DATA_INVALID},
        {0x6A8D, COSRet::IN_DATA_INVALID},
        {0x6AA0, COSRet::IN_DATA_INVALID},
        {0x6B00, COSRet::FILE_OFFSET_OVERFLOW},
        {0x6B01, COSRet::KEYAGREE_DATA_GEN_ERROR},
        {0x6B02, COSRet::KEYAGREE_ERROR},
        {0x6B03, COSRet::DEV_P1P2_INVALID},
        {0x6C10, COSRet::DEV_LE_INVALID},
        {0x6E01, COSRet::FILE_SIZE_OVERFLOW},
        {0x6E02, COSRet::CON_EXISTS},
        {0x6E00, COSRet::COMMAND_INVALID},
        {0x6F00, COSRet::DEV_BUSY},
        {0x6FE1, COSRet::OK},
        {0x0000, COSRet::UNKOWN},
        {0xFFFF, COSRet::UNKOWN},
    };
    // Each failing word is printed in hex.
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, RecvParser_SKF::receiveData2COSRet(c.first)) << std::hex << c.first;
    }
}

TEST(RecvParser, FingerprintDiskStatus) {
    // Every status here answers command 0x82, which is not among the commands that change the
    // meaning of 0F; any unlisted status gives DEV_RUN_COMMAND_FAIL rather than UNKOWN.
    const Table table = {
        {0x00, COSRet::OK},
        {0x01, COSRet::DEV_FP_COMMON_ERROR},
        {0x02, COSRet::DEV_OP_CANCEL},
        {0x03, COSRet::DEV_FP_NO_FINGER},
        {0x27, COSRet::DEV_FP_NO_FINGER},
        {0x05, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0x28, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0x06, COSRet::DEV_FP_NO_FINGER_FEATURE},
        {0x20, COSRet::DEV_FP_NO_FINGER_FEATURE},
        {0x07, COSRet::DEV_FP_BAD_IMAGE},
        {0x08, COSRet::DEV_STORAGE_FULL},
        {0x0A, COSRet::DEV_SENSOR_ERROR},
        {0x0B, COSRet::IN_DATA_INVALID},
        {0x0C, COSRet::DEV_STORAGE_ERROR},
        {0x0D, COSRet::DEV_PIN_VERIFY_FAIL},
        {0x0E, COSRet::COMMAND_INVALID},
        {0x0F, COSRet::DEV_STATE_INVALID},  // after a command that is not a PIN command
        {0x19, COSRet::DEV_FP_REDUNDANT},
        {0x21, COSRet::DEV_FP_GOOD_FINGER},
        {0x25, COSRet::DEV_WAITING},
    };
    sweep(table, COSRet::DEV_RUN_COMMAND_FAIL, [](uint8_t s) { return RecvParser_Merrow::receiveData2COSRet(0x82, s); });

    // Status 0F by the command it answers.
    const Table refused = {
        {0x81, COSRet::DEV_NEED_PIN},   {0x83, COSRet::DEV_NEED_PIN},   {0xD0, COSRet::DEV_NEED_PIN},
        {0xD3, COSRet::DEV_PIN_LOCKED}, {0xD4, COSRet::DEV_PIN_LOCKED},
    };
    // Status 0F swept over all 256 command bytes: 81, 83 and D0 mean a PIN is needed, D3 and D4
    // that it is locked, and every other command gives DEV_STATE_INVALID.
    sweep(refused, COSRet::DEV_STATE_INVALID, [](uint8_t cmd) { return RecvParser_Merrow::receiveData2COSRet(cmd, 0x0F); });
}

TEST(RecvParser, LockModuleAndSimplest) {
    // Lock module codes 04 to 06 all mean a bad image and 10, 11 and 18 a storage error; anything
    // unlisted gives UNKOWN.
    const Table lock = {
        {0x00, COSRet::OK},
        {0x01, COSRet::COMMUNICATE_FAIL},
        {0x04, COSRet::DEV_FP_BAD_IMAGE},
        {0x05, COSRet::DEV_FP_BAD_IMAGE},
        {0x06, COSRet::DEV_FP_BAD_IMAGE},
        {0x07, COSRet::DEV_FP_NO_FINGER_FEATURE},
        {0x10, COSRet::DEV_STORAGE_ERROR},
        {0x11, COSRet::DEV_STORAGE_ERROR},
        {0x18, COSRet::DEV_STORAGE_ERROR},
        {0x26, COSRet::DEV_TIMEOUT},
        {0x33, COSRet::DEV_FP_NOT_FULL_FINGER},
    };
    sweep(lock, COSRet::UNKOWN, RecvParser_LockModule::receiveData2COSRet);

    // The simplest parser maps only 00, 01 and 02; the other 253 values give UNKOWN.
    const Table simplest = {
        {0x00, COSRet::OK},
        {0x01, COSRet::DEV_RUN_COMMAND_FAIL},
        {0x02, COSRet::DEV_TIMEOUT},
    };
    sweep(simplest, COSRet::UNKOWN, RecvParser_Simplest::receiveData2COSRet);
}

}  // namespace
