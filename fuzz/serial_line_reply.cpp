// What the small serial devices answer, as their classes read it through the
// real serial transports and DeviceIo: the record loader's and the
// resumable loader's version and record replies (and the resumable loader's
// text download, whose file is part of the input), the lock modules'
// acknowledgements and version text, and the raw device's replies. The line
// sits behind the DeviceIo test device type and hands out its bytes as the
// host reads them, however the host cuts its reads.
//
// Input: the operation byte; for the text download a two-byte length and
// the file; then the line's bytes in chunks, each a kind byte, a two-byte
// length and that many bytes. Kind bit 0: the bytes are a module packet's
// payload (status and data), written as a packet here so that the CRC
// holds; otherwise they go on the line as they are. When the bytes run out,
// reads time out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_SerialLockFPModule.h"
#include "BaseAPIEx_SerialSimple.h"
#include "BaseAPIEx_SerialTMC.h"
#include "CmdProtocal.h"
#include "COSAPIDef.h"
#include "DevAPI_SerialFPLoader.h"
#include "DevAPI_SerialLockFPModule.h"
#include "DevAPI_SerialN471Loader.h"
#include "DevAPI_SerialSimple.h"
#include "fuzz_device.h"
#include "fuzz_quiet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The device end of the line: every byte it will send, read in order.
class Line : public testdev::DeviceModel {
public:
    void reset(Bytes bytes) {
        m_bytes = std::move(bytes);
        m_at = 0;
    }
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        if (exchange.mode != DEV_MODE_RECEIVE) return DevRet::OK;
        if (m_at >= m_bytes.size()) return DevRet::TIMEOUT;
        const size_t n = std::min(exchange.replyCapacity, m_bytes.size() - m_at);
        reply.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                     m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += n;
        return DevRet::OK;
    }

private:
    Bytes m_bytes;
    size_t m_at = 0;
};

// The line's bytes from the input's chunks.
Bytes lineOf(const uint8_t* data, size_t size) {
    Bytes line;
    while (size >= 3) {
        const uint8_t kind = data[0];
        size_t n = static_cast<size_t>(data[1]) << 8 | data[2];
        data += 3;
        size -= 3;
        if (n > size) n = size;
        size_t packetLen = 0;
        if ((kind & 1) && n != 0 && CmdProtocal::modulePacketLen(n, false, &packetLen)) {
            Bytes packet(packetLen);
            if (CmdProtocal::writeModulePacket(nullptr, data, n, packet.data()) == COSRet::OK) {
                line.insert(line.end(), packet.begin(), packet.end());
            }
        } else {
            line.insert(line.end(), data, data + n);
        }
        data += n;
        size -= n;
    }
    return line;
}

// Three records of the resumable loader's image: a header whose length
// field (offset 6) counts the command byte and its data, then two bytes.
const Bytes& recordImage() {
    static const Bytes image = [] {
        Bytes out;
        for (uint8_t r = 0; r < 3; ++r) {
            const Bytes record = {0, 0, 0, 0, 0, r, 0, 3, 0x32, r, 0x55, 0, 0};
            out.insert(out.end(), record.begin(), record.end());
        }
        return out;
    }();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietSyslog();
    auto& device = vtfuzz::DeviceBehindDeviceIo<Line>::get();
    if (device.handle() == nullptr) return 0;
    const uint8_t op = data[0];
    ++data;
    --size;
    Bytes text;
    if (op % 8 == 3) {
        if (size < 2) return 0;
        size_t n = static_cast<size_t>(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        if (n > size) n = size;
        text.assign(data, data + n);
        data += n;
        size -= n;
    }
    device.model().reset(lineOf(data, size));
    void* dev = device.handle();
    _cosDeviceContext context = device.context();
    void* ctx = &context;
    _COSAPI_DevInfo info{};
    switch (op % 8) {
    case 0: {
        BaseAPIEx_SerialFPModule transport;
        DevAPI_SerialFPLoader loader(&transport);
        loader.getDeviceInfo(dev, ctx, COSAPI_DEVINFO_VERSIONSTRING, &info);
        break;
    }
    case 1:
    case 2:
    case 3: {
        BaseAPIEx_SerialTMC transport;
        DevAPI_SerialN471Loader loader(&transport);
        if (op % 8 == 1) {
            loader.getDeviceInfo(dev, ctx, COSAPI_DEVINFO_VERSIONSTRING, &info);
        } else if (op % 8 == 2) {
            loader.updateFPModuleCOS(dev, ctx, recordImage().data(), recordImage().size(), nullptr, nullptr);
        } else {
            loader.downloadCOSFile(dev, ctx, text.empty() ? nullptr : text.data(), text.size(), nullptr, nullptr);
        }
        break;
    }
    case 4: {
        BaseAPIEx_SerialLockFPModule transport;
        DevAPI_SerialLockFPModule lock(&transport);
        switch ((op >> 3) % 3) {
        case 0: lock.fpModuleToLoader(dev, ctx); break;
        case 1: lock.clearUserCOS(dev, ctx); break;
        default: lock.getDeviceInfo(dev, ctx, COSAPI_DEVINFO_VERSIONSTRING, &info); break;
        }
        break;
    }
    case 5: {
        BaseAPIEx_SerialLockFPModule transport;
        DevAPI_SerialLock2FPModule lock(&transport);
        (op & 8) ? lock.fpModuleToLoader(dev, ctx) : lock.getDeviceInfo(dev, ctx, COSAPI_DEVINFO_VERSIONSTRING, &info);
        break;
    }
    default: {
        BaseAPIEx_SerialSimple transport;
        DevAPI_SerialSimple simple(&transport);
        static const uint8_t command[] = {0x01, 0x02, 0x03};
        uint8_t out[256];
        size_t outLength = (op >> 3) % 2 ? sizeof out : 16;
        simple.rawExchange(dev, ctx, command, sizeof command, out, &outLength);
        break;
    }
    }
    return 0;
}
