// Replies of the sector disks as their classes read them, through the real
// disk transports and DeviceIo: partition tables, lock states and blocks,
// fingerprint lists, names and poll results, PIN states, the tax disk's
// answers, and the Vudi and safe disks' information. The disk sits behind
// the DeviceIo test device type and answers every read with the next reply
// of the input, framed here as the disk's controller frames its reply
// sectors.
//
// Input: the operation byte, then the replies, each a kind byte, a two-byte
// length and that many bytes. Kind bit 0: the bytes go as they are (raw
// transfers, broken sectors); otherwise they are the echo byte, the status
// byte and the reply data, put into a reply sector with its CRC. Kind bit 1:
// the transfer is enciphered under the family's link key. When the replies
// run out, reads time out.
// The disk classes first: a system header's NAME_MAX macro would shadow a
// class constant of theirs.
#include "AuthAPI_FPDiskType1.h"
#include "BaseAPIEx_SectorDisk.h"
#include "COSAPIRecord.h"
#include "DevAPI_SafeDisk.h"
#include "DevAPI_VudiDisk.h"
#include "DiskAPI_FPDiskType1.h"
#include "DiskAPI_SafeDisk.h"
#include "DiskAPI_VudiDisk.h"
#include "DiskLinkKeys.h"
#include "FPAPI_FPDiskType1.h"
#include "TaxAPI_TaxDisk.h"
#include "fuzz_device.h"
#include "fuzz_quiet.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t SECTOR = 512;
constexpr size_t REPLY_HEADER = 8;

// The reply sectors' CRC-16 (0x1021 reflected, initial 0).
uint16_t sectorCrc(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408u) : crc >> 1;
    }
    return crc;
}

// 00 00 00 echo 00 status S(2), S data, the CRC, zeros to whole sectors.
Bytes replySector(uint8_t echo, uint8_t status, const uint8_t* data, size_t n) {
    Bytes s(std::max(SECTOR, REPLY_HEADER + n + 2), 0);
    s[3] = echo;
    s[5] = status;
    s[6] = static_cast<uint8_t>(n >> 8);
    s[7] = static_cast<uint8_t>(n);
    if (n != 0) std::copy(data, data + n, s.begin() + REPLY_HEADER);
    const uint16_t crc = sectorCrc(s.data(), REPLY_HEADER + n);
    s[REPLY_HEADER + n] = static_cast<uint8_t>(crc >> 8);
    s[REPLY_HEADER + n + 1] = static_cast<uint8_t>(crc);
    s.resize((s.size() + 15) / 16 * 16, 0);
    return s;
}

