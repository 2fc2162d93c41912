// The key on the serial line of the fingerprint modules, through a
// pseudo-terminal: module packets with their CRC, the link key, and the
// faults of the line.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "HostSide.h"
#include "SerialKeyModel.h"

namespace hostkey {
namespace {

using skemu::Fault;

// Wraps a payload into a module packet. Byte 5 carries the flags, and the packet ends with a
// 2-byte CRC.
Bytes packet(const Bytes& payload, uint8_t flags = 0) { return modulePacket(payload, flags); }

class SerialKey : public ::testing::Test {
protected:
    // The model serves the shared card through the master side of the PTY. The test opens the
    // slave side in raw mode so no line discipline echoes or rewrites bytes.
    void start(std::optional<serialemu::LinkKey> linkKey = std::nullopt) {
        key = std::make_shared<skemu::SerialKeyModel>(card, linkKey);
        line = std::make_unique<serialemu::SerialDevice>(pty.master(), key);
        fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    void TearDown() override {
        // Closes only a descriptor that start opened.
        if (fd >= 0) ::close(fd);
    }
    void write(const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Everything that arrives until the line has been quiet for a while.
    Bytes drain() {
        Bytes out;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Waits up to 5 s for the first byte, then stops after 100 ms of silence, so several
            // packets sent back to back are gathered together.
            if (::poll(&p, 1, out.empty() ? 5000 : 100) <= 0) return out;
            uint8_t buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read error or end of file ends the drain with what has arrived.
            if (n <= 0) return out;
            out.insert(out.end(), buf, buf + n);
        }
    }

    serialemu::PtyPair pty;
    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::SerialKeyModel> key;
    std::unique_ptr<serialemu::SerialDevice> line;
    int fd = -1;
};

TEST_F(SerialKey, ApdusInModulePackets) {
    start();
    write(packet(withLe(0x80, 0x50, 0, 0, 8)));
    const Bytes r = drain();
    // 8 header bytes and 2 CRC bytes, plus 8 challenge bytes and the 2-byte status.
    ASSERT_EQ(r.size(), 10u + 10u);
    // The last two header bytes give the payload length without the CRC: 0x000A = 10.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 8), (Bytes{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x0A}));
    const Bytes payload(r.begin() + 8, r.end() - 2);
    EXPECT_EQ(Bytes(r.end() - 2, r.end()), be16(crc16(payload)));
    EXPECT_EQ(Bytes(payload.end() - 2, payload.end()), (Bytes{0x90, 0x00}));

    Bytes bad = packet(withLe(0x80, 0x50, 0, 0, 8));
    // The corrupted CRC draws no reply, so the next drain holds only the reply to the open.
    bad.back() ^= 1;
    write(bad);
    write(packet(withData(0x80, 0x26, 0, 0, text("X"), 10)));
    EXPECT_EQ(drain(), packet({0x6A, 0x8B}));  // the bad packet got nothing
}

TEST_F(SerialKey, UnderALinkKeyAnEncipheredRequestGetsAnEncipheredReply) {
    serialemu::LinkKey link;
    link.key.fill(0x4B);
    link.iv.fill(0x1F);
    start(link);
    const Bytes k(link.key.begin(), link.key.end()), iv(link.iv.begin(), link.iv.end());
    Bytes apdu = withData(0x80, 0x26, 0, 0, text("X"), 10);
    // Pads the 12-byte APDU to 16 bytes with four bytes of 4.
    apdu.resize(16, 16 - static_cast<uint8_t>(apdu.size()));  // PKCS#7 of a 12-byte APDU
    // Flag 1 marks the payload as enciphered under the link key.
    write(packet(evpCipher(EVP_sm4_cbc(), k, iv, apdu, true), 1));
    const Bytes r = drain();
    // 8 header bytes, one 16-byte cipher block, and 2 CRC bytes.
    ASSERT_EQ(r.size(), 26u);
    EXPECT_EQ(r[5], 1);
    // Two status bytes and fourteen bytes of 14 fill the single block.
    EXPECT_EQ(evpCipher(EVP_sm4_cbc(), k, iv, Bytes(r.begin() + 8, r.end() - 2), false),
              (Bytes{0x6A, 0x8B, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}));
    // A plain request still gets a plain reply.
    write(packet(withData(0x80, 0x26, 0, 0, text("X"), 10)));
    EXPECT_EQ(drain(), packet({0x6A, 0x8B}));
}

TEST_F(SerialKey, Faults) {
    start();
    // This model does not take this fault, and inject reports that by returning false.
    EXPECT_FALSE(key->inject(Fault::WrongReportId));
    const Bytes open = packet(withData(0x80, 0x26, 0, 0, text("X"), 10));
    const Bytes good = packet({0x6A, 0x8B});

    key->inject(Fault::Garbage);
    write(open);
    // Garbage puts four stray bytes ahead of an otherwise correct reply.
    EXPECT_EQ(drain(), cat({{0x00, 0x13, 0xEF, 0x02}, good}));

    key->inject(Fault::BadCrc);
    write(open);
    Bytes r = drain();
    // BadCrc changes only the last byte.
    EXPECT_EQ(Bytes(r.begin(), r.end() - 1), Bytes(good.begin(), good.end() - 1));
    EXPECT_NE(r.back(), good.back());

    key->inject(Fault::ShortReply);
    write(open);
    // ShortReply stops after 9 bytes, inside the 8-byte header plus one payload byte.
    EXPECT_EQ(drain(), Bytes(good.begin(), good.begin() + 9));

    key->inject(Fault::Busy);
    write(open);
    EXPECT_EQ(drain(), packet({0x6F, 0x00}));

    key->inject(Fault::DropReply);
    write(open);
    // DropReply swallows the first reply only, so one good packet arrives for two writes.
    write(open);
    EXPECT_EQ(drain(), good);
    // Six packets were written since start, and each was counted, including the dropped reply.
    EXPECT_EQ(key->frameCount(), 6u);
}

}  // namespace
}  // namespace hostkey
