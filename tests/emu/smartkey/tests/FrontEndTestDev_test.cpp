// The SPI key and the customer key as the DeviceIo test device type serves
// them: the SPI key answering single-byte reads while the host hunts for the
// reply header, the customer key's "SAFE" and "EFAS" frames, and the faults
// of both.
#include <gtest/gtest.h>

#include "DeviceIo.h"
#include "HostSide.h"
#include "TestDevKeys.h"

namespace hostkey {
namespace {

using skemu::Fault;

// A 7-byte APDU whose reply, in every test here that answers it, is 236 bytes ending in 90 00.
const Bytes kGetDevInfo = {0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// Opening the name "NONE" is answered 6A8B throughout these tests.
const Bytes kOpenNone = withData(0x80, 0x26, 0, 0, text("NONE"), 10);

// C0 marks a frame that ends a command, as opposed to C1 for a chunk with more to follow.
Bytes vtrnFrame(const Bytes& body) { return vtrn(0xC0, body); }

// The fifth field is set for any receive or any nonzero capacity, and the capacity is the number
// of bytes a read asks for.
testdev::Exchange transfer(uint32_t mode, const Bytes& written, size_t capacity, const _deviceContext* ctx = nullptr) {
    return testdev::Exchange{"key", ctx, mode, written, capacity != 0 || mode == DEV_MODE_RECEIVE, capacity};
}

class SpiKey : public ::testing::Test {
protected:
    void write(const Bytes& frame) {
        Bytes none;
        ASSERT_EQ(key->exchange(transfer(DEV_MODE_SEND, frame, 0), none), DevRet::OK);
    }
    // Asks for n bytes. The SPI key answers with idle bytes when nothing is pending.
    Bytes read(size_t n) {
        Bytes out;
        EXPECT_EQ(key->exchange(transfer(DEV_MODE_RECEIVE, {}, n), out), DevRet::OK);
        return out;
    }
    // The host's hunt: single bytes until "VTRN" C0, then the length, then
    // the body. The bytes dropped on the way are counted.
    Bytes hunt(size_t& dropped) {
        // The host consumes single bytes until "VTRN" and C0 match in order, then reads the 2-byte
        // length and the body.
        const Bytes header = {'V', 'T', 'R', 'N', 0xC0};
        size_t matched = 0;
        dropped = 0;
        // At most 100 single-byte reads, so a header that never comes ends the hunt with an empty
        // result.
        for (int i = 0; i < 100 && matched < header.size(); ++i) {
            const Bytes b = read(1);
            if (b[0] == header[matched]) {
                ++matched;
            } else {
                // On a mismatch, the bytes matched so far and this byte count as dropped, and
                // matching restarts. For example, 13 drops 1, then V T R matched followed by 00
                // drops 4, for a total of 5.
                dropped += matched + 1;
                matched = 0;
            }
        }
        if (matched != header.size()) return {};
        const Bytes length = read(2);
        // The length is big-endian; for example, 00 EC reads the 236-byte body.
        return read(static_cast<size_t>(length[0] << 8 | length[1]));
    }

    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::SpiKeyModel> key = std::make_shared<skemu::SpiKeyModel>(card);
};

TEST_F(SpiKey, IdleBytesUntilTheReplyThenAsManyAsEachReadAsks) {
    // With nothing pending the key answers its idle byte, 00 until setIdleByte changes it.
    EXPECT_EQ(read(1), Bytes{0x00});
    key->setIdleByte(0xFF);
    EXPECT_EQ(read(3), (Bytes{0xFF, 0xFF, 0xFF}));
    write(vtrnFrame(kGetDevInfo));
    size_t dropped = 0;
    // The header comes first after the command, so nothing is dropped.
    const Bytes body = hunt(dropped);
    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(body.size(), 236u);
    EXPECT_EQ(Bytes(body.end() - 2, body.end()), (Bytes{0x90, 0x00}));
    // Once the whole body is read, nothing is left and idle bytes return.
    EXPECT_EQ(key->pendingBytes(), 0u);
    EXPECT_EQ(read(1), Bytes{0xFF});
}

TEST_F(SpiKey, Faults) {
    // The SPI key does not take BadCrc.
    EXPECT_FALSE(key->inject(Fault::BadCrc));
    size_t dropped = 0;

    key->inject(Fault::Garbage);
    write(vtrnFrame(kOpenNone));
    EXPECT_EQ(hunt(dropped), (Bytes{0x6A, 0x8B}));
    EXPECT_EQ(dropped, 5u);  // 13, then V T R and 00 that break off

    key->inject(Fault::Busy);
    write(vtrnFrame(kOpenNone));
    EXPECT_EQ(hunt(dropped), (Bytes{0x6F, 0x00}));

    key->inject(Fault::ShortReply);
    write(vtrnFrame(kGetDevInfo));
    // The header still announces 0x00EC = 236 bytes, but a read of 236 gets only 118.
    EXPECT_EQ(read(7), (Bytes{'V', 'T', 'R', 'N', 0xC0, 0x00, 0xEC}));
    EXPECT_EQ(read(236).size(), 118u);

    key->inject(Fault::DropReply);
    write(vtrnFrame(kGetDevInfo));
    // The reply was dropped, so nothing waits to be read.
    EXPECT_EQ(key->pendingBytes(), 0u);
    EXPECT_EQ(card->log().size(), 3u);  // all but the busy one ran

    // The length field says 9 but only 7 APDU bytes follow, so the frame is counted as bad.
    write(cat({{'V', 'T', 'R', 'N', 0xC0, 0x00, 0x09}, kGetDevInfo}));
    EXPECT_EQ(key->badFrames(), 1u);
}

TEST_F(SpiKey, ANewCommandDropsWhatWasNotRead) {
    write(vtrnFrame(kGetDevInfo));
    // Only 20 reply bytes are read; the rest is dropped by the next command.
    read(20);
    write(vtrnFrame(kOpenNone));
    size_t dropped = 0;
    // The new reply starts right away, with no leftover bytes of the old one ahead of it.
    EXPECT_EQ(hunt(dropped), (Bytes{0x6A, 0x8B}));
    EXPECT_EQ(dropped, 0u);
}

TEST_F(SpiKey, BehindItsUserDeviceType) {
    // The model is registered under its own device type and then reached through the DeviceIo
    // calls, as the host would reach it.
    testdev::TestDeviceType spiKeys(skemu::SpiKeyModel::DEVICE_TYPE);
    ASSERT_EQ(spiKeys.registration(), DevRet::OK);
    spiKeys.addDevice("spikey0", key);
    DevEnumElement element = spiKeys.element("spikey0");
    DevHandle* handle = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);
    _deviceContext ctx{};
    ctx.mode = DEV_MODE_SEND;
    const Bytes frame = vtrnFrame(withLe(0x80, 0x50, 0, 0, 8));
    EXPECT_EQ(DeviceIo_SendCmd_Ex(handle, &ctx, frame.data(), frame.size(), nullptr, nullptr), DevRet::OK);
    ctx.mode = DEV_MODE_RECEIVE;
    // 17 bytes: 7 header bytes, 8 challenge bytes and the 2-byte status.
    Bytes reply(17);
    size_t n = reply.size();
    ASSERT_EQ(DeviceIo_SendCmd_Ex(handle, &ctx, nullptr, 0, reply.data(), &n), DevRet::OK);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), (Bytes{'V', 'T', 'R', 'N', 0xC0, 0x00, 0x0A}));
    EXPECT_EQ(DeviceIo_DisConnect_Ex(handle, nullptr), DevRet::OK);
}

