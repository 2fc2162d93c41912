// The sector disks' codecs and transports: command sectors against fixed
// bytes, the link cipher against the AES-256 example of FIPS-197 and the
// emulated controller's own cipher, replies built by the emulated
// controller, and whole exchanges with it over the emulated SCSI layer
// (idle polling and its time limit, read lengths, faults).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BaseAPIEx_SectorDisk.h"
#include "CmdControlParam.h"
#include "CmdProtocal_SectorDisk.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_Merrow.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyBin.h"
#include "DeviceIo.h"
#include "ScsiBed.h"
#include "SectorDiskModel.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;
using framingtest::replyData;
using framingtest::wrapSized;

// The 16-byte command block of a write to the disk; a write frame carries it after one leading
// byte, which is why payloads in these tests start at offset 17.
const Bytes kWriteCdb(std::begin(BaseAPIEx_SectorDisk::m_thirdPartyWrite),
                      std::end(BaseAPIEx_SectorDisk::m_thirdPartyWrite));

// The key of the tests, not a disk family's.
const scsiemu::DiskKey kTestKey = [] {
    // Each byte is A0 plus its index (A0, A1, A2 and onward through the key's length).
    scsiemu::DiskKey k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA0 + i);
    return k;
}();

// Installs the key for AES-256 in ECB mode with no IV, the mode every link cipher check below
// relies on.
void setKey(CmdCryptParam& crypt, const scsiemu::DiskKey& key) {
    crypt.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, key.data(), key.size(), nullptr, 0);
}

// A write exchange: the write command block, its length of 16 and the direction flag set toward
// the device; the read checks swap the block and clear the flag.
ProtocalParam_Vudi writeParam() {
    ProtocalParam_Vudi p;
    p.cdb = BaseAPIEx_SectorDisk::m_thirdPartyWrite;
    p.cdbLen = 16;
    p.toDevice = 1;
    return p;
}

TEST(SectorDiskCodec, MerrowCommandSector) {
    CmdProtocal_Vudi codec;
    ProtocalParam_Vudi p = writeParam();
    CmdSet_Merrow set;
    const Bytes data = {0x31, 0x32, 0x33, 0x34};
    set.cmd = 0x53;
    set.data = data.data();
    set.dataLen = data.size();
    Bytes frame;
    ASSERT_EQ(wrapSized(codec, nullptr, &p, set, frame), COSRet::OK);
    // The expected command sector is a header, the four data bytes and the CRC, then zeros up to
    // 508 bytes and a fixed four-byte trailer, making 512; with the leading byte and the 16-byte
    // block the frame is 1 + 16 + 512 = 529 bytes.
    Bytes sector = hex("000E55AA005300000004313233 34CF50");
    sector.resize(508, 0);
    sector.insert(sector.end(), {0xF6, 0x28, 0x55, 0xAA});
    EXPECT_EQ(frame, framingtest::concat({{0x10}, kWriteCdb, sector}));
    EXPECT_EQ(frame.size(), 529u);
    // The emulated controller's own CRC agrees.
    EXPECT_EQ(scsiemu::sectorCrc(sector.data() + 2, 12), 0xCF50);

    // A read is the command block alone.
    p.toDevice = 0;
    // With the direction cleared no sector follows, so the frame is the leading byte plus the
    // 16-byte read block, 17 bytes, and frame[1] is that block's first byte.
    p.cdb = BaseAPIEx_SectorDisk::m_thirdPartyRead;
    ASSERT_EQ(wrapSized(codec, nullptr, &p, set, frame), COSRet::OK);
    EXPECT_EQ(frame.size(), 17u);
    EXPECT_EQ(frame[1], 0x3C);
}

