// The switch to the loader, the loader's block protocol, the erase and the
// boot-loader download.
#include "FpEmuConstants.h"
#include "ModuleFixture.h"

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

// Copies the constant guard words into Bytes for moduleFrame with code 0xFD; which form a module
// accepts depends on its version text.
Bytes guardV1() { return Bytes(kToLoaderGuardV1.begin(), kToLoaderGuardV1.end()); }
Bytes guardV2() { return Bytes(kToLoaderGuardV2.begin(), kToLoaderGuardV2.end()); }

// A block command: 00 32 01 00, Lc 10 02, the 4096 bytes and their sum.
Bytes blockApdu(const Bytes& image, size_t offset, int sumAdjust = 0) {
    // Starts from 0xFF so a short tail reads as erased flash: a 10000-byte image at offset 8192
    // copies 1808 bytes and leaves 2288 bytes at 0xFF.
    Bytes block(4096, 0xFF);
    // The end is clamped to the image size; offset itself must not exceed the image size.
    std::copy(image.begin() + static_cast<long>(offset),
              image.begin() + static_cast<long>(std::min(image.size(), offset + 4096)), block.begin());
    // A 16-bit wrapping sum over all 4096 bytes, padding included.
    uint16_t sum = 0;
    for (uint8_t b : block)
        sum = static_cast<uint16_t>(sum + b);
    // A nonzero sumAdjust corrupts the checksum, e.g. +1 makes the loader answer kBadData.
    sum = static_cast<uint16_t>(sum + sumAdjust);
    // The length 0x1002 is 4098, the 4096 data bytes plus the two sum bytes.
    Bytes apdu = hex("00 32 01 00 10 02");
    apdu.insert(apdu.end(), block.begin(), block.end());
    // The sum goes high byte first.
    apdu.push_back(static_cast<uint8_t>(sum >> 8));
    apdu.push_back(static_cast<uint8_t>(sum));
    return apdu;
}

// A boot-loader write: code 0x21, the address in four little-endian bytes, 0x01, the data length
// in two little-endian bytes, two zero bytes, then the data. For 1808 bytes (0x0710) the length
// bytes are 10 07.
Bytes writePacket(uint32_t address, const Bytes& data) {
    Bytes p = {0x21,
               static_cast<uint8_t>(address),
               static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 24),
               0x01,
               static_cast<uint8_t>(data.size()),
               static_cast<uint8_t>(data.size() >> 8),
               0x00,
               0x00};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

class FpModuleLoaderTest : public ModuleFixture {
protected:
    // Sets toLoaderForms before module() runs, so the setting reaches the module only if no
    // earlier call has built it.
    void toLoader() {
        cfg.toLoaderForms = ToLoaderForms::Both;
        last = module().onHostData(hostside::moduleFrame(0xFD, guardV1()));
        ASSERT_EQ(module().mode(), ModuleMode::Loader);
    }
    // The erase: code 0xFE with the exact guard block, which also moves the module into its boot
    // loader.
    void toBootLoader() {
        last = module().onHostData(
            hostside::moduleFrame(0xFE, Bytes(kClearGuardBlock.begin(), kClearGuardBlock.end())));
        ASSERT_EQ(module().mode(), ModuleMode::BootLoader);
    }
    // Boot-loader packets go to onHostData unframed; a result of zero or several transfers returns
    // empty Bytes so the comparison fails.
    Bytes boot(const Bytes& packet) {
        last = module().onHostData(packet);
        return last.transfers.size() == 1 ? last.transfers[0] : Bytes{};
    }
};

