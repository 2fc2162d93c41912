// The USB WBF match-on-host modules through the facade against the emulated
// module: device information without store commands, the capture
// operations, and the host algorithm's operations up to the point where a
// real finger is needed (see MOHFingers_test.cpp for those).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "moh_test_support.h"

namespace {

using namespace mohtest;

// For each COS type in the table, both press counts come from the family's constants with no
// command to the module, while capacity and first index cost exactly one 0xA1 exchange. The answer
// still carries the family's 1000 slots from 0.
TEST(MOHDeviceClasses, CountsAndCapacityAreConstantsOfTheFamily) {
    struct Case {
        int cosType;
        uint32_t mainPresses;
        uint32_t presses;
    };
    // Each case is {COS type, main press count, second press count}: COS 83 is the one whose two
    // counts differ (15 and 16), and the others report the same number twice.
    const Case cases[] = {{83, 15, 16}, {143, 20, 20}, {146, 16, 16}, {181, 12, 12}};
    for (const Case& c : cases) {
        HostModule m(c.cosType);
        _COSAPI_DevInfo info{};
        // Both press counts are asked for in one call, so the empty command log below covers the
        // two fields together.
        const uint32_t mask = COSAPI_DEVINFO_PRESSCOUNT | COSAPI_DEVINFO_PRESSCOUNT_ALT;
        ASSERT_EQ(COSAPI_GetDeviceInfo(m.handle, nullptr, mask, &info), COSRet::OK) << c.cosType;
        EXPECT_EQ(info.enrollPressCount, c.mainPresses) << c.cosType;
        EXPECT_EQ(info.enrollPressCount2, c.presses) << c.cosType;
        EXPECT_TRUE(m.codes().empty()) << "press counts are not asked of the module";
        ASSERT_EQ(COSAPI_GetDeviceInfo(m.handle, nullptr,
                                       COSAPI_DEVINFO_RECORDCAPACITY | COSAPI_DEVINFO_FIRSTRECORDINDEX, &info),
                  COSRet::OK);
        // The emulated module reports 32 slots from 0; the family's own
        // numbers stand.
        EXPECT_EQ(info.recordCapacity, 1000u);
        EXPECT_EQ(info.firstRecordIndex, 0u);
        // A single 0xA1 command answers both capacity and first index; asking for the two fields
        // together must not send it twice.
        EXPECT_EQ(m.codes(), std::vector<int>{0xA1});
    }
}

// COS 83 refuses the chip ID before sending anything, while COS 146 answers it with exactly one
// 0xFC command.
TEST(MOHDeviceClasses, ChipIdOnlyOnG3) {
    HostModule plain(83);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSAPI_GetDeviceInfo(plain.handle, nullptr, COSAPI_DEVINFO_CHIPID, &info), COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(plain.codes().empty());
    HostModule g3(146);
    EXPECT_EQ(COSAPI_GetDeviceInfo(g3.handle, nullptr, COSAPI_DEVINFO_CHIPID, &info), COSRet::OK);
    EXPECT_EQ(g3.codes(), std::vector<int>{0xFC});
}

TEST(MOHCapture, ImagesFramesAndSensorParameters) {
    HostModule m(83);
    size_t length = 0;
    // Image type 3 is refused as unsupported, and type 4 without a length pointer is an argument
    // error; neither call reaches the module.
    EXPECT_EQ(COSAPI_GetSensorImage(m.handle, nullptr, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetSensorImage(m.handle, nullptr, 4, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(m.codes().empty());

    // Type 4 is a frame (0x22 00): its size first, then a buffer one byte
    // short, then the image.
    ASSERT_EQ(COSAPI_GetSensorImage(m.handle, nullptr, 4, nullptr, &length), COSRet::OK);
    // A type 4 frame is 160 x 160 = 25600 bytes, so the size query and the later read must agree
    // on that figure.
    EXPECT_EQ(length, 160u * 160u);
    std::vector<uint8_t> image(length);
    size_t shortLength = length - 1;
    // With room for 25599 bytes the call fails with BUFFER_TOO_SMALL and leaves the caller's
    // length at 25599 rather than writing the needed size back.
    EXPECT_EQ(COSAPI_GetSensorImage(m.handle, nullptr, 4, image.data(), &shortLength), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(shortLength, length - 1);
    EXPECT_EQ(COSAPI_GetSensorImage(m.handle, nullptr, 4, image.data(), &length), COSRet::OK);
    const auto commands = m.module->commands();
    // The size query, the refused short read and the full read each send their own 0x22 00
    // command, so every call fetches the frame again.
    ASSERT_EQ(commands.size(), 3u);
    for (const auto& c : commands) {
        EXPECT_EQ(c.code, 0x22);
        EXPECT_EQ(c.payload, Bytes{0x00});
    }

    m.module->clearCommands();
    // param1 0x1FF goes out as its low byte 0xFF, so the payload is FF 02 03 padded with zeros to
    // 16 bytes, and reading back returns 0xFF, 2 and 3.
    _COSAPI_FPSensorParam param{0x1FF, 2, 3};
    ASSERT_EQ(COSAPI_SetFPSensorParam(m.handle, nullptr, &param), COSRet::OK);
    Bytes expected{0xFF, 0x02, 0x03};
    expected.resize(16, 0);
    ASSERT_EQ(m.module->commands().size(), 1u);
    EXPECT_EQ(m.module->commands()[0].payload, expected);
    _COSAPI_FPSensorParam read{};
    ASSERT_EQ(COSAPI_GetFPSensorParam(m.handle, nullptr, &read), COSRet::OK);
    EXPECT_EQ(read.param1, 0xFFu);
    EXPECT_EQ(read.param2, 2u);
    EXPECT_EQ(read.param3, 3u);
    EXPECT_EQ(COSAPI_SetFPSensorParam(m.handle, nullptr, nullptr), COSRet::ARGUMENTBAD);

    // Calibration is checked through the emulator's own counter, which goes up by one for this
    // single call.
    EXPECT_EQ(COSAPI_CalibrateFP(m.handle, nullptr), COSRet::OK);
    EXPECT_EQ(m.module->calibrations(), 1u);
}

// Polling enrolment or verification when neither was started returns DEV_STATE_INVALID but still
// sends 0xF2 to stop the capture. The log is cleared in between, so the second check sees only the
// verify poll's own 0xF2.
TEST(MOHG3, PollWithoutOperationAbortsTheCapture) {
    ScratchHostFiles files;
    HostModule m(143);
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    EXPECT_EQ(COSAPI_GetEnrollFPState(m.handle, nullptr, &record), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(m.codes(), std::vector<int>{0xF2});
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    m.module->clearCommands();
    EXPECT_EQ(m.pollVerify(1, &results, &count), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(m.codes(), std::vector<int>{0xF2});
    HostModule::release(results);
}

TEST(MOHG3, EnrolmentWaitsForAFingerAndAbortEndsIt) {
    ScratchHostFiles files;
    HostModule m(143);
    // Starting the enrolment of slot 3 sends one 0x20 command whose payload is the single byte
    // 0x01, not the slot number.
    ASSERT_EQ(m.startEnrol(3), COSRet::OK);
    ASSERT_EQ(m.module->commands().size(), 1u);
    EXPECT_EQ(m.module->commands()[0].code, 0x20);
    EXPECT_EQ(m.module->commands()[0].payload, Bytes{0x01});
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    // With no finger presented, each poll sends one 0x21 and reports DEV_WAITING: three polls give
    // three 0x21 commands and leave the capture armed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(COSAPI_GetEnrollFPState(m.handle, nullptr, &record), COSRet::DEV_WAITING);
    EXPECT_EQ(m.count(0x21), 3u);
    EXPECT_EQ(m.count(0xF2), 0u) << "waiting leaves the enrolment running";
    EXPECT_TRUE(m.module->hostCaptureArmed());

    // The abort disarms the host capture and drops the enrolment, so a later state poll finds
    // nothing running.
    EXPECT_EQ(COSAPI_AbortFP(m.handle, nullptr), COSRet::OK);
    EXPECT_FALSE(m.module->hostCaptureArmed());
    // The enrolment is gone with the abort.
    EXPECT_EQ(COSAPI_GetEnrollFPState(m.handle, nullptr, &record), COSRet::DEV_STATE_INVALID);
    // No enrolment completed: no decision data written.
    EXPECT_FALSE(std::filesystem::exists(files.decisionData("RU528")));
}

// Enrolment takes only index records: a data record target is refused before any command is sent,
// and the record is released with COSAPI_FreeFPRecord afterwards.
TEST(MOHG3, EnrolmentRefusesADataRecordTarget) {
    ScratchHostFiles files;
    HostModule m(143);
    _COSAPI_EnrollFPMessage msg;
    COSAPI_InitEnrollFPMessage(&msg);
    uint8_t id[4] = {1, 2, 3, 4};
    ASSERT_EQ(COSAPI_InitFPRecord_Data(&msg.record, id, sizeof(id)), COSRet::OK);
    EXPECT_EQ(COSAPI_EnrollFP(m.handle, nullptr, &msg), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(m.codes().empty());
    COSAPI_FreeFPRecord(&msg.record);
}

TEST(MOHG3, DecisionDataOfTheWrongSizeIsSetAside) {
    // Decision data must be exactly 64 bytes; 63 and 65 test one byte short and one byte over.
    // Each pass makes its own ScratchHostFiles, so the set-aside file of the first pass cannot
    // satisfy the checks of the second.
    for (size_t size : {size_t{63}, size_t{65}}) {
        ScratchHostFiles files;
        const std::string path = files.decisionData("RU528");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        {
            std::ofstream out(path, std::ios::binary);
            // The 0x5A filler only has to give the file its size; the set-aside copy is checked by
            // size alone.
            out << std::string(size, '\x5A');
        }
        HostModule m(143);
        // Opening the algorithm moves the misfit file to dec_data.bin.bad beside it, unchanged in
        // size, and the enrolment still starts.
        EXPECT_EQ(m.startEnrol(0), COSRet::OK) << size;
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::string aside = std::filesystem::path(path).parent_path().string() + "/dec_data.bin.bad";
        ASSERT_TRUE(std::filesystem::exists(aside));
        EXPECT_EQ(std::filesystem::file_size(aside), size);
        EXPECT_EQ(COSAPI_AbortFP(m.handle, nullptr), COSRet::OK);
        // The next opening starts from the defaults again without a file.
        EXPECT_EQ(m.startEnrol(0), COSRet::OK);
        EXPECT_EQ(COSAPI_AbortFP(m.handle, nullptr), COSRet::OK);
    }
}

// Only one object can hold the host algorithm at a time, even across COS types 143 and 146 under
// different names. The refused object sends no commands, and after A's abort the hold passes to B,
// which then shuts A out.
TEST(MOHG3, ASecondObjectCannotOpenTheAlgorithm) {
    ScratchHostFiles files;
    HostModule a(143, {}, "mohA");
    HostModule b(146, {}, "mohB");
    ASSERT_EQ(a.startEnrol(0), COSRet::OK);
    EXPECT_EQ(b.startEnrol(0), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(b.startVerifyRange(0, 1), COSRet::DEV_STATE_INVALID);
    EXPECT_TRUE(b.codes().empty());
    // B's refusals leave A's enrolment as it was.
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    EXPECT_EQ(COSAPI_GetEnrollFPState(a.handle, nullptr, &record), COSRet::DEV_WAITING);
    EXPECT_EQ(COSAPI_AbortFP(a.handle, nullptr), COSRet::OK);
    EXPECT_EQ(b.startEnrol(0), COSRet::OK);
    EXPECT_EQ(a.startEnrol(0), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(COSAPI_AbortFP(b.handle, nullptr), COSRet::OK);
}

TEST(MOHG3, AShortImageReplyIsRefused) {
    ScratchHostFiles files;
    fpemu::FpModuleConfig cfg;
    // The image source always returns one byte fewer than width times height, so every capture
    // reply falls short of the expected image size.
    cfg.rawImageSource = [](const fpemu::FingerEvent&, int, int w, int h) {
        return std::vector<uint8_t>(size_t(w) * h - 1, 0x80);
    };
    HostModule m(143, cfg);
    m.module->presentFingers({fpemu::good(1)});
    ASSERT_EQ(m.startEnrol(0), COSRet::OK);
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    // The short image makes the first enrolment poll fail with RECEIVE_DATA_INVALID.
    EXPECT_EQ(COSAPI_GetEnrollFPState(m.handle, nullptr, &record), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(m.codes().back(), 0xF2) << "a failed poll ends the enrolment";
}

TEST(MOHG3, VerificationArgumentsAndEmptyCandidates) {
    ScratchHostFiles files;
    HostModule m(143);
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    // Mode 3 is neither range nor list and is refused, as is a list that claims one record but has
    // a null record pointer.
    v.mode = 3;
    EXPECT_EQ(COSAPI_VerifyFP(m.handle, nullptr, &v), COSRet::ARGUMENTBAD);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = nullptr;
    v.list.count = 1;
    EXPECT_EQ(COSAPI_VerifyFP(m.handle, nullptr, &v), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(m.codes().empty());
    // No candidates: accepted, and the first poll finds nothing to do.
    ASSERT_EQ(m.startVerifyRange(0, 0), COSRet::OK);
    std::vector<_COSAPI_VerifyFPResult> results;
    size_t count = 0;
    EXPECT_EQ(m.pollVerify(1, &results, &count), COSRet::DEV_STATE_INVALID);
    // Null result and count pointers are refused with ARGUMENTBAD.
    EXPECT_EQ(COSAPI_GetVerifyFPState(m.handle, nullptr, nullptr, nullptr), COSRet::ARGUMENTBAD);
    HostModule::release(results);
}

// Candidates name record files: a range or list reaching past the last slot
// the storage names is refused before anything is sized from it or sent.
TEST(MOHG3, CandidatesBeyondTheStoragesSlotsAreRefused) {
    ScratchHostFiles files;
    HostModule m(143);
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    const struct {
        size_t start;
        size_t count;
    } ranges[] = {{0, SIZE_MAX}, {0, 100000001}, {99999999, 2}, {100000000, 1}, {SIZE_MAX, 1}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.start);
        SCOPED_TRACE(range.count);
        COSAPI_InitFPRecord_Index(&v.range.start, range.start);
        v.range.count = range.count;
        EXPECT_EQ(COSAPI_VerifyFP(m.handle, nullptr, &v), COSRet::ARGUMENTBAD);
    }
    _COSAPI_FPRecord list[1];
    COSAPI_InitFPRecord_Index(&list[0], 0);
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    v.list.count = SIZE_MAX;
    EXPECT_EQ(COSAPI_VerifyFP(m.handle, nullptr, &v), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(m.codes().empty());
    // The last slot alone is a range.
    ASSERT_EQ(m.startVerifyRange(99999999, 1), COSRet::OK);
}

// With no templates on the host the list count is overwritten from its preset 5 to 0. Deleting an
// absent index 7 and deleting an empty null list both succeed, and neither sends a command to the
// module.
TEST(MOHG3, DeleteAndListWithoutRecords) {
    ScratchHostFiles files;
    HostModule m(143);
    size_t count = 5;
    EXPECT_EQ(COSAPI_GetFPList(m.handle, nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 0u);
    _COSAPI_FPRecord r;
    COSAPI_InitFPRecord_Index(&r, 7);
    EXPECT_EQ(COSAPI_DeleteFP(m.handle, nullptr, &r, 1), COSRet::OK);
    EXPECT_EQ(COSAPI_DeleteFP(m.handle, nullptr, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(m.codes().empty());
}

// A list with a record that names no template file is refused whole: the
// templates before it stay on the host.
TEST(MOHG3, DeletionChecksTheWholeListFirst) {
    ScratchHostFiles files;
    HostModule m(143);
    std::filesystem::create_directories(files.templates());
    const std::string kept = files.templates() + "00000003";
    // Index 3 is stored as the eight-digit file name 00000003 in the templates directory.
    std::ofstream(kept) << "template";
    _COSAPI_FPRecord list[2];
    COSAPI_InitFPRecord_Index(&list[0], 3);
    COSAPI_InitFPRecord(&list[1]);
    const uint8_t bytes[] = {0, 3};
    ASSERT_EQ(COSAPI_InitFPRecord_Data(&list[1], bytes, sizeof bytes), COSRet::OK);
    // The data record {0, 3} names no template file, so the whole two-record list is refused and
    // index 3's file stays on the host.
    EXPECT_EQ(COSAPI_DeleteFP(m.handle, nullptr, list, 2), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(std::filesystem::exists(kept));
    COSAPI_FreeFPRecord(&list[1]);
    // After list[1] is freed, a count of 1 passes only list[0], and its template file is removed.
    EXPECT_EQ(COSAPI_DeleteFP(m.handle, nullptr, list, 1), COSRet::OK);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(m.codes().empty());
}

}  // namespace
