// The capture operations of the USB WBF match-on-host and image-only
// classes, command by command against a scripted module: what each member of
// the family offers, the context every command goes with (with and without
// a caller's context), captureFrame, and sensor parameters the module
// answers too briefly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FPAPI_WBFMOH160FPModule.h"
#include "FPAPI_WBFMOH96FPModule.h"
#include "FPAPI_WBFMOHFPModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

// One class under test, chosen by the COS type given to the factory; framesAndParams tells whether
// image type 4, the sensor parameter commands and captureFrame are offered.
struct Member {
    const char* name;
    _COSAPI_COSTYPE cosType;
    bool framesAndParams;  // image type 4, sensor parameters, captureFrame
};

// The plain cores make no fingerprint object.
const Member kMembers[] = {
    {"MOH", 83, true}, {"MOH96", 106, true}, {"MOH160", 81, true}, {"MOS", 63, false}, {"MOS", 74, false},
};

// Only the members with frames and parameters; the context, captureFrame and parameter tests loop
// over these.
const Member kCaptureOnly[] = {{"MOH", 83, true}, {"MOH96", 106, true}, {"MOH160", 81, true}};

// The frame of a capture-only member, whichever class it is.
COSRet captureFrame(ScriptedConnection& c, _cosDeviceContext* ctx, uint8_t mode, uint8_t* out, size_t* length) {
    // The object is cast to each capture-only class in turn to reach its captureFrame; an object
    // that is none of them fails the test and returns UNKOWN.
    FPAPI* fp = c.fp();
    if (auto* a = dynamic_cast<FPAPI_WBFMOHFPModule*>(fp)) return a->captureFrame(c.handle, ctx, mode, out, length);
    if (auto* b = dynamic_cast<FPAPI_WBFMOH96FPModule*>(fp)) return b->captureFrame(c.handle, ctx, mode, out, length);
    if (auto* d = dynamic_cast<FPAPI_WBFMOH160FPModule*>(fp)) return d->captureFrame(c.handle, ctx, mode, out, length);
    ADD_FAILURE() << "no capture-only class";
    return COSRet::UNKOWN;
}

TEST(MOHCaptureFamily, EachMemberOffersItsOperationsAndRefusesTheOthersWithoutSending) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ScriptedConnection c(m.cosType);
        ASSERT_NE(c.ctx, nullptr);
        // Standing replies give six bytes for 0x22 and three for 0x46, so the image length and the
        // parameter read both have data to check.
        c.script->always(0x22, reply(0x00, Bytes(6, 0x42)));
        c.script->always(0x46, reply(0x00, {1, 2, 3}));
        size_t length = 0;
        // A null length is refused with ARGUMENTBAD before the type is looked at, and types 3 and
        // 5 are unsupported on every member; none of these calls reaches the module.
        EXPECT_EQ(c.fp()->getSensorImage(c.handle, nullptr, 4, nullptr, nullptr), COSRet::ARGUMENTBAD);
        EXPECT_EQ(c.fp()->getSensorImage(c.handle, nullptr, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
        EXPECT_EQ(c.fp()->getSensorImage(c.handle, nullptr, 5, nullptr, &length), COSRet::NOT_SUPPORTED);
        // Preset to 7, 8, 9 so the image-only branch can show the parameters are left untouched.
        _COSAPI_FPSensorParam param{7, 8, 9};
        if (m.framesAndParams) {
            EXPECT_TRUE(c.sent().empty());
            ASSERT_EQ(c.fp()->getSensorImage(c.handle, nullptr, 4, nullptr, &length), COSRet::OK);
            EXPECT_EQ(length, 6u);
            EXPECT_EQ(c.fp()->setFPSensorParam(c.handle, nullptr, &param), COSRet::OK);
            EXPECT_EQ(c.fp()->getFPSensorParam(c.handle, nullptr, &param), COSRet::OK);
            // The set command carries the three parameters padded with zeros to 16 bytes; image
            // type 4 goes out as 0x22 with mode byte 00.
            Bytes set{7, 8, 9};
            set.resize(16, 0);
            EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x22, {0x00}}, {0x47, set}, {0x46, {}}}));
        } else {
            EXPECT_EQ(c.fp()->getSensorImage(c.handle, nullptr, 4, nullptr, &length), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(c.fp()->setFPSensorParam(c.handle, nullptr, &param), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(c.fp()->getFPSensorParam(c.handle, nullptr, &param), COSRet::NOT_SUPPORTED);
            EXPECT_EQ(param.param1, 7u);
            EXPECT_TRUE(c.sent().empty()) << "an image-only module is never asked";
        }
        // Images 0 to 2, calibration and abort: every member.
        c.forget();
        // Image types 0, 1 and 2 go out as 0x43, 0x44 and 0x45, followed by calibration 0x40 and
        // abort 0xF2, the same on every member.
        for (uint8_t type = 0; type <= 2; ++type) {
            EXPECT_EQ(c.fp()->getSensorImage(c.handle, nullptr, type, nullptr, &length), COSRet::OK) << int(type);
        }
        EXPECT_EQ(c.fp()->calibrateFP(c.handle, nullptr), COSRet::OK);
        EXPECT_EQ(c.fp()->abortFP(c.handle, nullptr), COSRet::OK);
        EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x43, {}}, {0x44, {}}, {0x45, {}}, {0x40, {}}, {0xF2, {}}}));
    }
}