// Each version is tried with both guard forms, e.g. V3.1.68_01 takes form 2 and refuses form 1.
// Each try uses a fresh FpModule because an accepted switch changes its mode. The 250 ms delay
// checks that the configured value reaches the reenumerate request.
TEST_F(FpModuleLoaderTest, SwitchTakesTheGuardWordItsVersionCallsFor) {
    struct Case {
        const char* version;
        bool v1;
        bool v2;
    };
    const Case cases[] = {
        {"V3.1.67_01|", true, false},
        {"V3.1.68_01|", false, true},
        {"V3.0.70_00|", false, true},
        {"V3.2.70_00|", true, false},
        {"V2.1.99_00|", true, false},
        {"garbage", true, false},
    };
    for (const auto& c : cases) {
        for (bool second : {false, true}) {
            FpModuleConfig config = fixedConfig();
            config.versionText = c.version;
            config.reenumerateDelayMs = 250;
            FpModule m(config);
            auto r = m.onHostData(hostside::moduleFrame(0xFD, second ? guardV2() : guardV1()));
            bool accepted = second ? c.v2 : c.v1;
            SCOPED_TRACE(std::string(c.version) + (second ? " form 2" : " form 1"));
            if (accepted) {
                EXPECT_TRUE(r.transfers.empty());  // restarts without answering
                ASSERT_TRUE(r.reenumerate);
                EXPECT_EQ(r.reenumerate->mode, ModuleMode::Loader);
                EXPECT_EQ(r.reenumerate->delayMs, 250);
                EXPECT_EQ(m.cosType(), 185);
                EXPECT_EQ(m.usbVendorId(), 0x7c1e);
            } else {
                // A refusal gives one kFailed reply, no re-enumeration, and leaves the module in
                // Normal mode.
                ASSERT_EQ(r.transfers.size(), 1u);
                EXPECT_EQ(hostside::readModuleReply(r.transfers[0])->status, status::kFailed);
                EXPECT_FALSE(r.reenumerate);
                EXPECT_EQ(m.mode(), ModuleMode::Normal);
            }
        }
    }
}

// Each row pairs a firmware cos type with its USB ids and interrupt endpoint, and with the cos
// type shown after the switch, e.g. 198 becomes 200.
TEST_F(FpModuleLoaderTest, LoaderCosTypesFollowTheFamily) {
    struct Case {
        int cos;
        int loaderCos;
        uint16_t vid, pid;
        bool interrupt;
    };
    const Case cases[] = {
        {194, 185, 0x7c1e, 0x1055, false},
        {198, 200, 0x7c1e, 0x8050, false},
        {202, 204, 0x33a7, 0x2636, false},
        {225, 185, 0x7c1e, 0x1056, true},
    };
    for (const auto& c : cases) {
        FpModuleConfig config = fixedConfig();
        config.cosType = c.cos;
        // Set so that the form-1 guard switches each family in the table.
        config.toLoaderForms = ToLoaderForms::Both;
        FpModule m(config);
        EXPECT_EQ(m.cosType(), c.cos);
        EXPECT_EQ(m.usbVendorId(), c.vid);
        EXPECT_EQ(m.usbProductId(), c.pid);
        EXPECT_EQ(m.hasInterruptEndpoint(), c.interrupt);
        m.onHostData(hostside::moduleFrame(0xFD, guardV1()));
        EXPECT_EQ(m.cosType(), c.loaderCos);
    }
}

TEST_F(FpModuleLoaderTest, UpdateWritesCheckedBlocksAndRestartsWithTheNewVersion) {
    toLoader();
    // The loader answers module commands with "wrong state".
    EXPECT_EQ(status(0xA1), status::kStateInvalid);

    struct Step {
        const char* what;
        Bytes apdu;
        uint16_t sw;
    };
    Bytes image = hostside::firmwareImage(10000, "V3.1.70_02|");
    // Sent before begin (P1 00), each step gives its own status. A bad P1 is reported as kBadP1P2
    // even in this state.
    const Step refusedBeforeBegin[] = {
        {"block before begin", blockApdu(image, 0), sw::kStateInvalid},
        {"end before begin", hex("00 32 02 00 00 00"), sw::kStateInvalid},
        {"finish before end", hex("00 33 00 00 00 00"), sw::kStateInvalid},
        {"bad P1", hex("00 32 07 00 00 00"), sw::kBadP1P2},
        {"unknown INS", hex("00 44 00 00"), sw::kUnknownIns},
        {"unknown CLA", hex("80 32 00 00 00 00"), sw::kUnknownCla},
        {"not an APDU", hex("00 32 00"), sw::kWrongLength},
    };
    for (const auto& s : refusedBeforeBegin)
        EXPECT_EQ(apdu(s.apdu).sw, s.sw) << s.what;

    // P1 00 begins the update.
    EXPECT_EQ(apdu(hex("00 32 00 00 00 00")).sw, sw::kOk);
    EXPECT_EQ(apdu(blockApdu(image, 0)).sw, sw::kOk);
    EXPECT_EQ(apdu(blockApdu(image, 4096, 1)).sw, sw::kBadData);  // a wrong sum is refused...
    EXPECT_EQ(apdu(blockApdu(image, 4096)).sw, sw::kOk);           // ...and the block sent again
    // Lc 4 with four data bytes; a block must carry 4096 bytes plus its sum.
    Bytes shortBlock = hex("00 32 01 00 00 04 01 02 03 04");
    EXPECT_EQ(apdu(shortBlock).sw, sw::kWrongLength);
    EXPECT_EQ(apdu(blockApdu(image, 8192)).sw, sw::kOk);  // the tail, padded with 0xFF
    // P1 02 ends the block stream; further blocks are refused.
    EXPECT_EQ(apdu(hex("00 32 02 00 00 00")).sw, sw::kOk);
    EXPECT_EQ(apdu(blockApdu(image, 0)).sw, sw::kStateInvalid);  // no block after the end

    // INS 33 installs the written image and asks for re-enumeration into Normal mode.
    auto finish = apdu(hex("00 33 00 00 00 00"));
    EXPECT_EQ(finish.sw, sw::kOk);
    ASSERT_TRUE(last.reenumerate);
    EXPECT_EQ(last.reenumerate->mode, ModuleMode::Normal);
    EXPECT_EQ(module().mode(), ModuleMode::Normal);
    EXPECT_EQ(module().versionText(), "V3.1.70_02|");
    Bytes written = module().firmwareImage();
    // Three accepted blocks give 12288 bytes, of which bytes 10000 onward are the 0xFF padding
    // from blockApdu.
    ASSERT_EQ(written.size(), 3u * 4096u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + 10000, written.end(), [](uint8_t b) { return b == 0xFF; }));
    // Back in firmware, 0xA9 answers with the version text taken from the image.
    EXPECT_EQ(send(0xA9).data, hex("56 33 2E 31 2E 37 30 5F 30 32 7C"));
}