TEST(SectorDiskCodec, SizesAndRefusals) {
    CmdProtocal_Vudi vudi;
    CmdProtocal_SafeDisk safe;
    ProtocalParam_Vudi p = writeParam();
    const Bytes big(505, 0x5A);
    Bytes frame;
    struct Case {
        size_t n;
        bool stream;
        COSRet result;
    };
    // Both limits fill the 508 bytes before the trailer: a Merrow sector spends 12 bytes on header
    // and CRC (496 + 12), a stream 2 on its length and 2 on its CRC (504 + 4); one byte more gives
    // DATA_LEN_ERROR, and an empty stream is refused outright.
    for (const Case& c : {Case{496, false, COSRet::OK}, Case{497, false, COSRet::DATA_LEN_ERROR},
                          Case{504, true, COSRet::OK}, Case{505, true, COSRet::DATA_LEN_ERROR},
                          Case{0, true, COSRet::ARGUMENTBAD}}) {
        SCOPED_TRACE(c.n);
        if (c.stream) {
            CmdSet_BinStream s;
            // The zero-length stream also has a null data pointer.
            s.data = c.n ? big.data() : nullptr;
            s.dataLen = c.n;
            EXPECT_EQ(wrapSized(vudi, nullptr, &p, s, frame), c.result);
            if (c.result == COSRet::OK) {
                // The stream's length field, big-endian at offsets 17 and 18, counts the payload
                // plus its 2 CRC bytes: 504 bytes give 506, 0x01FA.
                EXPECT_EQ(frame[17], (c.n + 2) >> 8);
                EXPECT_EQ(frame[18], (c.n + 2) & 0xFF);
                // The CRC follows the payload, high byte first, and covers only the payload.
                EXPECT_EQ(scsiemu::sectorCrc(big.data(), c.n), frame[17 + 2 + c.n] << 8 | frame[17 + 3 + c.n]);
            }
        } else {
            CmdSet_Merrow m;
            m.data = big.data();
            m.dataLen = c.n;
            EXPECT_EQ(wrapSized(vudi, nullptr, &p, m, frame), c.result);
        }
    }
    // A length of 3 with no data pointer is refused.
    CmdSet_Merrow noData;
    noData.dataLen = 3;
    EXPECT_EQ(wrapSized(vudi, nullptr, &p, noData, frame), COSRet::ARGUMENTBAD);
    // The Vudi codec takes no binary APDU set, while the SafeDisk codec accepts one once it holds
    // a composed command.
    CmdSet_UKeyBin bin;
    EXPECT_EQ(wrapSized(vudi, nullptr, &p, bin, frame), COSRet::CMDSET_NOT_SUPPORT);
    const Bytes challenge = {0x00, 0x84, 0x00, 0x00, 0x08};
    ASSERT_EQ(bin.compose(challenge.data(), challenge.size()), COSRet::OK);
    EXPECT_EQ(wrapSized(safe, nullptr, &p, bin, frame), COSRet::OK);
    // Command blocks longer than the SCSI layer carries.
    CmdSet_Merrow m;
    // A 17-byte block is one more than the 16 the SCSI layer carries; a null block is refused even
    // at a valid length.
    const uint8_t longCdb[17] = {};
    p.cdb = longCdb;
    p.cdbLen = 17;
    EXPECT_EQ(wrapSized(vudi, nullptr, &p, m, frame), COSRet::ARGUMENTBAD);
    p.cdb = nullptr;
    p.cdbLen = 16;
    EXPECT_EQ(wrapSized(vudi, nullptr, &p, m, frame), COSRet::ARGUMENTBAD);
}

TEST(SectorDiskCodec, LinkCipher) {
    CmdProtocal_Vudi codec;
    ProtocalParam_Vudi p = writeParam();

    // Raw data under the FIPS-197 AES-256 example key give its ciphertext.
    CmdCryptParam fips;
    const Bytes fipsKey = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    fips.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, fipsKey.data(), fipsKey.size(), nullptr, 0);
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    CmdSet_Merrow raw;
    raw.data = plain.data();
    raw.dataLen = plain.size();
    // With raw set the 16 bytes are enciphered as given, without sector framing, so everything
    // after the 17-byte header must equal the FIPS-197 ciphertext.
    p.raw = 1;
    Bytes frame;
    ASSERT_EQ(wrapSized(codec, &fips, &p, raw, frame), COSRet::OK);
    EXPECT_EQ(Bytes(frame.begin() + 17, frame.end()), hex("8ea2b7ca516745bfeafc49904b496089"));
    // Raw data that are no whole number of blocks cannot be enciphered.
    raw.dataLen = 15;
    // 15 bytes are not a multiple of the 16-byte AES block and are not padded, so the codec
    // reports CRYPTO_FAIL.
    EXPECT_EQ(wrapSized(codec, &fips, &p, raw, frame), COSRet::CRYPTO_FAIL);

    // A keyed command sector is enciphered whole, trailer included.
    p.raw = 0;
    CmdCryptParam crypt;
    // Keyed but not raw: the whole 512-byte sector is enciphered in place, so the frame keeps its
    // 529 bytes.
    setKey(crypt, kTestKey);
    CmdSet_Merrow m;
    m.cmd = 0x21;
    ASSERT_EQ(wrapSized(codec, &crypt, &p, m, frame), COSRet::OK);
    ASSERT_EQ(frame.size(), 529u);
    // Deciphering with the emulator's own AES gives back the clear header and trailer, so both
    // sides agree on key, mode and extent.
    const auto clear = scsiemu::aes256Ecb(kTestKey, Bytes(frame.begin() + 17, frame.end()), false);
    ASSERT_TRUE(clear);
    EXPECT_EQ(Bytes(clear->begin(), clear->begin() + 8), hex("000A55AA00210000"));
    EXPECT_EQ(Bytes(clear->end() - 4, clear->end()), hex("F62855AA"));
}

