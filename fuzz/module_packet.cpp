// Module packets as the serial module codec reads them, for every reply set,
// plain and under the link key. With the first byte odd, the rest is taken as
// a payload and first packed by the packet writer (enciphered when bit 1 is
// set), so that the fuzzer gets past the CRC and the cipher to the payload;
// with it even, the rest is the packet as received.
#include <vector>

#include "CmdProtocal_SerialFPModule.h"
#include "ProtocalParam_SerialFPModule.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CmdProtocal_SerialFPModule codec;
    ProtocalParam_SerialFPModule param;
    if ((data[0] & 1) == 0) {
        vtfuzz::unwrapEverySet(codec, &param, data + 1, size - 1);
        return 0;
    }
    const bool enciphered = (data[0] & 2) != 0;
    size_t packetLen = 0;
    if (!CmdProtocal::modulePacketLen(size - 1, enciphered, &packetLen)) return 0;
    std::vector<uint8_t> packet(packetLen);
    if (CmdProtocal::writeModulePacket(enciphered ? &vtfuzz::linkKey() : nullptr, data + 1, size - 1,
                                       packet.data()) != COSRet::OK) {
        return 0;
    }
    vtfuzz::unwrapEverySet(codec, &param, packet.data(), packet.size());
    return 0;
}