// A 4096-byte zero image passes the block protocol but fails at finish with kBadData, and the
// module stays in its loader.
TEST_F(FpModuleLoaderTest, FinishRefusesAnImageWithoutTheFirmwareMagic) {
    toLoader();
    Bytes image(4096, 0x00);
    EXPECT_EQ(apdu(hex("00 32 00 00 00 00")).sw, sw::kOk);
    EXPECT_EQ(apdu(blockApdu(image, 0)).sw, sw::kOk);
    EXPECT_EQ(apdu(hex("00 32 02 00 00 00")).sw, sw::kOk);
    EXPECT_EQ(apdu(hex("00 33 00 00 00 00")).sw, sw::kBadData);
    EXPECT_FALSE(last.reenumerate);
    EXPECT_EQ(module().mode(), ModuleMode::Loader);
}

// The image carries empty version text, so after finish the module reports cfg.versionAfterUpdate,
// not the older versionText.
TEST_F(FpModuleLoaderTest, ImageWithoutVersionTextKeepsTheConfiguredOne) {
    cfg.versionAfterUpdate = "V3.1.69_01|";
    cfg.versionText = "V3.1.60_01|";
    toLoader();
    Bytes image = hostside::firmwareImage(4096, "");
    apdu(hex("00 32 00 00 00 00"));
    apdu(blockApdu(image, 0));
    apdu(hex("00 32 02 00 00 00"));
    EXPECT_EQ(apdu(hex("00 33 00 00 00 00")).sw, sw::kOk);
    EXPECT_EQ(module().versionText(), "V3.1.69_01|");
}

// INS 30 returns the 16-byte serial and INS 31 returns cfg.loaderVersionBytes. INS 4F moves the
// module to its boot loader with the boot-loader cos type, USB ids 1c7a:1000 and empty version
// text.
TEST_F(FpModuleLoaderTest, LoaderQueriesAndClear) {
    cfg.loaderVersionBytes = {0x02, 0x01, 0x00, 0x07};
    toLoader();
    auto serial = apdu(hex("00 30 00 00 00 00"));
    EXPECT_EQ(serial.sw, sw::kOk);
    EXPECT_EQ(serial.data, Bytes({'V', 'T', '2', '0', '9', 'E', 'M', 'U', '0', '0', '0', '0', '0', '0', '0', '0'}));
    auto version = apdu(hex("00 31 00 00 00 00"));
    EXPECT_EQ(version.sw, sw::kOk);
    EXPECT_EQ(version.data, hex("02 01 00 07"));

    EXPECT_EQ(apdu(hex("00 4F 00 00")).sw, sw::kOk);
    ASSERT_TRUE(last.reenumerate);
    EXPECT_EQ(last.reenumerate->mode, ModuleMode::BootLoader);
    EXPECT_EQ(module().cosType(), kBootLoaderCosType);
    EXPECT_EQ(module().usbVendorId(), 0x1c7a);
    EXPECT_EQ(module().usbProductId(), 0x1000);
    EXPECT_EQ(module().versionText(), "");
}