// --- customer key ---------------------------------------------------------------

uint16_t frameSum(const Bytes& f, size_t n) {
    // Sums every byte except 10 and 11, the checksum field, then complements and keeps 16 bits.
    // For "SAFE" 1234 7004 0003 "abc" the sum is 0x302, and ~0x302 gives FCFD.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i != 10 && i != 11) sum += f[i];
    }
    return static_cast<uint16_t>(~sum);
}

// "SAFE", session, type (70 04 unless given), data length and checksum (2 bytes each), then data,
// zero-filled to 8192 bytes. The checksum is computed before the fill, which adds only zeros
// anyway.
Bytes safe(uint16_t session, const Bytes& data, Bytes type = {0x70, 0x04}) {
    Bytes f = cat({text("SAFE"), be16(session), type, be16(data.size()), {0, 0}, data});
    const uint16_t c = frameSum(f, f.size());
    f[10] = static_cast<uint8_t>(c >> 8);
    f[11] = static_cast<uint8_t>(c);
    f.resize(8192, 0);
    return f;
}

struct Efas {
    uint16_t session = 0, status = 0;
    Bytes data;
    bool whole = false, sumOk = false;
};

Efas parse(const Bytes& r) {
    Efas e;
    // Under 12 bytes or without "EFAS", the result stays default, with whole and sumOk both false.
    if (r.size() < 12 || Bytes(r.begin(), r.begin() + 4) != text("EFAS")) return e;
    e.session = static_cast<uint16_t>(r[4] << 8 | r[5]);
    e.status = static_cast<uint16_t>(r[6] << 8 | r[7]);
    const size_t n = static_cast<size_t>(r[8] << 8 | r[9]);
    // whole holds only for exactly 12+n bytes. A truncated reply returns here with empty data and
    // sumOk false.
    e.whole = r.size() == 12 + n;
    if (!e.whole) return e;
    e.data.assign(r.begin() + 12, r.end());
    // The reply checksum is checked with the same sum, also skipping bytes 10 and 11.
    e.sumOk = frameSum(r, r.size()) == static_cast<uint16_t>(r[10] << 8 | r[11]);
    return e;
}

