// The resumable loader (COS type 34): the record update that continues after
// the records the loader holds, the text download and the line speed over
// text lines, against an emulated loader that speaks both on one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COSAPI.h"
#include "DevAPIArgs.h"
#include "serial_loader_support.h"

namespace {

using loaderline::Bytes;
using loaderline::hex;
using loaderline::Line;
using loaderline::Progress;
using serialemu::LoaderKind;
using serialemu::SerialLoader;

// A record: 6 header bytes, L (high byte first), the command byte and L - 1
// data bytes, 2 trailer bytes.
Bytes record(uint8_t command, const Bytes& data) {
    // L counts the command byte, so it is one more than the data length. A record is 11 + data
    // bytes: 0102 gives L = 3 and 13 bytes.
    const size_t l = data.size() + 1;
    Bytes r{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l), command};
    r.insert(r.end(), data.begin(), data.end());
    r.insert(r.end(), {0xCC, 0xDD});
    return r;
}

// What the loader stores of a record: its command byte and data.
Bytes written(uint8_t command, const Bytes& data) {
    Bytes w{command};
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// `loader` is declared before `line`, so it is built first and `loaderLine` can wire the line to
// it. The 2000 ms default is shortened where a cut line must time out quickly.
struct Resumable {
    explicit Resumable(uint64_t timeoutMs = 2000) : line(serialemu::loaderLine(loader, true), timeoutMs) {}
    std::shared_ptr<SerialLoader> loader = std::make_shared<SerialLoader>(LoaderKind::Resumable);
    Line line;
};

TEST(SerialN471Loader, UpdateSkipsTheRecordsTheLoaderHolds) {
    const std::vector<std::pair<uint8_t, Bytes>> contents = {{0x31, hex("0102")}, {0x32, hex("03040506")},
                                                             {0x33, hex("0708")}};
    Bytes image;
    std::vector<size_t> offsets;
    for (const auto& [cmd, data] : contents) {
        offsets.push_back(image.size());
        const Bytes r = record(cmd, data);
        image.insert(image.end(), r.begin(), r.end());
    }
    // Offsets 0, 13 and 28 of 41 bytes.
    const std::vector<size_t> allReported = {0, 31, 68, 100};
    // `held` is how many records the loader claims to have already. `sent` is what it must still
    // receive. Holding 3, or 7 (more than the image has), leaves nothing to send.
    struct Case {
        size_t held;
        std::vector<Bytes> sent;
    } cases[] = {
        {0, {written(0x31, hex("0102")), written(0x32, hex("03040506")), written(0x33, hex("0708"))}},
        {2, {written(0x33, hex("0708"))}},
        {3, {}},
        {7, {}},
    };
    for (const Case& c : cases) {
        Resumable r;
        ASSERT_EQ(r.line.connect(34), COSRet::OK);
        r.loader->setRecordsHeld(c.held);
        Progress p;
        ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear, &p),
                  COSRet::OK)
            << c.held;
        EXPECT_EQ(r.loader->records(), c.sent) << c.held;
        // A report comes for every record, skipped or sent, so all four cases give the same
        // progress.
        EXPECT_EQ(p.values, allReported) << c.held;
    }
}

TEST(SerialN471Loader, AnInterruptedUpdateResumesWhereItStopped) {
    Bytes image;
    std::vector<Bytes> expected;
    for (uint8_t i = 0; i < 6; ++i) {
        const Bytes data(20 + i, static_cast<uint8_t>(0x40 + i));
        const Bytes r = record(static_cast<uint8_t>(0x50 + i), data);
        image.insert(image.end(), r.begin(), r.end());
        expected.push_back(written(static_cast<uint8_t>(0x50 + i), data));
    }
    // 300 ms keeps the dropped line from stalling the test.
    Resumable r(300);
    ASSERT_EQ(r.line.connect(34), COSRet::OK);
    // The line drops after the fourth record.
    r.loader->cutAfter(4);
    Progress first;
    EXPECT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear,
                                        &first),
              COSRet::DEV_TIMEOUT);
    // One report before each of five records. The fifth never gets its reply, so 100 is never
    // reached.
    EXPECT_EQ(first.values.size(), 5u);
    EXPECT_NE(first.values.back(), 100u);
    ASSERT_EQ(r.loader->records().size(), 4u);

    // The same image is sent again with the cut removed. The stored list must come out as the six
    // records, each exactly once, so the four already stored are not written again.
    r.loader->cutAfter(std::nullopt);
    Progress second;
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(), Progress::hear,
                                        &second),
              COSRet::OK);
    EXPECT_EQ(r.loader->records(), expected);
    EXPECT_EQ(second.values.size(), 7u);  // six offsets, then 100
    EXPECT_EQ(second.values.back(), 100u);
}

