/*
 * Drives the sensor chip's boot loader over the USB WBF link with fixed raw packets. A download
 * sends open, region, a chain of write packets and close, and sendPacket judges each packet but
 * close on a 00 00 reply. Any refusal stops the chain and is returned. Write packets are built in
 * one heap buffer by writePacket, with addresses rising from REGION_START by the data each one
 * carried. Both pass-through entries share one null check and then go to the kind-based
 * pass-through.
 */
#include "DevAPI_USBDuroBootLoader.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_PureBinStream.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "ProtocalParam_WBFKey.h"

namespace {

constexpr uint8_t PACKET_OPEN[] = {0x10};
// Region packet: type, start address and length (little-endian), three zero
// bytes.
constexpr uint8_t PACKET_REGION[] = {0x22, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t PACKET_CLOSE[] = {0x12, 0x01};
constexpr uint8_t PACKET_WRITE = 0x21;
constexpr uint8_t WRITE_FLAG = 0x01;

// Ties three packet bytes to REGION_START and REGION_LENGTH, so changing a constant without
// changing the packet stops the build.
static_assert(PACKET_REGION[1] == (DevAPI_USBDuroBootLoader::REGION_START & 0xFF) &&
                  PACKET_REGION[4] == (DevAPI_USBDuroBootLoader::REGION_START >> 24) &&
                  PACKET_REGION[7] == ((DevAPI_USBDuroBootLoader::REGION_LENGTH >> 16) & 0xFF),
              "the region packet announces the region");

// Writes the low `width` bytes of value, lowest first: 0x80001000 with width 4 gives 00 10 00 80.
void putLe(uint8_t* p, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Fills a write packet of `n` image bytes for `address`; returns its length.
size_t writePacket(uint8_t* packet, uint32_t address, const uint8_t* data, size_t n) {
    packet[0] = PACKET_WRITE;
    putLe(packet + 1, address, 4);
    packet[5] = WRITE_FLAG;
    // n never exceeds WRITE_DATA_MAX (4096), so two bytes hold it.
    putLe(packet + 6, static_cast<uint32_t>(n), 2);
    packet[8] = 0;
    packet[9] = 0;
    if (n != 0) std::memcpy(packet + DevAPI_USBDuroBootLoader::WRITE_HEADER_SIZE, data, n);
    return DevAPI_USBDuroBootLoader::WRITE_HEADER_SIZE + n;
}

}  // namespace

DevAPI_USBDuroBootLoader::DevAPI_USBDuroBootLoader(BaseAPIEx_WBFKey* transport)
    : m_transport(transport), m_link(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)) {}

DevAPI_USBDuroBootLoader::~DevAPI_USBDuroBootLoader() = default;

COSRet DevAPI_USBDuroBootLoader::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = FPMODULE_MASK_NONE;
    return COSRet::OK;
}

COSRet DevAPI_USBDuroBootLoader::getDeviceInfo(void*, void*, uint32_t mask, _COSAPI_DevInfo* info) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    // Nothing is read: the mask is only checked.
    return DevAPI_CheckInfoMask(*this, mask);
}

// Both command sets live only for this call; the reply is looked at only when judgeReply is set,
// otherwise the exchange's own result is returned.
COSRet DevAPI_USBDuroBootLoader::sendPacket(void* devHandle, void* devCtx, const uint8_t* packet, size_t length,
                                            bool judgeReply) {
    CmdSet_PureBinStream out;
    CmdSet_PureBinStream in;
    COSRet r = out.compose(packet, length);
    if (r == COSRet::OK) r = in.resetInData();
    if (r == COSRet::OK) r = m_link->exchange(devHandle, devCtx, FPModuleCipher::Clear, out, in);
    if (r != COSRet::OK || !judgeReply) return r;
    // A reply too short to hold the two bytes is no acceptance either.
    const bool taken = in.inLen >= 2 && in.inData[0] == 0x00 && in.inData[1] == 0x00;
    return taken ? COSRet::OK : COSRet::DEV_RUN_COMMAND_FAIL;
}

COSRet DevAPI_USBDuroBootLoader::downloadCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Download a = DevAPIArgs_Download::read(&ap);
    va_end(ap);
    return downloadFPModuleCOS(devHandle, devCtx, a.image, a.length, a.progress, a.progressArgument);
}

COSRet DevAPI_USBDuroBootLoader::downloadFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image,
                                                     size_t length, COSAPI_ProgressCallback progress,
                                                     void* progressArgument) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    // A null image is allowed only when empty; length 0 still sends open, region, one empty write
    // packet and close.
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // An image larger than the region would run past it (and past the
    // 32-bit addresses): refused before the boot loader hears of it.
    if (length > REGION_LENGTH) return COSRet::DATA_LEN_ERROR;

    FPLoader_ReportProgress(progress, progressArgument, 0, length);
    COSRet r = sendPacket(devHandle, devCtx, PACKET_OPEN, sizeof PACKET_OPEN, true);
    if (r != COSRet::OK) return r;
    if ((r = sendPacket(devHandle, devCtx, PACKET_REGION, sizeof PACKET_REGION, true)) != COSRet::OK) return r;

    std::unique_ptr<uint8_t[]> packet(new (std::nothrow) uint8_t[PACKET_BUFFER_SIZE]);
    if (!packet) return COSRet::HOST_MEMORY;
    uint32_t address = REGION_START;
    size_t sent = 0;
    // Example, length 10000: full packets go at REGION_START and REGION_START + 4096, with
    // progress reported at 4096 and 8192 of 10000. The loop then stops with 1808 bytes left, which
    // are sent at REGION_START + 8192. The largest packet, 10 + 4096 bytes, fits the buffer, and
    // because length is at most REGION_LENGTH the address cannot wrap.
    while (length - sent >= WRITE_DATA_MAX) {
        const size_t n = writePacket(packet.get(), address, image + sent, WRITE_DATA_MAX);
        if ((r = sendPacket(devHandle, devCtx, packet.get(), n, true)) != COSRet::OK) return r;
        sent += WRITE_DATA_MAX;
        address += WRITE_DATA_MAX;
        FPLoader_ReportProgress(progress, progressArgument, sent, length);
    }
    // The last write packet goes also when nothing remains: it tells the
    // boot loader that the image ends here.
    const size_t rest = length - sent;
    // When the image is a whole number of packets, for example 8192 bytes, rest is 0 and this
    // packet is the 10-byte header alone at REGION_START + 8192.
    const size_t n = writePacket(packet.get(), address, rest != 0 ? image + sent : nullptr, rest);
    if ((r = sendPacket(devHandle, devCtx, packet.get(), n, true)) != COSRet::OK) return r;

    // The boot loader restarts at close; whatever comes back does not count.
    sendPacket(devHandle, devCtx, PACKET_CLOSE, sizeof PACKET_CLOSE, false);
    // 100 is reported even when the close exchange failed, since its result is dropped.
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}

COSRet DevAPI_USBDuroBootLoader::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, COSAPI_CMDSET_SMODULE, a);
}

COSRet DevAPI_USBDuroBootLoader::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, cmdSetType, a);
}

COSRet DevAPI_USBDuroBootLoader::passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                                             const DevAPIArgs_PassThrough& args) {
    // A null command or out length gives BASEAPI_INVALID, the same code as a missing transport.
    if (!m_link->present() || args.command == nullptr || args.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    return DevAPI_PassThroughByKind(*m_link, devHandle, devCtx, cmdSetType, args);
}
