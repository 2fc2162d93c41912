#pragma once
// What the front ends of the emulated key share: the "VTRN" 0xC0 frame of
// the USB and SPI keys, the busy answer, and bytes that are no reply.
#include "Apdu.h"
#include "SkBytes.h"

namespace skemu {

// "VTRN" 0xC0, a big-endian 16-bit length that matches, the body.
inline bool isVtrnFrame(const Bytes& f) {
    return f.size() >= 7 && f[0] == 'V' && f[1] == 'T' && f[2] == 'R' && f[3] == 'N' && f[4] == 0xC0 &&
           be16(f.data() + 5) == f.size() - 7;
}

// The key's answer when it is busy: status word 6F00 and no data.
inline Bytes busyReply() { return encodeReply({}, sw::BUSY); }

// What a line carries that is no reply.
inline Bytes junk() { return {'J', 'U', 'N', 'K', 0xC0, 0x00, 0x02, 0xDE, 0xAD}; }

}  // namespace skemu