TEST(SectorDiskCodec, Replies) {
    CmdProtocal_SafeDisk codec;
    ProtocalParam_SafeDisk p;
    p.cdb = BaseAPIEx_SectorDisk::m_thirdPartyRead;
    p.cdbLen = 16;

    scsiemu::SectorReply r;
    r.echo = 0x53;
    r.status = 0x07;
    r.data = {1, 2, 3, 0x90, 0x00};
    // The emulated controller builds the reply: echoed command 0x53, status 0x07 and five data
    // bytes, the last two of which also serve as an APDU status word.
    const Bytes sector = scsiemu::SectorDiskModel::replySector(r);

    CmdSet_Merrow m;
    ASSERT_EQ(m.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), sector.size(), &m), COSRet::OK);
    EXPECT_EQ(m.cmd, 0x53);
    EXPECT_EQ(m.status, 0x07);
    EXPECT_EQ(replyData(m), r.data);

    // An APDU set reads the last two data bytes as the status word 0x9000 and keeps only the three
    // before it.
    CmdSet_UKey apdu;
    ASSERT_EQ(apdu.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), sector.size(), &apdu), COSRet::OK);
    EXPECT_EQ(apdu.sw, 0x9000);
    EXPECT_EQ(replyData(apdu), (Bytes{1, 2, 3}));

    CmdSet_UKeyBin bin;
    ASSERT_EQ(bin.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), sector.size(), &bin), COSRet::OK);
    EXPECT_EQ(replyData(bin), r.data);

    // A stream set gets the sector's first 13 bytes as they stand, framing included, rather than
    // the five data bytes.
    CmdSet_BinStream stream;
    ASSERT_EQ(stream.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), sector.size(), &stream), COSRet::OK);
    EXPECT_EQ(replyData(stream), Bytes(sector.begin(), sector.begin() + 13));

    // Under the key the whole sector is deciphered first.
    CmdCryptParam crypt;
    setKey(crypt, kTestKey);
    // The same reply enciphered under the test key; the codec deciphers the whole sector before
    // reading its header and yields the same data.
    const Bytes keyed = *scsiemu::aes256Ecb(kTestKey, sector, true);
    ASSERT_EQ(m.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(&crypt, &p, keyed.data(), keyed.size(), &m), COSRet::OK);
    EXPECT_EQ(replyData(m), r.data);

    // Idle, a damaged CRC, a length beyond the bytes read, an APDU reply
    // without its status word.
    const Bytes idle = scsiemu::SectorDiskModel::idleSector();
    // The idle sector is reported as DEV_RETURN_IDLE, the result the transports poll on.
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, idle.data(), idle.size(), &m), COSRet::DEV_RETURN_IDLE);
    scsiemu::SectorReply bad = r;
    bad.badCrc = true;
    const Bytes badSector = scsiemu::SectorDiskModel::replySector(bad);
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, badSector.data(), badSector.size(), &m), COSRet::RECEIVE_DATA_INVALID);
    // Only 14 of the sector's bytes are passed, so its length field points past what was read.
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), 14, &m), COSRet::RECEIVE_DATA_INVALID);
    // One data byte cannot hold a two-byte status word, so an APDU set rejects it.
    scsiemu::SectorReply shortApdu;
    shortApdu.data = {0x90};
    const Bytes shortSector = scsiemu::SectorDiskModel::replySector(shortApdu);
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, shortSector.data(), shortSector.size(), &apdu),
              COSRet::RECEIVE_DATA_INVALID);

    // Raw replies come back whole, an idle mark included.
    p.raw = 1;
    ASSERT_EQ(m.resetInData(), COSRet::OK);
    // With raw set nothing is parsed, so even the idle sector comes back as data.
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, idle.data(), idle.size(), &m), COSRet::OK);
    EXPECT_EQ(replyData(m), idle);
    // A reply larger than the set's buffer.
    CmdSet_Merrow small;
    ASSERT_EQ(small.resetInData(), COSRet::OK);
    // A capacity of 2 against five data bytes gives BUFFER_TOO_SMALL; raw is cleared first so the
    // sector is parsed.
    small.inLen = 2;
    p.raw = 0;
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, sector.data(), sector.size(), &small), COSRet::BUFFER_TOO_SMALL);
}

