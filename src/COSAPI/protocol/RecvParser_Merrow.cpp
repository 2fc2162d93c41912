#include "RecvParser_Merrow.h"

#include "RecvParserTable.h"

namespace {

constexpr uint8_t STATUS_REFUSED_IN_STATE = 0x0F;

constexpr RecvStatusRow kDiskStatus[] = {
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
    {0x19, COSRet::DEV_FP_REDUNDANT},
    {0x21, COSRet::DEV_FP_GOOD_FINGER},
    {0x25, COSRet::DEV_WAITING},
};

// Status 0F by the command it answers: the PIN commands tell whether a PIN
// is wanted or locked; any other command met a state that refuses it.
constexpr RecvStatusRow kRefusedByCommand[] = {
    {0x81, COSRet::DEV_NEED_PIN},
    {0x83, COSRet::DEV_NEED_PIN},
    {0xD0, COSRet::DEV_NEED_PIN},
    {0xD3, COSRet::DEV_PIN_LOCKED},
    {0xD4, COSRet::DEV_PIN_LOCKED},
};

}  // namespace

COSRet RecvParser_Merrow::receiveData2COSRet(uint8_t cmd, uint8_t status) {
    if (status == STATUS_REFUSED_IN_STATE) {
        return recvStatusLookup(kRefusedByCommand, cmd, COSRet::DEV_STATE_INVALID);
    }
    return recvStatusLookup(kDiskStatus, status, COSRet::DEV_RUN_COMMAND_FAIL);
}