TEST(SerialN471Loader, DamagedRecordImagesAreRefusedBeforeAnythingIsSent) {
    const Bytes good = record(0x31, hex("0102030405"));
    Bytes zeroL = record(0x31, {});
    zeroL[7] = 0;  // L = 0: no command byte
    struct Case {
        const char* what;
        Bytes image;
    } cases[] = {
        {"record cut short", Bytes(good.begin(), good.end() - 1)},
        {"header cut short", Bytes(good.begin(), good.begin() + 7)},
        {"length field 0", zeroL},
        {"good record, then a stray byte", [&] {
             Bytes b = good;
             b.push_back(0x00);
             return b;
         }()},
    };
    Resumable r;
    ASSERT_EQ(r.line.connect(34), COSRet::OK);
    for (const Case& c : cases) {
        Progress p;
        EXPECT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, c.image.data(), c.image.size(),
                                            Progress::hear, &p),
                  COSRet::DATA_LEN_ERROR)
            << c.what;
        // A refused image reports no progress, not even 0. The whole image is checked before the
        // first report.
        EXPECT_TRUE(p.values.empty()) << c.what;
    }
    // The slot itself refuses a last argument of 2 with ARGUMENTBAD.
    EXPECT_EQ(r.line.dev()->updateCOS(r.line.handle->devHandle, &r.line.ctx, good.data(), good.size(),
                                      COSAPI_ProgressCallback{nullptr}, nullptr, 2),
              COSRet::ARGUMENTBAD);
    // Across all the refusals, neither the loader nor the raw line saw anything.
    EXPECT_EQ(r.loader->commandCount(), 0u);
    EXPECT_TRUE(r.line.device.received().empty());

    // A record with L = 5 goes out as its command byte and 4 data bytes.
    const Bytes five = record(0x7A, hex("01020304"));
    // 15 = 6 + 2 + 1 + 4 + 2.
    ASSERT_EQ(five.size(), 15u);
    ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, five.data(), five.size(), nullptr, nullptr),
              COSRet::OK);
    EXPECT_EQ(r.loader->records(), (std::vector<Bytes>{hex("7A01020304")}));
}


TEST(SerialN471Loader, TextDownloadParsesItsLinesStrictly) {
    // A U and 102400 digits: too long for one line, so the whole file is refused, good first line
    // included.
    const std::string longLine = "U" + std::string(102400, 'A') + "\n";
    // `progress` holds offset * 100 / size at the start of each U line and of a closing line, then
    // 100. In "U1234\nU\nX" (9 bytes) the lines start at 0, 6 and 8, giving 0, 66 and 88. Blank
    // lines report nothing, and an empty file reports only 100. A bare U sends an empty line.
    struct Case {
        const char* what;
        std::string file;
        COSRet result;
        std::vector<std::string> lines;
        std::vector<size_t> progress;
    } cases[] = {
        {"ends at a line of its own", "U1234\nU\nX", COSRet::OK, {"1234", ""}, {0, 66, 88, 100}},
        {"ends with the text", "U12\nU34\n", COSRet::OK, {"12", "34"}, {0, 50, 100}},
        {"CR-LF", "U1234\r\nUab\r\n", COSRet::OK, {"1234", "ab"}, {0, 58, 100}},
        {"blank lines", "U12\n\n\r\nU34\n", COSRet::OK, {"12", "34"}, {0, 63, 100}},
        {"empty", "", COSRet::OK, {}, {100}},
        {"line without its line feed", "U12", COSRet::ARGUMENTBAD, {}, {}},
        {"lone U at the end", "U12\nU", COSRet::ARGUMENTBAD, {}, {}},
        {"odd digit count", "U12\nU123\n", COSRet::ARGUMENTBAD, {}, {}},
        {"bad character", "U12\nU12G4\n", COSRet::ARGUMENTBAD, {}, {}},
        {"space in a line", "U12 34\n", COSRet::ARGUMENTBAD, {}, {}},
        {"line past the buffer", "U12\n" + longLine, COSRet::BUFFER_TOO_SMALL, {}, {}},
    };
    for (const Case& c : cases) {
        Resumable r;
        ASSERT_EQ(r.line.connect(34), COSRet::OK);
        Progress p;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
        EXPECT_EQ(COSAPI_FPModule_DownloadCOS(r.line.handle, &r.line.ctx, bytes, c.file.size(), Progress::hear, &p),
                  c.result)
            << c.what;
        EXPECT_EQ(r.loader->textLines(), c.lines) << c.what;
        EXPECT_EQ(p.values, c.progress) << c.what;
        // Every refusal sends nothing, even when a good line comes before the bad one.
        if (c.result != COSRet::OK) {
            EXPECT_TRUE(r.line.device.received().empty()) << c.what;
        }
    }
}

