/*
 * Maps a 16-bit APDU status word to an SDK code by splitting it into SW1 and SW2. Words with SW1
 * 6F have their SW2 read through the fingerprint state table. Every other word is matched against
 * an ordered list of status-word rows, and a word that no row matches gives UNKOWN. fpState2COSRet
 * is public, so callers can also map a state byte they took from reply data.
 */
#include "RecvParser_SKF.h"

#include "RecvParserTable.h"

namespace {

// The SW1 whose SW2 is a fingerprint state byte rather than an error detail; receiveData2COSRet
// tests for it before it looks at the status-word table.
constexpr uint8_t SW1_FP_STATE = 0x6F;

// One status-word row: SW1 with one SW2, or with any SW2 when anySw2 is set.
// The first matching row wins, so the rows of one SW1 list its particular
// SW2 values before its catch-all.
struct SwRow {
    uint8_t sw1;
    uint8_t sw2;
    // When set, sw2 takes no part in the match, and such rows hold 00 in sw2 only to fill the
    // field.
    bool anySw2;
    COSRet code;
};

// Names for the anySw2 column, so each row reads as matching any SW2 (ANY) or exactly one (ONE).
constexpr bool ANY = true;
constexpr bool ONE = false;

// Scanned top to bottom, so order decides the result. 6B00 hits its ONE row and gives
// FILE_OFFSET_OVERFLOW, while 6B05 passes the three ONE rows of 6B and lands on the ANY row,
// DEV_P1P2_INVALID. A catch-all moved above its SW1's particular rows would hide them all.
constexpr SwRow kStatusWords[] = {
    {0x90, 0x00, ONE, COSRet::OK},
    {0x63, 0x00, ANY, COSRet::DEV_PIN_VERIFY_FAIL},
    {0x64, 0x00, ANY, COSRet::DEV_STORAGE_ERROR},
    {0x65, 0x00, ANY, COSRet::DEV_STORAGE_ERROR},
    {0x67, 0x00, ANY, COSRet::DATA_LEN_ERROR},
    {0x68, 0x00, ANY, COSRet::COMMAND_INVALID},
    {0x6D, 0x00, ANY, COSRet::COMMAND_INVALID},
    {0x69, 0x81, ONE, COSRet::DEV_STRUCT_INVALID},
    {0x69, 0x82, ONE, COSRet::DEV_NEED_PIN},
    {0x69, 0x83, ONE, COSRet::DEV_PIN_LOCKED},
    {0x69, 0x84, ONE, COSRet::DEV_DATA_NOT_FOUND},
    {0x69, 0x85, ONE, COSRet::DEV_STATE_INVALID},
    {0x69, 0x88, ONE, COSRet::SM_OBJ_ERROR},
    {0x69, 0x8A, ONE, COSRet::APP_NOT_OPEN},
    {0x69, 0x00, ANY, COSRet::COMMAND_INVALID},
    {0x6A, 0x81, ONE, COSRet::NOT_SUPPORTED},
    {0x6A, 0x82, ONE, COSRet::FILE_NOT_FOUND},
    {0x6A, 0x93, ONE, COSRet::FILE_NOT_FOUND},
    {0x6A, 0x83, ONE, COSRet::DEV_DATA_NOT_FOUND},
    {0x6A, 0x88, ONE, COSRet::DEV_DATA_NOT_FOUND},
    {0x6A, 0x84, ONE, COSRet::DEV_STORAGE_FULL},
    {0x6A, 0x85, ONE, COSRet::DATA_LEN_ERROR},
    {0x6A, 0x87, ONE, COSRet::DATA_LEN_ERROR},
    {0x6A, 0x86, ONE, COSRet::DEV_P1P2_INVALID},
    {0x6A, 0x89, ONE, COSRet::APP_EXISTS},
    {0x6A, 0x8A, ONE, COSRet::APP_REOPEN},
    {0x6A, 0x8B, ONE, COSRet::APP_NOT_FOUND},
    {0x6A, 0x8C, ONE, COSRet::SYM_KEY_NOT_FOUND},
    {0x6A, 0x90, ONE, COSRet::APP_MUTLIOPEN_ERROR},
    {0x6A, 0x91, ONE, COSRet::CONT_NOT_FOUND},
    {0x6A, 0x94, ONE, COSRet::CONT_NOT_FOUND},
    {0x6A, 0x92, ONE, COSRet::FILE_EXISTS},
    {0x6A, 0x95, ONE, COSRet::CONT_KEYPAIR_NOT_FOUND},
    {0x6A, 0x96, ONE, COSRet::CERT_NOT_FOUND},
    {0x6A, 0x97, ONE, COSRet::DATA_WRITE_ERROR},
    {0x6A, 0x98, ONE, COSRet::ASYM_VERIFY_ERROR},
    {0x6A, 0x99, ONE, COSRet::SESSKEY_ALG_INVALID},
    {0x6A, 0x9A, ONE, COSRet::ASYM_ENC_ERROR},
    {0x6A, 0x9B, ONE, COSRet::ASYM_DEC_ERROR},
    {0x6A, 0x9C, ONE, COSRet::ASYM_SIG_ERROR},
    {0x6A, 0x9D, ONE, COSRet::HASH_ALG_INVALID},
    {0x6A, 0x9E, ONE, COSRet::NEED_MORE_DATA},
    {0x6A, 0x9F, ONE, COSRet::KEY_NOT_FOUND},
    {0x6A, 0x00, ANY, COSRet::IN_DATA_INVALID},
    {0x6B, 0x00, ONE, COSRet::FILE_OFFSET_OVERFLOW},
    {0x6B, 0x01, ONE, COSRet::KEYAGREE_DATA_GEN_ERROR},
    {0x6B, 0x02, ONE, COSRet::KEYAGREE_ERROR},
    {0x6B, 0x00, ANY, COSRet::DEV_P1P2_INVALID},
    {0x6C, 0x00, ANY, COSRet::DEV_LE_INVALID},
    {0x6E, 0x01, ONE, COSRet::FILE_SIZE_OVERFLOW},
    {0x6E, 0x02, ONE, COSRet::CON_EXISTS},
    {0x6E, 0x00, ANY, COSRet::COMMAND_INVALID},
};

// The fingerprint state bytes of the smart keys. Unlike the module table,
// 00, 03, 05, 08 and 09 carry meanings and D2 is a bad image.
constexpr RecvStatusRow kFpStates[] = {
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

}  // namespace

COSRet RecvParser_SKF::receiveData2COSRet(uint16_t sw) {
    // The high byte is SW1 and the low byte SW2; the casts keep the low eight bits, so 0x6A82
    // gives sw1 6A and sw2 82, which maps to FILE_NOT_FOUND.
    const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
    const uint8_t sw2 = static_cast<uint8_t>(sw);
    // A 6Fxx word is answered by the state table alone and never reaches kStatusWords: 6F05 gives
    // DEV_DATA_NOT_FOUND, and an unlisted state gives UNKOWN.
    if (sw1 == SW1_FP_STATE) return fpState2COSRet(sw2);
    for (const SwRow& row : kStatusWords) {
        // A set anySw2 skips the SW2 compare, so a catch-all row takes every SW2 under its SW1.
        if (row.sw1 == sw1 && (row.anySw2 || row.sw2 == sw2)) return row.code;
    }
    // Reached by an SW1 with no row (6100), and by an SW1 that has only ONE rows when none of them
    // matches (9001).
    return COSRet::UNKOWN;
}

COSRet RecvParser_SKF::fpState2COSRet(uint8_t state) {
    // The same first-match lookup as the other parsers; a byte outside kFpStates gives UNKOWN.
    return recvStatusLookup(kFpStates, state, COSRet::UNKOWN);
}