// Without a caller's context the commands that wait for the sensor still
// get their own time-out on a zeroed copy; the others go with a zeroed
// context. A caller's context is copied for the former and passed on for
// the latter.
TEST(MOHCaptureFamily, ContextsOfTheCommands) {
    // The caller's time-out differs from every fixed one, so a pass-through shows plainly in the
    // recorded transfers.
    _cosDeviceContext caller{};
    caller.timeoutFlag = 1;
    caller.timeoutMs = 777;
    struct Case {
        const char* what;
        _cosDeviceContext* ctx;
        std::pair<uint8_t, uint64_t> image, calibrate, frame, plain;
    };
    // Expected (flag, ms) for each command: images take 60000, calibration 5000 and the frame 4000
    // whatever the caller gives. Parameter reads and writes and abort take the caller's context,
    // or zeros without one.
    const Case cases[] = {
        {"no caller's context", nullptr, {1, 60000}, {1, 5000}, {1, 4000}, {0, 0}},
        {"a caller's context", &caller, {1, 60000}, {1, 5000}, {1, 4000}, {1, 777}},
    };
    for (const Member& m : kCaptureOnly) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + k.what);
            ScriptedConnection c(m.cosType);
            ASSERT_NE(c.ctx, nullptr);
            c.script->always(0x46, reply(0x00, {1, 2, 3}));
            // Drops the transfers made while connecting, so timeouts() starts at the first image
            // command.
            c.forget();
            size_t length = 0;
            _COSAPI_FPSensorParam param{1, 2, 3};
            ASSERT_EQ(c.fp()->getSensorImage(c.handle, k.ctx, 0, nullptr, &length), COSRet::OK);
            ASSERT_EQ(c.fp()->getSensorImage(c.handle, k.ctx, 4, nullptr, &length), COSRet::OK);
            ASSERT_EQ(c.fp()->calibrateFP(c.handle, k.ctx), COSRet::OK);
            ASSERT_EQ(captureFrame(c, k.ctx, 1, nullptr, &length), COSRet::OK);
            ASSERT_EQ(c.fp()->getFPSensorParam(c.handle, k.ctx, &param), COSRet::OK);
            ASSERT_EQ(c.fp()->setFPSensorParam(c.handle, k.ctx, &param), COSRet::OK);
            ASSERT_EQ(c.fp()->abortFP(c.handle, k.ctx), COSRet::OK);
            // Seven entries in call order: images 0 and 4 share the image time-out, then come
            // calibrate and frame, and get, set and abort share the plain context.
            EXPECT_EQ(c.timeouts(), (std::vector<std::pair<uint8_t, uint64_t>>{
                                        k.image, k.image, k.calibrate, k.frame, k.plain, k.plain, k.plain}));
            // The fixed time-outs go on a copy, so the caller's 1 and 777 must survive every call.
            if (k.ctx != nullptr) {
                EXPECT_EQ(caller.timeoutFlag, 1u);
                EXPECT_EQ(caller.timeoutMs, 777u) << "the caller's context is never changed";
            }
        }
    }
}