// ---- Exchanges with the emulated controller ----

class SectorDiskBus : public ::testing::Test {
protected:
    // Each test gets a fresh emulated disk on a fresh SCSI bed, connected as a device node, with
    // the context's timeout flag on and timeoutMs at 5000.
    void SetUp() override {
        DevEnumElement element{};
        element.devType = 0x6c;
        const std::string node = bed.addDevice({"2:0:0:0", 0, "VTRN"}, disk);
        std::strncpy(element.devName, node.c_str(), sizeof element.devName - 1);
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &dev), DevRet::OK);
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 5000;
    }
    void TearDown() override {
        // Disconnects only when SetUp got as far as a handle.
        if (dev != nullptr) DeviceIo_DisConnect_Ex(dev, nullptr);
    }

    scsiemu::ScsiBed bed;
    std::shared_ptr<scsiemu::SectorDiskModel> disk = std::make_shared<scsiemu::SectorDiskModel>();
    DevHandle* dev = nullptr;
    _cosDeviceContext ctx{};
};

TEST_F(SectorDiskBus, CommandAndReplyUnderTheKey) {
    disk->setKey(kTestKey);
    // Firmware that echoes the command, returns the data with 0xEE appended and answers idle to
    // the first two reads.
    disk->setFirmware([](const scsiemu::SectorRequest& req) {
        scsiemu::SectorReply r;
        r.echo = req.cmd;
        r.data = req.data;
        r.data.push_back(0xEE);
        r.idleReadsFirst = 2;
        return r;
    });
    BaseAPIEx_Vudi t;
    // The transport's key equals the disk's, so the keyed sector deciphers on the disk and its
    // reply deciphers here.
    setKey(t.cryptParam, kTestKey);
    const Bytes data = {9, 8, 7};
    CmdSet_Merrow out, in;
    out.cmd = 0x42;
    out.data = data.data();
    out.dataLen = data.size();
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ProtocalParam_Vudi p;
    ASSERT_EQ(t.sendCommand(dev, &ctx, &t.cryptParam, nullptr, &p, &out, &in), COSRet::OK);
    EXPECT_EQ(in.cmd, 0x42);
    EXPECT_EQ(replyData(in), (Bytes{9, 8, 7, 0xEE}));
    // Two idle answers, each read again at once, then the reply.
    EXPECT_EQ(disk->reads(), 3u);
    EXPECT_EQ(disk->idleReplies(), 2u);
    // One request reached the firmware, in framed form, carrying the three data bytes unchanged.
    ASSERT_EQ(disk->requests().size(), 1u);
    EXPECT_EQ(disk->requests()[0].form, scsiemu::SectorRequest::Form::Framed);
    EXPECT_EQ(disk->requests()[0].data, data);
}

TEST_F(SectorDiskBus, IdlePolling) {
    // The disk answers idle to every read, so only the polling settings decide how each call ends.
    disk->setIdleForever(true);
    CmdSet_Merrow out, in;
    ASSERT_EQ(in.resetInData(), COSRet::OK);

    // Polling off: the idle answer comes back at once.
    BaseAPIEx_Vudi vudi;
    CmdControlParam once;
    // With polling off a single read is made and its idle result is returned.
    once.pollWhileIdle = 0;
    ProtocalParam_Vudi pv;
    ASSERT_EQ(vudi.sendCommand(dev, &ctx, nullptr, &once, &pv, &out, &in), COSRet::DEV_RETURN_IDLE);
    EXPECT_EQ(disk->reads(), 1u);

    // Both families give up once the limit has passed.
    vudi.setIdlePollLimit(150);
    EXPECT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, &pv, &out, &in), COSRet::DEV_TIMEOUT);
    BaseAPIEx_SafeDisk safe;
    safe.setIdlePollLimit(150);
    ProtocalParam_SafeDisk ps;
    EXPECT_EQ(safe.sendCommand(dev, &ctx, nullptr, nullptr, &ps, &out, &in), COSRet::DEV_TIMEOUT);
    // The first call made one read, so more than three in all means the later calls polled before
    // timing out.
    EXPECT_GT(disk->reads(), 3u);
}

