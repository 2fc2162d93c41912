// The capture operations of the serial match-on-host and image-only classes
// against a scripted module on a pseudo-terminal: what each class offers
// (the image-only ones refuse frames and sensor parameters without a word to
// the module), the BIOS class's calibration under the caller's own context,
// captureFrame, and sensor parameters answered too briefly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FPAPI_SerialMOHFPModule.h"
#include "serial_module_support.h"

namespace {

using namespace serialmod;

// Each entry names a serial class for the trace, the module type that builds it, and whether that
// class answers frame capture of type 4 and the sensor parameters.
struct Member {
    const char* name;
    _COSAPI_COSTYPE cosType;
    bool framesAndParams;
};

const Member kMembers[] = {{"MOH", 52, true}, {"MOS", 91, false}, {"BIOS", 102, false}};

TEST(SerialCaptureFamily, EachMemberOffersItsOperationsAndRefusesTheOthersWithoutSending) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ScriptedLine line(m.cosType);
        ASSERT_NE(line.connection, nullptr);
        // Standing replies: the frame command 0x22 always returns four bytes, which is why the
        // type-4 size query reports 4, and the parameter read 0x46 returns three bytes.
        line.script->always(0x22, reply(0x00, Bytes(4, 0x42)));
        line.script->always(0x46, reply(0x00, {1, 2, 3}));
        FPAPI* fp = line.fp();
        size_t length = 0;
        _COSAPI_FPSensorParam param{7, 8, 9};
        // Image type 3 is refused by every one of the three classes, whichever kind it is.
        EXPECT_EQ(fp->getSensorImage(line.handle, &line.ctx, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
        if (m.framesAndParams) {
            ASSERT_EQ(fp->getSensorImage(line.handle, &line.ctx, 4, nullptr, &length), COSRet::OK);
            EXPECT_EQ(length, 4u);
            EXPECT_EQ(fp->setFPSensorParam(line.handle, &line.ctx, &param), COSRet::OK);
            EXPECT_EQ(fp->getFPSensorParam(line.handle, &line.ctx, &param), COSRet::OK);
            // Only three exchanges reach the module: the type-4 frame (0x22), the parameter write
            // (0x47) and the parameter read (0x46); the refused type-3 request sent nothing.
            EXPECT_EQ(line.codes(), (std::vector<uint8_t>{0x22, 0x47, 0x46}));
        } else {
            EXPECT_EQ(fp->getSensorImage(line.handle, &line.ctx, 4, nullptr, &length), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(fp->setFPSensorParam(line.handle, &line.ctx, &param), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(fp->getFPSensorParam(line.handle, &line.ctx, &param), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(param.param1, 7u);
            EXPECT_TRUE(line.sent().empty()) << "an image-only module is never asked";
        }
        // Drops the sends recorded so far, so the expectation below holds only the commands of the
        // shared operations.
        line.script->forget();
        // Types 0, 1 and 2 map in order to commands 0x43, 0x44 and 0x45 on every class.
        for (uint8_t type = 0; type <= 2; ++type) {
            EXPECT_EQ(fp->getSensorImage(line.handle, &line.ctx, type, nullptr, &length), COSRet::OK) << int(type);
        }
        EXPECT_EQ(fp->calibrateFP(line.handle, &line.ctx), COSRet::OK);
        EXPECT_EQ(fp->abortFP(line.handle, &line.ctx), COSRet::OK);
        EXPECT_EQ(line.codes(), (std::vector<uint8_t>{0x43, 0x44, 0x45, 0x40, 0xF2}));
    }
}

// A silent module shows the context of the calibration: the BIOS class
// waits as long as the caller's context says, the others their own 5000 ms.
TEST(SerialCaptureFamily, TheBiosClassCalibratesUnderTheCallersContext) {
    struct Case {
        const char* name;
        _COSAPI_COSTYPE cosType;
        long atLeastMs, belowMs;
    };
    // The lower bounds allow 50 ms of slack below the expected wait: 1000 ms from the caller's
    // context for BIOS, 5000 ms of its own for MOS; the upper bounds keep the two apart.
    const Case cases[] = {{"BIOS", 102, 1000 - 50, 3000}, {"MOS", 91, 5000 - 50, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLine line(c.cosType);
        ASSERT_NE(line.connection, nullptr);
        // A 1000 ms context is shorter than the 5000 ms the other classes use, so the measured
        // time shows whose timeout applied.
        line.ctx = callerContext(1000);
        line.script->always(0x40, silence());
        COSRet r = COSRet::OK;
        const auto took = timed([&] { r = line.fp()->calibrateFP(line.handle, &line.ctx); });
        EXPECT_NE(r, COSRet::OK);
        EXPECT_GE(took.count(), c.atLeastMs);
        EXPECT_LT(took.count(), c.belowMs);
        EXPECT_EQ(line.codes(), (std::vector<uint8_t>{0x40})) << "one plain exchange";
        EXPECT_EQ(line.ctx.timeoutMs, 1000u) << "the caller's context is never changed";
    }
}

TEST(SerialCaptureFamily, CaptureFrameAndShortSensorParameters) {
    ScriptedLine line(52);
    ASSERT_NE(line.connection, nullptr);
    auto* fp = dynamic_cast<FPAPI_SerialMOHFPModule*>(line.fp());
    ASSERT_NE(fp, nullptr);
    const Bytes frame{9, 8, 7};
    line.script->always(0x22, reply(0x00, frame));
    size_t length = 0;
    // A null length pointer is refused before anything is sent, so only three of the four calls
    // below appear in the sent record.
    EXPECT_EQ(fp->captureFrame(line.handle, &line.ctx, 3, nullptr, nullptr), COSRet::ARGUMENTBAD);
    ASSERT_EQ(fp->captureFrame(line.handle, &line.ctx, 3, nullptr, &length), COSRet::OK);
    EXPECT_EQ(length, 3u);
    Bytes out(3, 0);
    size_t shortLength = 2;
    // A 2-byte buffer is too small for the 3-byte frame; the call fails and leaves the length at 2
    // rather than writing the needed size.
    EXPECT_EQ(fp->captureFrame(line.handle, &line.ctx, 3, out.data(), &shortLength), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(shortLength, 2u);
    ASSERT_EQ(fp->captureFrame(line.handle, &line.ctx, 0x11, out.data(), &length), COSRet::OK);
    EXPECT_EQ(out, frame);
    // The requested frame type travels as the command's single payload byte, 0x03 twice and then
    // 0x11.
    EXPECT_EQ(line.sent(), (std::vector<Sent>{{0x22, {0x03}}, {0x22, {0x03}}, {0x22, {0x11}}}));

    // Two bytes where three parameters are expected: the reply is rejected and the caller's values
    // 7, 8 and 9 stay as they were.
    line.script->queue(0x46, reply(0x00, {0xA1, 0xA2}));
    _COSAPI_FPSensorParam param{7, 8, 9};
    EXPECT_EQ(fp->getFPSensorParam(line.handle, &line.ctx, &param), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(param.param1, 7u);
    EXPECT_EQ(param.param2, 8u);
    EXPECT_EQ(param.param3, 9u);
}

}  // namespace