// AES-256-ECB over whole blocks, as the disks encipher their transfers.
Bytes encipher(const DiskLinkKeys::Key& key, Bytes in) {
    in.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(in.size() + 16);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return in;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The disk: writes are taken, each read gets the next reply of the input.
class Disk : public testdev::DeviceModel {
public:
    void reset(const uint8_t* data, size_t size, const DiskLinkKeys::Key* key) {
        m_data = data;
        m_size = size;
        m_key = key;
    }
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        if (exchange.mode == DEV_MODE_SEND) return DevRet::OK;
        if (exchange.mode != DEV_MODE_RECEIVE || m_size < 3) return DevRet::TIMEOUT;
        const uint8_t kind = m_data[0];
        size_t n = static_cast<size_t>(m_data[1]) << 8 | m_data[2];
        m_data += 3;
        m_size -= 3;
        if (n > m_size) n = m_size;
        if (kind & 1) {
            reply.assign(m_data, m_data + n);
        } else {
            reply = replySector(n > 0 ? m_data[0] : 0, n > 1 ? m_data[1] : 0, m_data + std::min<size_t>(n, 2),
                                n > 2 ? n - 2 : 0);
        }
        m_data += n;
        m_size -= n;
        if ((kind & 2) && m_key != nullptr) reply = encipher(*m_key, std::move(reply));
        // The host's room: a longer reply would be dropped whole.
        if (reply.size() > exchange.replyCapacity) reply.resize(exchange.replyCapacity);
        return DevRet::OK;
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    const DiskLinkKeys::Key* m_key = nullptr;
};

template <typename Fp>
void fingerOperations(Fp& fp, void* dev, void* ctx, uint8_t which) {
    _COSAPI_FPRecord record{};
    COSAPI_InitFPRecord_Index(&record, 1);
    switch (which % 5) {
    case 0: {
        size_t count = 0;
        if (fp.getFPList(dev, ctx, nullptr, &count) == COSRet::OK && count <= 4096) {
            std::vector<_COSAPI_FPRecord> records(count + 1);
            for (auto& r : records) COSAPI_InitFPRecord(&r);
            fp.getFPList(dev, ctx, records.data(), &count);
            for (auto& r : records) COSAPI_FreeFPRecord(&r);
        }
        break;
    }
    case 1: {
        char name[128];
        size_t length = sizeof name;
        fp.readFPName(dev, ctx, &record, name, &length);
        break;
    }
    case 2: {
        uint8_t state = 0;
        fp.getFPVerifyState(dev, ctx, &record, &state);
        break;
    }
    case 3: {
        _COSAPI_VerifyFPMessage message{};
        COSAPI_InitVerifyFPMessage(&message);
        message.mode = COSAPI_VERIFY_MODE_RANGE;
        message.range.start.type = COSAPI_FPDATA_INDEX;
        message.range.start.index = 0;
        message.range.count = 10;
        if (fp.verifyFP(dev, ctx, &message) == COSRet::OK) {
            _COSAPI_VerifyFPResult results[2];
            for (auto& r : results) COSAPI_InitVerifyFPResult(&r);
            size_t count = 2;
            fp.getVerifyFPState(dev, ctx, nullptr, results, &count);
            for (auto& r : results) COSAPI_FreeVerifyFPResult(&r);
        }
        COSAPI_FreeVerifyFPMessage(&message);
        break;
    }
    default: {
        _COSAPI_EnrollFPMessage message{};
        COSAPI_InitEnrollFPMessage(&message);
        COSAPI_InitFPRecord_Index(&message.record, 1);
        if (fp.enrollFP(dev, ctx, &message) == COSRet::OK) {
            _COSAPI_FPRecord got{};
            COSAPI_InitFPRecord(&got);
            fp.getEnrollFPState(dev, ctx, nullptr, &got);
            COSAPI_FreeFPRecord(&got);
        }
        COSAPI_FreeEnrollFPMessage(&message);
        break;
    }
    }
    COSAPI_FreeFPRecord(&record);
}

template <typename Disk>
void diskOperations(Disk& disk, void* dev, void* ctx, uint8_t which) {
    switch (which % 3) {
    case 0: {
        size_t count = 0;
        if (disk.getPartitionInfo(dev, ctx, static_cast<_COSAPI_LunInfo*>(nullptr), &count) == COSRet::OK && count <= 64) {
            std::vector<_COSAPI_LunInfo> info(count + 1);
            disk.getPartitionInfo(dev, ctx, info.data(), &count);
        }
        break;
    }
    case 1: {
        uint8_t block[SECTOR * 2];
        disk.readBlockData(dev, ctx, 0, block, 2);
        break;
    }
    default: {
        uint8_t state = 0;
        disk.getLockStatus(dev, ctx, 0, &state);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietSyslog();
    auto& device = vtfuzz::DeviceBehindDeviceIo<Disk>::get();
    if (device.handle() == nullptr) return 0;
    const uint8_t op = data[0];
    // Operations 0 to 3 speak to fingerprint and tax disks, 4 and 5 to Vudi
    // disks, 6 and 7 to safe disks, each family under its link key.
    const DiskLinkKeys& keys = DiskLinkKeys_Current();
    const DiskLinkKeys::Key* key = op % 8 < 4 ? &keys.vudiVT : op % 8 < 6 ? &keys.vudi : &keys.safeDisk;
    device.model().reset(data + 1, size - 1, key);
    void* dev = device.handle();
    _cosDeviceContext context = device.context();
    void* ctx = &context;
    const bool crypt = (op & 0x80) != 0;
    const uint8_t which = static_cast<uint8_t>(op >> 3);
    switch (op % 8) {
    case 0: {
        BaseAPIEx_VudiVT transport;
        FPAPI_FPDiskType1 fp(&transport, crypt);
        fingerOperations(fp, dev, ctx, which);
        break;
    }
    case 1: {
        BaseAPIEx_VudiVT transport;
        DiskAPI_FPDiskType1 disk(&transport, crypt);
        diskOperations(disk, dev, ctx, which);
        break;
    }
    case 2: {
        BaseAPIEx_VudiVT transport;
        TaxAPI_TaxDisk tax(&transport);
        uint8_t out[512];
        size_t outLength = sizeof out;
        switch (which % 5) {
        case 0: tax.getChallenge(dev, ctx, out, 8); break;
        case 1: tax.readProtectPubKey(dev, ctx, out, &outLength); break;
        case 2: tax.exportKeys(dev, ctx, 1, out, &outLength); break;
        case 3: {
            uint32_t state = 0;
            tax.getAuthState(dev, ctx, 1, &state);
            break;
        }
        default: {
            uint8_t mode = 0;
            tax.getWorkMode(dev, ctx, &mode);
            break;
        }
        }
        break;
    }
    case 3: {
        BaseAPIEx_VudiVT transport;
        AuthAPI_FPDiskType1 auth(&transport, crypt);
        size_t count = 0;
        uint8_t state = 0;
        (which & 1) ? auth.getRetryCount(dev, ctx, 1, &count) : auth.getPINInitState(dev, ctx, 1, &state);
        break;
    }
    case 4: {
        BaseAPIEx_Vudi transport;
        DevAPI_VudiDisk vudi(&transport);
        if (which & 1) {
            _Vudi_DiskInfo info{};
            vudi.getDiskInfo(dev, ctx, &info);
        } else {
            uint32_t mask = 0;
            vudi.getSupportedDevInfo(&mask);
            _COSAPI_DevInfo info{};
            vudi.getDeviceInfo(dev, ctx, mask, &info);
        }
        break;
    }
    case 5: {
        BaseAPIEx_Vudi transport;
        DiskAPI_VudiDisk disk(&transport);
        if (which & 4) {
            _VudiUSBDevLunInfoAll all{};
            disk.getAllPartitionInfo(dev, ctx, &all);
        } else {
            diskOperations(disk, dev, ctx, which);
        }
        break;
    }
    case 6: {
        BaseAPIEx_SafeDisk transport;
        DevAPI_SafeDisk safe(&transport);
        uint32_t mask = 0;
        safe.getSupportedDevInfo(&mask);
        _COSAPI_DevInfo info{};
        safe.getDeviceInfo(dev, ctx, mask, &info);
        break;
    }
    default: {
        BaseAPIEx_SafeDisk transport;
        DiskAPI_SafeDisk disk(&transport);
        diskOperations(disk, dev, ctx, which);
        break;
    }
    }
    return 0;
}