class CustomerKey : public ::testing::Test {
protected:
    // A 20 ms receive timeout lets the reads that get no reply end quickly with TIMEOUT.
    void SetUp() override { ctx.timeoutFlag = 1, ctx.timeoutMs = 20; }
    void write(const Bytes& frame) {
        Bytes none;
        ASSERT_EQ(key->exchange(transfer(DEV_MODE_SEND, frame, 0), none), DevRet::OK);
    }
    // Each read asks for up to 16384 bytes and passes ctx, so the timeout applies.
    DevRet read(Bytes& out) { return key->exchange(transfer(DEV_MODE_RECEIVE, {}, 16384, &ctx), out); }
    Efas readFrame() {
        Bytes out;
        EXPECT_EQ(read(out), DevRet::OK);
        return parse(out);
    }

    _deviceContext ctx{};
    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::CustomerKeyModel> key = std::make_shared<skemu::CustomerKeyModel>(card);
};

TEST_F(CustomerKey, RequestAndReplyFrames) {
    // The worked example: session 1234, data "abc": checksum FC FD.
    const Bytes request = safe(0x1234, text("abc"));
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 15),
              skemu::hex("53414645 1234 7004 0003 FCFD 616263"));
    write(request);
    ASSERT_EQ(key->requests().size(), 1u);
    EXPECT_TRUE(key->requests()[0].checksumOk);
    EXPECT_EQ(key->requests()[0].size, 8192u);
    Efas e = readFrame();
    EXPECT_TRUE(e.sumOk);
    EXPECT_EQ(e.session, 0x1234);
    EXPECT_EQ(e.status, 0);
    // The frame itself succeeds with status 0, while its APDU is answered 6700.
    EXPECT_EQ(e.data, (Bytes{0x67, 0x00}));  // three bytes are no APDU

    write(safe(7, kGetDevInfo));
    e = readFrame();
    EXPECT_EQ(e.data.size(), 236u);
    EXPECT_EQ(Bytes(e.data.end() - 2, e.data.end()), (Bytes{0x90, 0x00}));
}

