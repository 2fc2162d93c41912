// The module on a serial line, from the host's half of the wire: the line's
// own commands, the 32-byte index table, the chunked raw image, and the
// captures of the match-on-host modules, all driven by the same finger
// events as the USB module.
#include "FpSerialFamilies.h"
#include "FpEmuConstants.h"
#include "ModuleFixture.h"

#include <gtest/gtest.h>

namespace {

using hostside::Bytes;
using hostside::hex;
using namespace fpemu;

class SerialModule : public ModuleFixture {
protected:
    void SetUp() override { cfg.cosType = 20; }
    Bytes calibrationPattern() {
        Bytes p;
        for (int i = 0; i < 100; ++i) p.insert(p.end(), {0x55, 0xAA});
        return p;
    }
};

TEST_F(SerialModule, ShowsItselfOnTheSerialLine) {
    for (int cosType : {20, 47, 211, 214, 216, 52, 144, 156, 157}) {
        FpModuleConfig c = cfg;
        c.cosType = cosType;
        FpModule m(c);
        EXPECT_EQ(m.deviceType(), kSerialDeviceType) << cosType;
        EXPECT_EQ(m.cosType(), cosType);
    }
}

TEST_F(SerialModule, LineSpeedSerialNumberAndCalibration) {
    EXPECT_EQ(module().lineSpeedCode(), 4);
    EXPECT_EQ(status(0xA0, hex("03")), 0x00);
    EXPECT_EQ(module().lineSpeedCode(), 3);
    EXPECT_EQ(status(0xA0, hex("05")), fpemu::status::kFailed);
    EXPECT_EQ(status(0xA0), fpemu::status::kFailed);
    EXPECT_EQ(module().lineSpeedCode(), 3);

    EXPECT_EQ(status(0xA2, hex("41 42 43")), 0x00);
    const auto params = send(0xA1);
    ASSERT_EQ(params.data.size(), 38u);
    EXPECT_EQ(Bytes(params.data.begin() + 6, params.data.begin() + 10), hex("41 42 43 30"));
    EXPECT_EQ(status(0xA2, Bytes(33, 1)), fpemu::status::kFailed);

    EXPECT_EQ(status(0xA5, calibrationPattern()), 0x00);
    EXPECT_EQ(module().linkCalibrations(), 1u);
}

// On the data module the same code writes identity rows, unless the bytes
// are the calibration pattern.
TEST_F(SerialModule, CalibrationBesideTheIdentityRows) {
    cfg.cosType = 211;
    EXPECT_EQ(status(0xA5, calibrationPattern()), 0x00);
    Bytes row(64, 0);
    row[1] = 2;
    row[3] = 32;
    row[4] = 0x77;
    Bytes write = hex("00 80 00 40");
    write.insert(write.end(), row.begin(), row.end());
    EXPECT_EQ(status(0xA5, write), 0x00);
    EXPECT_EQ(module().identityRow(2)[4], 0x77);
    EXPECT_EQ(module().linkCalibrations(), 1u);
}

TEST_F(SerialModule, IndexTableOfThirtyTwoBytes) {
    cfg.templates = {{0, {1}}, {9, {2, true}}};
    const auto table = send(0x1F);
    ASSERT_EQ(table.data.size(), 32u);
    EXPECT_EQ(table.data[0], 0x01);
    EXPECT_EQ(table.data[1], 0x02);
    const auto bios = send(0x1E);
    ASSERT_EQ(bios.data.size(), 32u);
    EXPECT_EQ(bios.data[0], 0x00);
    EXPECT_EQ(bios.data[1], 0x02);
}

// The raw image waits for a finger, then comes in chunks of 3400 bytes.
TEST_F(SerialModule, ChunkedImage) {
    EXPECT_EQ(status(0x47, hex("00 00")), fpemu::status::kStateInvalid);
    EXPECT_EQ(status(0x46), 0x00);
    EXPECT_EQ(status(0x47, hex("00 00")), fpemu::status::kWaiting);
    module().presentFingers({noFinger(), good(5)});
    EXPECT_EQ(status(0x47, hex("00 00")), fpemu::status::kNoFinger);
    const auto count = send(0x47, hex("00 00"));
    ASSERT_EQ(count.status, 0x00);
    // 160 x 160 bytes: seven chunks of 3400 and one of 1800.
    ASSERT_EQ(count.data, hex("08"));
    Bytes image;
    for (uint8_t i = 0; i < 8; ++i) {
        const auto chunk = send(0x47, {0x01, i});
        ASSERT_EQ(chunk.status, 0x00);
        EXPECT_EQ(chunk.data.size(), i < 7 ? 3400u : 1800u);
        image.insert(image.end(), chunk.data.begin(), chunk.data.end());
    }
    EXPECT_EQ(image.size(), 160u * 160u);
    EXPECT_EQ(status(0x47, hex("01 08")), fpemu::status::kFailed);
    // The capture ends with the abort.
    EXPECT_EQ(status(0xF2), 0x00);
    EXPECT_EQ(status(0x47, hex("00 00")), fpemu::status::kStateInvalid);
}

TEST_F(SerialModule, TheHostMatchingModulesDeliverCaptures) {
    struct Case {
        int cosType;
        size_t bytes;
    };
    for (const Case& c : {Case{157, 120u * 25u}, Case{144, 64u * 80u}, Case{52, 160u * 160u}}) {
        SCOPED_TRACE(c.cosType);
        FpModuleConfig mc = cfg;
        mc.cosType = c.cosType;
        FpModule m(mc);
        auto run = [&m](uint8_t code, const Bytes& data = {}) {
            auto response = m.onHostData(hostside::moduleFrame(code, data));
            EXPECT_EQ(response.transfers.size(), 1u);
            auto reply = hostside::readModuleReply(response.transfers.at(0));
            return reply ? *reply : hostside::ModuleReply{0xEE, {}, false};
        };
        // No store, no matching on the module.
        for (uint8_t code : {0x31, 0x32, 0x1F, 0xF1, 0x0D}) EXPECT_EQ(run(code).status, fpemu::status::kNotSupported);
        // 0x46 and 0x47 are the sensor parameters here.
        Bytes params = hex("01 02 03");
        params.resize(16, 0);
        EXPECT_EQ(run(0x47, params).status, 0x00);
        EXPECT_EQ(run(0x46).data, hex("01 02 03"));
        EXPECT_EQ(run(0x21).status, fpemu::status::kStateInvalid);
        EXPECT_EQ(run(0x20, hex("01")).status, 0x00);
        EXPECT_EQ(run(0x21).status, fpemu::status::kWaiting);
        m.presentFingers({good(3), partial(3), badImage()});
        const auto first = run(0x21);
        ASSERT_EQ(first.status, 0x00);
        EXPECT_EQ(first.data.size(), c.bytes);
        // A frame at any time, of the last finger on the sensor.
        EXPECT_EQ(run(0x22, hex("00")).data, first.data);
        // The capture stays armed: each further press gives its image.
        const auto partialImage = run(0x21);
        ASSERT_EQ(partialImage.data.size(), c.bytes);
        EXPECT_NE(partialImage.data, first.data);
        EXPECT_EQ(partialImage.data.back(), 0xE0);  // the lower half is the empty sensor
        const auto bad = run(0x21);
        EXPECT_EQ(bad.data, Bytes(c.bytes, 0x80));
        EXPECT_EQ(run(0x21).status, fpemu::status::kWaiting);
        // Until the abort.
        EXPECT_EQ(run(0xF2).status, 0x00);
        EXPECT_EQ(run(0x21).status, fpemu::status::kStateInvalid);
    }
}

// A test's own images, at the sensor's raw size, numbered per finger.
TEST_F(SerialModule, TheHostMatchingModulesServeTheTestsImages) {
    FpModuleConfig mc = cfg;
    mc.cosType = 144;
    mc.rawImageSource = [](const FingerEvent& e, int touch, int w, int h) {
        return Bytes(size_t(w) * h, static_cast<uint8_t>(e.finger * 16 + touch));
    };
    FpModule m(mc);
    auto fetch = [&m] {
        auto response = m.onHostData(hostside::moduleFrame(0x21, {}));
        auto reply = hostside::readModuleReply(response.transfers.at(0));
        return reply ? reply->data : Bytes{};
    };
    m.onHostData(hostside::moduleFrame(0x20, hex("01")));
    m.presentFingers({good(2), good(2), good(3)});
    EXPECT_EQ(fetch(), Bytes(64u * 80u, 0x20));
    EXPECT_EQ(fetch(), Bytes(64u * 80u, 0x21));
    EXPECT_EQ(fetch(), Bytes(64u * 80u, 0x30));
}

}  // namespace
