#include "SKFAPI_SKFUartUKey.h"

#include <algorithm>

#include "CmdProtocal.h"

SKFAPI_SKFUartUKey::SKFAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI) : SKFChannel(baseAPI) {}

// The bridged key reads module packets, so a raw command is one: its APDU
// is the payload after the packet header, readable unless it travels
// enciphered.
const uint8_t* SKFAPI_SKFUartUKey::rawApdu(const uint8_t* in, size_t inLen, size_t* apduLen) const {
    constexpr size_t HEADER = CmdProtocal::MODULE_PACKET_HEADER;
    const uint8_t* start = CmdProtocal::MODULE_PACKET_START;
    if (inLen < HEADER || !std::equal(start, start + sizeof CmdProtocal::MODULE_PACKET_START, in)) {
        return SKFChannel::rawApdu(in, inLen, apduLen);
    }
    if ((in[CmdProtocal::MODULE_PACKET_FLAGS_AT] & CmdProtocal::MODULE_PACKET_ENCIPHERED) != 0) return nullptr;
    *apduLen = inLen - HEADER;
    return in + HEADER;
}
