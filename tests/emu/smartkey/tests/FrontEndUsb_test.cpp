// The USB key and the UART bridge: frames and chunks as the host's transport
// writes and reads them, the link key, and the faults of both channels.
#include <gtest/gtest.h>

#include "DeviceIo.h"
#include "HostSide.h"
#include "TestDevType.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnTestDevModel.h"

namespace hostkey {
namespace {

using skemu::Fault;

const Bytes kGetDevInfo = {0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};

// Wraps a payload into a module packet, as on the serial line, which the bridge then carries in
// chunks.
Bytes packet(const Bytes& payload, uint8_t flags = 0) { return modulePacket(payload, flags); }

// The chunks of a UART bridge: 53 payload bytes at most, C1 but for the last.
std::vector<Bytes> chunks(const Bytes& body) {
    std::vector<Bytes> out;
    size_t at = 0;
    // The loop is a do-while, so an empty body still yields one C0 chunk. A 246-byte body gives
    // chunks of 53, 53, 53, 53 and 34, the last marked C0.
    do {
        const size_t n = std::min<size_t>(53, body.size() - at);
        out.push_back(vtrn(at + n == body.size() ? 0xC0 : 0xC1, Bytes(body.begin() + at, body.begin() + at + n)));
        at += n;
    } while (at < body.size());
    return out;
}

class UsbKey : public ::testing::Test {
protected:
    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::UsbKeyFrontEnd> key = std::make_shared<skemu::UsbKeyFrontEnd>(card);
};

TEST_F(UsbKey, AFrameCarriesTheApduAndTheReplyItsDataAndStatus) {
    // Each host write is handed in whole, and the replies come back as a list of frames.
    const auto replies = key->onHostWrite(vtrn(0xC0, kGetDevInfo));
    ASSERT_EQ(replies.size(), 1u);
    const Bytes& r = replies[0];
    // The length field 0x00EC matches the 236 body bytes.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{'V', 'T', 'R', 'N', 0xC0, 0x00, 0xEC}));
    ASSERT_EQ(r.size(), 7u + 236u);
    EXPECT_EQ(Bytes(r.end() - 2, r.end()), (Bytes{0x90, 0x00}));
}

TEST_F(UsbKey, WritesThatAreNoFrameGetNoReply) {
    // The magic is wrong in the first write. In the second, the length says 8 over a 7-byte APDU.
    // Neither reaches the card.
    EXPECT_TRUE(key->onHostWrite(cat({{'V', 'T', 'R', 'X', 0xC0, 0x00, 0x07}, kGetDevInfo})).empty());
    EXPECT_TRUE(key->onHostWrite(cat({{'V', 'T', 'R', 'N', 0xC0, 0x00, 0x08}, kGetDevInfo})).empty());
    EXPECT_EQ(key->badFrames(), 2u);
    EXPECT_TRUE(card->log().empty());
}

TEST_F(UsbKey, Faults) {
    // The USB key takes neither of these faults.
    EXPECT_FALSE(key->inject(Fault::BadCrc));
    EXPECT_FALSE(key->inject(Fault::WrongReportId));

    ASSERT_TRUE(key->inject(Fault::DropReply));
    // No reply comes back, yet the command still ran.
    EXPECT_TRUE(key->onHostWrite(vtrn(0xC0, kGetDevInfo)).empty());
    EXPECT_EQ(card->log().size(), 1u);  // the command ran

    ASSERT_TRUE(key->inject(Fault::Busy));
    // Busy answers 6F00 without running the command.
    EXPECT_EQ(key->onHostWrite(vtrn(0xC0, kGetDevInfo)), (std::vector<Bytes>{vtrn(0xC0, {0x6F, 0x00})}));
    EXPECT_EQ(card->log().size(), 1u);  // and this one did not

    ASSERT_TRUE(key->inject(Fault::ShortReply));
    const auto shortReply = key->onHostWrite(vtrn(0xC0, kGetDevInfo));
    ASSERT_EQ(shortReply.size(), 1u);
    // The header still announces 236 bytes while fewer follow.
    EXPECT_EQ(be16(236), Bytes(shortReply[0].begin() + 5, shortReply[0].begin() + 7));
    EXPECT_LT(shortReply[0].size(), 7u + 236u);

    ASSERT_TRUE(key->inject(Fault::Garbage));
    const auto garbage = key->onHostWrite(vtrn(0xC0, kGetDevInfo));
    ASSERT_EQ(garbage.size(), 1u);
    EXPECT_NE(Bytes(garbage[0].begin(), garbage[0].begin() + 4), text("VTRN"));

    // The faults were used up, so the next command gets a full reply.
    EXPECT_EQ(key->onHostWrite(vtrn(0xC0, kGetDevInfo))[0].size(), 7u + 236u);
}

TEST_F(UsbKey, BehindTheTestDeviceTypeOfTheUsbKeys) {
    testdev::TestDeviceType devices(0x69);
    ASSERT_EQ(devices.registration(), DevRet::OK);
    // VtrnTestDevModel puts the front end behind the test device type, so it is reached through
    // the DeviceIo calls.
    devices.addDevice("ukey0", std::make_shared<vtrnemu::VtrnTestDevModel>(key));
    DevEnumElement element = devices.element("ukey0");
    DevHandle* handle = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);