// captureFrame: 0x22 with the caller's mode byte; the image rule of the
// sensor images.
TEST(MOHCaptureFamily, CaptureFrameTakesTheModeAndHandsOutTheFrame) {
    // Five distinct bytes, so a partial or shifted copy would show.
    const Bytes frame{0x10, 0x20, 0x30, 0x40, 0x50};
    for (const Member& m : kCaptureOnly) {
        SCOPED_TRACE(m.name);
        ScriptedConnection c(m.cosType);
        ASSERT_NE(c.ctx, nullptr);
        c.script->always(0x22, reply(0x00, frame));
        c.forget();
        // A null length is refused before anything is sent.
        EXPECT_EQ(captureFrame(c, nullptr, 2, nullptr, nullptr), COSRet::ARGUMENTBAD);
        EXPECT_TRUE(c.sent().empty());

        size_t length = 0;
        // With a null buffer only the length is filled in, here 5.
        ASSERT_EQ(captureFrame(c, nullptr, 2, nullptr, &length), COSRet::OK);
        EXPECT_EQ(length, frame.size()) << "a NULL buffer learns the size";
        Bytes out(frame.size(), 0xEE);
        // Room for 4 of the 5 bytes gives BUFFER_TOO_SMALL. The length stays 4, and the 0xEE fill
        // shows nothing was copied, though the command was still sent: the sent list has three
        // 0x22 entries.
        size_t shortLength = frame.size() - 1;
        EXPECT_EQ(captureFrame(c, nullptr, 2, out.data(), &shortLength), COSRet::BUFFER_TOO_SMALL);
        EXPECT_EQ(shortLength, frame.size() - 1);
        EXPECT_EQ(out, Bytes(frame.size(), 0xEE)) << "nothing copied";
        length = out.size();
        // Mode 0x7F goes out unchanged as the one payload byte.
        ASSERT_EQ(captureFrame(c, nullptr, 0x7F, out.data(), &length), COSRet::OK);
        EXPECT_EQ(out, frame);
        EXPECT_EQ(length, frame.size());
        EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x22, {0x02}}, {0x22, {0x02}}, {0x22, {0x7F}}}));

        // The module's refusal comes back; the length stays.
        c.script->queue(0x22, reply(0x01));
        length = 99;
        EXPECT_NE(captureFrame(c, nullptr, 2, out.data(), &length), COSRet::OK);
        EXPECT_EQ(length, 99u);
    }
}

// Fewer than three reply bytes gives RECEIVE_DATA_INVALID and leaves the preset 7, 8, 9. Three or
// more fill the parameters from the first three, and a fourth byte is ignored.
TEST(MOHCaptureFamily, SensorParametersNeedThreeReplyBytes) {
    struct Case {
        Bytes data;
        COSRet result;
        _COSAPI_FPSensorParam after;
    };
    const Case cases[] = {
        {{}, COSRet::RECEIVE_DATA_INVALID, {7, 8, 9}},
        {{0xA1, 0xA2}, COSRet::RECEIVE_DATA_INVALID, {7, 8, 9}},
        {{0xA1, 0xA2, 0xA3}, COSRet::OK, {0xA1, 0xA2, 0xA3}},
        {{0xA1, 0xA2, 0xA3, 0xA4}, COSRet::OK, {0xA1, 0xA2, 0xA3}},
    };
    for (const Member& m : kCaptureOnly) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(k.data.size()) + " bytes");
            // A fresh connection for each case, so the standing 0x46 reply set below is the only
            // answer the read sees.
            ScriptedConnection c(m.cosType);
            ASSERT_NE(c.ctx, nullptr);
            c.script->always(0x46, reply(0x00, k.data));
            _COSAPI_FPSensorParam param{7, 8, 9};
            EXPECT_EQ(c.fp()->getFPSensorParam(c.handle, nullptr, &param), k.result);
            EXPECT_EQ(param.param1, k.after.param1);
            EXPECT_EQ(param.param2, k.after.param2);
            EXPECT_EQ(param.param3, k.after.param3);
        }
    }
}

}  // namespace