// Record update and text download take the share of the offset times 100:
// 29 of 50 bytes is 58 per cent (29 / 50 first, in floating point, would
// give 57).
TEST(SerialN471Loader, ProgressScalesTheOffsetBeforeDividing) {
    {
        SCOPED_TRACE("records");
        const Bytes first = record(0x31, Bytes(18, 0x01));
        const Bytes second = record(0x32, Bytes(10, 0x02));
        Bytes image = first;
        image.insert(image.end(), second.begin(), second.end());
        ASSERT_EQ(first.size(), 29u);
        ASSERT_EQ(image.size(), 50u);
        // Holding the first record still reports 58 at its end, so skipping changes neither the
        // offsets nor their rounding.
        for (const size_t held : {size_t{0}, size_t{1}}) {
            Resumable r;
            ASSERT_EQ(r.line.connect(34), COSRet::OK);
            r.loader->setRecordsHeld(held);
            Progress p;
            ASSERT_EQ(COSAPI_FPModule_UpdateCOS(r.line.handle, &r.line.ctx, image.data(), image.size(),
                                                Progress::hear, &p),
                      COSRet::OK);
            // 29 * 100 / 50 = 58.
            EXPECT_EQ(p.values, (std::vector<size_t>{0, 58, 100})) << held << " records held";
        }
    }
    {
        SCOPED_TRACE("text");
        // A 29-byte line, a 20-byte line, and the end of the file at byte 49
        // of 50.
        const std::string file = "U" + std::string(26, '1') + "\r\n" + "U" + std::string(18, '2') + "\n" + "X";
        ASSERT_EQ(file.size(), 50u);
        Resumable r;
        ASSERT_EQ(r.line.connect(34), COSRet::OK);
        Progress p;
        EXPECT_EQ(COSAPI_FPModule_DownloadCOS(r.line.handle, &r.line.ctx,
                                              reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                              Progress::hear, &p),
                  COSRet::OK);
        // 29 * 100 / 50 = 58 and 49 * 100 / 50 = 98 at the closing X.
        EXPECT_EQ(p.values, (std::vector<size_t>{0, 58, 98, 100}));
    }
}

TEST(SerialN471Loader, ARefusedLineEndsTheDownload) {
    Resumable r;
    ASSERT_EQ(r.line.connect(34), COSRet::OK);
    r.loader->failWrite(1);
    const std::string file = "U01\nU02\nU03\n";
    Progress p;
    // With a line write refused, the download stops with DEV_STORAGE_ERROR after storing only
    // "01". Progress ends at 4 * 100 / 12 = 33, the start of the refused line.
    EXPECT_EQ(COSAPI_FPModule_DownloadCOS(r.line.handle, &r.line.ctx, reinterpret_cast<const uint8_t*>(file.data()),
                                          file.size(), Progress::hear, &p),
              COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(r.loader->textLines(), (std::vector<std::string>{"01"}));
    EXPECT_EQ(p.values, (std::vector<size_t>{0, 33}));
}

TEST(SerialN471Loader, LineSpeedAndVersion) {
    Resumable r;
    ASSERT_EQ(r.line.connect(34), COSRet::OK);
    // This type refuses 57600 without sending a byte, while 115200 goes out as a text line.
    EXPECT_EQ(COSAPI_SwitchSerialParameter(r.line.handle, &r.line.ctx, 57600, 0, 8, 0, 1), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(r.line.device.received().empty());
    ASSERT_EQ(COSAPI_SwitchSerialParameter(r.line.handle, &r.line.ctx, 115200, 0, 8, 0, 1), COSRet::OK);
    const Bytes sent = r.line.device.received();
    // The switch is a single text line ending in a line feed, with the rate written out in decimal
    // at its end.
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "U0060115200\n");
    EXPECT_EQ(r.loader->lineSpeed(), 115200u);

    // An empty mask reads the version as well; the bytes as they come.
    r.loader->setVersionBytes(hex("04030201"));
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0, &info), COSRet::OK);
    // The version is read as raw bytes, so the test checks the order the loader sent them in, not
    // a numeric value.
    const auto* v = reinterpret_cast<const uint8_t*>(&info.firmwareVersion);
    EXPECT_EQ(Bytes(v, v + 4), hex("04030201"));
    r.loader->setVersionBytes(hex("040302"));
    // Three version bytes where four are needed give RECEIVE_DATA_INVALID.
    EXPECT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0x10, &info), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(COSAPI_GetDeviceInfo(r.line.handle, &r.line.ctx, 0x8000, &info), COSRet::NOT_SUPPORTED);
    // No record to fill: refused, not written through.
    EXPECT_EQ(r.line.dev()->getDeviceInfo(r.line.handle->devHandle, &r.line.ctx, 0x10, nullptr), COSRet::ARGUMENTBAD);
}

}  // namespace