TEST_F(SectorDiskBus, ReadLengths) {
    CmdSet_Merrow out, in;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    BaseAPIEx_SafeDisk safe;
    ProtocalParam_SafeDisk ps;
    // SafeDisk with replyLen 2000 still reads 512, the first recorded length.
    ps.replyLen = 2000;
    ASSERT_EQ(safe.sendCommand(dev, &ctx, nullptr, nullptr, &ps, &out, &in), COSRet::OK);
    BaseAPIEx_Vudi vudi;
    ProtocalParam_Vudi pv;
    pv.replyLen = 1024;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ASSERT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, &pv, &out, &in), COSRet::OK);
    // replyLen 1024 takes effect only once hasReplyLen is set: the second call read 512, the third
    // 1024.
    pv.hasReplyLen = 1;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ASSERT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, &pv, &out, &in), COSRet::OK);
    EXPECT_EQ(disk->readLengths(), (std::vector<size_t>{512, 512, 1024}));
    EXPECT_EQ(pv.toDevice, 0);  // the caller's record is left alone
    pv.toDevice = 1;

    // A read longer than the reply buffer never reaches the disk.
    pv.replyLen = 102401;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    EXPECT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, &pv, &out, &in), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(disk->readLengths().size(), 3u);

    // A raw read with a command block of the caller's.
    static const uint8_t readCdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    // Commands other than the sector exchange are answered with as many 0x77 bytes as the read
    // asks for.
    disk->setOtherCommands([](const scsiemu::ScsiCommand& c) {
        return scsiemu::ScsiResult::good(Bytes(c.dataInCapacity, 0x77));
    });
    ProtocalParam_Vudi raw;
    raw.cdb = readCdb;
    raw.cdbLen = sizeof readCdb;
    raw.hasReplyLen = 1;
    raw.replyLen = 64;
    uint8_t buf[64];
    size_t n = sizeof buf;
    // n carries the buffer's capacity in and the bytes read out: 64 requested, 64 returned.
    ASSERT_EQ(vudi.sendInputCore(dev, &ctx, nullptr, nullptr, &raw, &in, buf, &n), COSRet::OK);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(buf[63], 0x77);
    n = 10;
    // A capacity of 10, below the 64 requested, is refused.
    EXPECT_EQ(vudi.sendInputCore(dev, &ctx, nullptr, nullptr, &raw, &in, buf, &n), COSRet::BUFFER_TOO_SMALL);
}

TEST_F(SectorDiskBus, FaultsOfTheDisk) {
    CmdSet_Merrow out, in;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    BaseAPIEx_Vudi vudi;
    ProtocalParam_Vudi pv;
    // Every reply sector carries a bad CRC.
    disk->setFirmware([](const scsiemu::SectorRequest&) {
        scsiemu::SectorReply r;
        r.badCrc = true;
        return r;
    });
    EXPECT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, &pv, &out, &in), COSRet::RECEIVE_DATA_INVALID);
    // A keyed command to a disk that holds another key: its reply does not
    // decipher into a sector.
    disk->setFirmware({});
    disk->setKey(kTestKey);
    EXPECT_EQ(vudi.sendCommand(dev, &ctx, &vudi.cryptParam, nullptr, &pv, &out, &in), COSRet::RECEIVE_DATA_INVALID);
    // A null protocol parameter is refused.
    EXPECT_EQ(vudi.sendCommand(dev, &ctx, nullptr, nullptr, nullptr, &out, &in), COSRet::ARGUMENTBAD);
}

// Each family's transport starts with its family's key from the settings.
TEST(SectorDiskKeys, PresetFromTheSettings) {
    // Compares the first 32 bytes of a transport's key.
    auto keyOf = [](const BaseAPIEx_SectorDisk& t) { return Bytes(t.cryptParam.key.get(), t.cryptParam.key.get() + 32); };
    const DiskLinkKeys& d = DiskLinkKeys::defaults();
    BaseAPIEx_Vudi vudi;
    BaseAPIEx_VudiVT vt;
    BaseAPIEx_SafeDisk safe;
    EXPECT_EQ(keyOf(vudi), Bytes(d.vudi.begin(), d.vudi.end()));
    EXPECT_EQ(keyOf(vt), Bytes(d.vudiVT.begin(), d.vudiVT.end()));
    EXPECT_EQ(keyOf(safe), Bytes(d.safeDisk.begin(), d.safeDisk.end()));
    // The two Vudi families do not share a key.
    EXPECT_NE(keyOf(vudi), keyOf(vt));
    EXPECT_EQ(vt.cryptParam.keyLen, 32u);

    DiskLinkKeys mine = d;
    std::copy(kTestKey.begin(), kTestKey.end(), mine.vudiVT.begin());
    // A key set here reaches transports built afterwards; the reset that follows restores the
    // defaults so later tests start from the presets.
    DiskLinkKeys_Set(mine);
    BaseAPIEx_VudiVT configured;
    EXPECT_EQ(keyOf(configured), Bytes(kTestKey.begin(), kTestKey.end()));
    DiskLinkKeys_Reset();
}

}  // namespace
