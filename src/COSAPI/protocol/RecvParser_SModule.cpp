/*
 * Maps a module status byte to an SDK code with one table lookup; a byte that the table lacks
 * gives UNKOWN. The table places the Dx, Ex and Fx bytes of one meaning next to each other so that
 * each generation's byte gets the same result: D4, E7 and F4 all give DEV_FP_NO_FINGER.
 */
#include "RecvParser_SModule.h"

#include "RecvParserTable.h"

namespace {

// The three families of status bytes (Dx, Ex, Fx) of the module generations.
constexpr RecvStatusRow kModuleStatus[] = {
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

}  // namespace

// Here 00 maps to OK, where the smart-key state table maps it to DEV_BUSY, so a module reply of 00
// counts as success.
COSRet RecvParser_SModule::receiveData2COSRet(uint8_t status) {
    return recvStatusLookup(kModuleStatus, status, COSRet::UNKOWN);
}
