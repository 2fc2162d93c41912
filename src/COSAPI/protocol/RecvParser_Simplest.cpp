/*
 * Maps a simplest-set status byte to OK, command failure or time-out; any other byte gives UNKOWN.
 */
#include "RecvParser_Simplest.h"

#include "RecvParserTable.h"

namespace {

constexpr RecvStatusRow kSimplestStatus[] = {
    {0x00, COSRet::OK},
    {0x01, COSRet::DEV_RUN_COMMAND_FAIL},
    {0x02, COSRet::DEV_TIMEOUT},
};

}  // namespace

COSRet RecvParser_Simplest::receiveData2COSRet(uint8_t status) {
    return recvStatusLookup(kSimplestStatus, status, COSRet::UNKOWN);
}