    _deviceContext ctx{};
    ctx.mode = DEV_MODE_SEND;
    const Bytes frame = vtrn(0xC0, withLe(0x80, 0x50, 0, 0, 8));
    EXPECT_EQ(DeviceIo_SendCmd_Ex(handle, &ctx, frame.data(), frame.size(), nullptr, nullptr), DevRet::OK);
    ctx.mode = DEV_MODE_RECEIVE;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 1000;
    Bytes reply(102400);
    // n goes in as the buffer size and comes back as the reply length.
    size_t n = reply.size();
    ASSERT_EQ(DeviceIo_SendCmd_Ex(handle, &ctx, nullptr, 0, reply.data(), &n), DevRet::OK);
    reply.resize(n);
    ASSERT_EQ(reply.size(), 7u + 10u);
    EXPECT_EQ(Bytes(reply.begin() + 15, reply.end()), (Bytes{0x90, 0x00}));
    // The 8 data bytes are the challenge the card holds.
    EXPECT_EQ(card->challenge(), Bytes(reply.begin() + 7, reply.begin() + 15));
    EXPECT_EQ(DeviceIo_DisConnect_Ex(handle, nullptr), DevRet::OK);
}

class UartBridge : public ::testing::Test {
protected:
    // The reply packet of the chunks, reassembled.
    static Bytes packetOf(const std::vector<Bytes>& replies) {
        Bytes body;
        for (size_t i = 0; i < replies.size(); ++i) {
            const Bytes& c = replies[i];
            EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), text("VTRN"));
            EXPECT_EQ(c[4], i + 1 == replies.size() ? 0xC0 : 0xC1);
            EXPECT_EQ(static_cast<size_t>(c[5] << 8 | c[6]), c.size() - 7);
            EXPECT_LE(c.size() - 7, 53u);
            body.insert(body.end(), c.begin() + 7, c.end());
        }
        return body;
    }
    std::vector<Bytes> send(const Bytes& body) {
        std::vector<Bytes> replies;
        for (const Bytes& c : chunks(body)) {
            // Chunks before the last must draw no reply, so the replies come only after the C0
            // chunk.
            EXPECT_TRUE(replies.empty());
            replies = bridge->onHostWrite(c);
        }
        return replies;
    }

    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::UartBridgeFrontEnd> bridge = std::make_shared<skemu::UartBridgeFrontEnd>(card);
};

