#include "SKFAPI_SKFUartUKey.h"

#include "CmdProtocal.h"

SKFAPI_SKFUartUKey::SKFAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI) : SKFChannel(baseAPI) {}

// The bridged key reads module packets, so a raw command is one: its APDU
// is the payload after the packet header, readable unless it travels
// enciphered.
const uint8_t* SKFAPI_SKFUartUKey::rawApdu(const uint8_t* in, size_t inLen, size_t* apduLen) const {
    static constexpr uint8_t kStart[5] = {0xEF, 0x01, 0xFF, 0xFF, 0x00};
    constexpr size_t FLAGS = 5;
    constexpr uint8_t ENCIPHERED = 0x01;
    constexpr size_t HEADER = CmdProtocal::MODULE_PACKET_HEADER;
    if (inLen < HEADER) return SKFChannel::rawApdu(in, inLen, apduLen);
    for (size_t i = 0; i < sizeof kStart; ++i) {
        if (in[i] != kStart[i]) return SKFChannel::rawApdu(in, inLen, apduLen);
    }
    if ((in[FLAGS] & ENCIPHERED) != 0) return nullptr;
    *apduLen = inLen - HEADER;
    return in + HEADER;
}