TEST_F(CustomerKey, FramesTheKeyRefuses) {
    Bytes bent = safe(1, kGetDevInfo);
    // Byte 12 is the first data byte, so the checksum no longer matches and status 3 comes back.
    bent[12] ^= 1;
    write(bent);
    EXPECT_EQ(readFrame().status, 3);
    // Type 70 05 instead of 70 04 is answered with status 5.
    write(safe(1, kGetDevInfo, {0x70, 0x05}));
    EXPECT_EQ(readFrame().status, 5);
    // Status 2 answers the next request without running it. The log stays empty across all three
    // refusals.
    key->answerNextWithStatus(2);
    write(safe(1, kGetDevInfo));
    EXPECT_EQ(readFrame().status, 2);
    EXPECT_TRUE(card->log().empty());
    // Bytes without a SAFE frame draw no reply, so the read times out.
    write(text("NOT A FRAME"));
    Bytes out;
    EXPECT_EQ(read(out), DevRet::TIMEOUT);
}

TEST_F(CustomerKey, BusyRepliesComeBeforeTheOneAnswer) {
    // A count of 3 gives three status-4 frames before the real answer, and the command runs once.
    key->inject(Fault::Busy, 3);
    write(safe(9, kOpenNone));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readFrame().status, 4);
    const Efas e = readFrame();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.data, (Bytes{0x6A, 0x8B}));
    EXPECT_EQ(card->log().size(), 1u);
}

TEST_F(CustomerKey, ANewRequestDropsTheRepliesNotRead) {
    // After one of two busy frames is read, a new request discards the second busy frame and the
    // old answer, so the next frame belongs to session 10.
    key->inject(Fault::Busy, 2);
    write(safe(9, kGetDevInfo));
    EXPECT_EQ(readFrame().status, 4);
    write(safe(10, kOpenNone));
    const Efas e = readFrame();
    EXPECT_EQ(e.session, 10);
    EXPECT_EQ(e.data, (Bytes{0x6A, 0x8B}));
}

TEST_F(CustomerKey, Faults) {
    key->inject(Fault::Garbage);
    write(safe(9, kOpenNone));
    Bytes first;
    ASSERT_EQ(read(first), DevRet::OK);
    // Garbage sends one block that is not an EFAS frame, then the proper reply.
    EXPECT_NE(Bytes(first.begin(), first.begin() + 4), text("EFAS"));
    EXPECT_EQ(readFrame().data, (Bytes{0x6A, 0x8B}));

    // A late answer under another session, then the command's own.
    key->inject(Fault::WrongReportId);
    write(safe(9, kOpenNone));
    // WrongReportId first sends a well-formed frame under another session.
    Efas e = readFrame();
    EXPECT_TRUE(e.sumOk);
    EXPECT_NE(e.session, 9);
    e = readFrame();
    EXPECT_EQ(e.session, 9);
    EXPECT_EQ(e.data, (Bytes{0x6A, 0x8B}));

    key->inject(Fault::BadCrc);
    write(safe(9, kOpenNone));
    e = readFrame();
    // BadCrc keeps the length right and breaks only the checksum.
    EXPECT_TRUE(e.whole);
    EXPECT_FALSE(e.sumOk);

    key->inject(Fault::ShortReply);
    write(safe(9, kGetDevInfo));
    // ShortReply cuts the reply below its announced length.
    EXPECT_FALSE(readFrame().whole);

    key->inject(Fault::DropReply);
    write(safe(9, kOpenNone));
    Bytes out;
    // DropReply leaves nothing to read, so the read times out.
    EXPECT_EQ(read(out), DevRet::TIMEOUT);
}

}  // namespace
}  // namespace hostkey