TEST_F(UartBridge, ApdusTravelInModulePacketsCutIntoChunks) {
    const Bytes p = packetOf(send(packet(kGetDevInfo)));
    // 246 bytes are well over 53, so the reply comes in several chunks.
    ASSERT_EQ(p.size(), 10u + 236u);
    // The length field 0x00EC counts the 236-byte payload without the CRC.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xEC}));
    const Bytes payload(p.begin() + 8, p.end() - 2);
    EXPECT_EQ(Bytes(p.end() - 2, p.end()), be16(crc16(payload)));
    EXPECT_EQ(Bytes(payload.end() - 2, payload.end()), (Bytes{0x90, 0x00}));

    // A long command: a label of 32 bytes is 39 APDU bytes, 49 in the packet.
    const Bytes setLabel = withData(0x80, 0x02, 0, 0, Bytes(32, 'x'));
    // 60 data bytes make a packet of more than 53 bytes, so this request goes out in at least two
    // chunks.
    const Bytes bigger = withData(0x80, 0x26, 0, 0, Bytes(60, 'n'), 10);
    EXPECT_EQ(packetOf(send(packet(setLabel))), packet({0x90, 0x00}));
    EXPECT_EQ(packetOf(send(packet(bigger))), packet({0x6A, 0x8B}));
}

TEST_F(UartBridge, APacketWithAWrongCrcIsNotAnswered) {
    Bytes p = packet(kGetDevInfo);
    // The CRC no longer matches, so no chunk comes back and the packet counts as bad.
    p.back() ^= 1;
    EXPECT_TRUE(send(p).empty());
    EXPECT_EQ(bridge->badFrames(), 1u);
}

TEST_F(UartBridge, UnderALinkKeyBothWaysAreEnciphered) {
    const Bytes key = text("link key 16 byte");
    const Bytes iv(16, 0x11);
    bridge->setLinkKey(key, iv);
    auto pkcs7 = [](Bytes b) {
        const size_t n = 16 - b.size() % 16;
        b.insert(b.end(), n, static_cast<uint8_t>(n));
        return b;
    };
    // The padded APDU is enciphered and marked with flag 1.
    const Bytes request = evpCipher(EVP_sm4_cbc(), key, iv, pkcs7(withLe(0x80, 0x50, 0, 0, 4)), true);
    const Bytes p = packetOf(send(packet(request, 1)));
    EXPECT_EQ(p[5], 1);
    const Bytes plain = evpCipher(EVP_sm4_cbc(), key, iv, Bytes(p.begin() + 8, p.end() - 2), false);
    // One block holds 4 random bytes, 90 00 and ten bytes of 10.
    ASSERT_EQ(plain.size(), 16u);
    EXPECT_EQ(Bytes(plain.begin() + 4, plain.begin() + 6), (Bytes{0x90, 0x00}));
    EXPECT_EQ(Bytes(plain.begin() + 6, plain.end()), Bytes(10, 10));  // PKCS#7
}

TEST_F(UartBridge, Faults) {
    // The bridge does not take WrongReportId.
    EXPECT_FALSE(bridge->inject(Fault::WrongReportId));
    const Bytes good = packet({0x6A, 0x8B});
    const Bytes open = packet(withData(0x80, 0x26, 0, 0, text("X"), 10));

    bridge->inject(Fault::BadCrc);
    Bytes p = packetOf(send(open));
    // BadCrc changes only the 2-byte CRC.
    EXPECT_EQ(Bytes(p.begin(), p.end() - 2), Bytes(good.begin(), good.end() - 2));
    EXPECT_NE(Bytes(p.end() - 2, p.end()), Bytes(good.end() - 2, good.end()));

    bridge->inject(Fault::ShortReply);
    p = packetOf(send(open));
    // ShortReply keeps the 8-byte header and cuts the rest.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), Bytes(good.begin(), good.begin() + 8));
    EXPECT_LT(p.size(), good.size());

    bridge->inject(Fault::Busy);
    EXPECT_EQ(packetOf(send(open)), packet({0x6F, 0x00}));

    bridge->inject(Fault::DropReply);
    // DropReply returns no chunk at all.
    EXPECT_TRUE(send(open).empty());

    bridge->inject(Fault::Garbage);
    const auto junk = send(open);
    ASSERT_EQ(junk.size(), 1u);
    // Garbage is a single chunk without the VTRN magic.
    EXPECT_NE(Bytes(junk[0].begin(), junk[0].begin() + 4), text("VTRN"));

    // With the faults used up, the reply is correct again.
    EXPECT_EQ(packetOf(send(open)), good);
}

}  // namespace
}  // namespace hostkey