// In Normal mode any loader APDU gets kStateInvalid.
TEST_F(FpModuleLoaderTest, FirmwareTakesNoLoaderCommand) {
    EXPECT_EQ(apdu(hex("00 32 00 00 00 00")).sw, sw::kStateInvalid);
    EXPECT_EQ(module().mode(), ModuleMode::Normal);
}

// Flipping the low bit of byte 127 of the guard block is enough for the erase to fail, and the
// mode stays Normal.
TEST_F(FpModuleLoaderTest, EraseNeedsItsGuardBlock) {
    Bytes wrong(kClearGuardBlock.begin(), kClearGuardBlock.end());
    wrong[127] ^= 1;
    EXPECT_EQ(status(0xFE, wrong), status::kFailed);
    EXPECT_EQ(module().mode(), ModuleMode::Normal);
    toBootLoader();
    ASSERT_EQ(last.transfers.size(), 1u);
    EXPECT_EQ(last.transfers[0], hostside::moduleFrame(0x00));  // answers before it restarts
    ASSERT_TRUE(last.reenumerate);
    EXPECT_EQ(last.reenumerate->mode, ModuleMode::BootLoader);
}

// Open (0x10), declare the region, three writes whose addresses rise by 0x1000 per 4096 bytes,
// then close (12 01).
TEST_F(FpModuleLoaderTest, BootLoaderDownload) {
    toBootLoader();
    Bytes image = hostside::firmwareImage(10000, "V3.1.71_00|");
    const Bytes ok = hex("00 00");
    EXPECT_EQ(boot(hex("10")), ok);
    EXPECT_EQ(boot(hex("22 00 00 00 80 00 00 10 00 00 00 00")), ok);
    EXPECT_EQ(boot(writePacket(0x80000000, Bytes(image.begin(), image.begin() + 4096))), ok);
    EXPECT_EQ(boot(writePacket(0x80001000, Bytes(image.begin() + 4096, image.begin() + 8192))), ok);
    Bytes tail = writePacket(0x80002000, Bytes(image.begin() + 8192, image.end()));
    EXPECT_EQ(tail[6], 0x10);  // 1808 bytes, little-endian
    EXPECT_EQ(tail[7], 0x07);
    EXPECT_EQ(boot(tail), ok);
    EXPECT_EQ(boot(hex("12 01")), ok);
    ASSERT_TRUE(last.reenumerate);
    EXPECT_EQ(last.reenumerate->mode, ModuleMode::Normal);
    // Unlike the loader path, the stored image is exactly the bytes written, with no padding.
    EXPECT_EQ(module().firmwareImage(), image);
    EXPECT_EQ(module().versionText(), "V3.1.71_00|");
}

// The steps run in order on one module, and only accepted steps advance its state, so each refusal
// leaves the next step meaningful.
TEST_F(FpModuleLoaderTest, BootLoaderRefusals) {
    toBootLoader();
    const Bytes failed = hex("00 01");
    struct Step {
        const char* what;
        Bytes packet;
        Bytes reply;
    };
    // A length field of 5 with two data bytes is refused, as are 4097 bytes; an empty write is
    // accepted.
    const Step steps[] = {
        {"region before open", hex("22 00 00 00 80 00 00 10 00 00 00 00"), failed},
        {"write before open", writePacket(0x80000000, Bytes(16, 1)), failed},
        {"open", hex("10"), hex("00 00")},
        {"region at another address", hex("22 00 00 00 81 00 00 10 00 00 00 00"), failed},
        {"write before the region", writePacket(0x80000000, Bytes(16, 1)), failed},
        {"region", hex("22 00 00 00 80 00 00 10 00 00 00 00"), hex("00 00")},
        {"write out of order", writePacket(0x80001000, Bytes(16, 1)), failed},
        {"length field disagrees", hex("21 00 00 00 80 01 05 00 00 00 01 02"), failed},
        {"too long", writePacket(0x80000000, Bytes(4097, 1)), failed},
        {"unknown packet", hex("56 54 52 4E"), failed},
        {"empty write", writePacket(0x80000000, {}), hex("00 00")},
        {"close", hex("12 01"), hex("00 00")},
    };
    for (const auto& s : steps)
        EXPECT_EQ(boot(s.packet), s.reply) << s.what;
    // An empty image has no firmware magic: the module stays in its boot loader.
    EXPECT_FALSE(last.reenumerate);
    EXPECT_EQ(module().mode(), ModuleMode::BootLoader);
}

}  // namespace
