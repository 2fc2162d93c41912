// The CCID loader's text-image download and raw commands, the plain
// reader's pass-through and resets: through the facade against cards in the
// emulated CCID reader, which hands the card each APDU as the reader's
// messages carried it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BaseAPIEx_CCIDKey.h"
#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_CCIDCommon.h"
#include "DevAPI_CCIDFPLoader.h"
#include "DeviceIo.h"
#include "ReaderAPI_CCIDCommon.h"
#include "TestDevType.h"
#include "ccid_test_support.h"
#include "aux/aux_test_support.h"

namespace {

using namespace ccidtest;

// Tests the CCID devices through the factory and the facade: COS type 27 (plain reader) and COS
// type 60 (loader). For each type, getCOSInstance builds objects that all hold one transport. The
// loader fixture scripts the card's replies and puts the emulated reader on the bus under the
// loader's vendor and product. It then sends hex-text images that the loader turns into one APDU
// per line, reporting progress through a callback. The plain-reader test resets the reader before
// passing commands through. The last test drives ReaderAPI_CCIDCommon directly against a
// function-model device to see which reset sub-commands reach the device service.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(CCIDCores, ReaderAndLoaderObjectsShareTheReaderTransport) {
    COSInstance* raw = nullptr;
    // A null device is enough here: the factory only builds the objects, so their wiring can be
    // checked without any hardware.
    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 27, &raw));
    std::unique_ptr<COSInstance> reader(raw);
    auto* transport = dynamic_cast<BaseAPIEx_CCIDKey*>(reader->baseAPI());
    auto* dev = dynamic_cast<DevAPI_CCIDCommon*>(reader->devAPI());
    auto* slots = dynamic_cast<ReaderAPI_CCIDCommon*>(reader->readerAPI());
    ASSERT_TRUE(transport != nullptr && dev != nullptr && slots != nullptr);
    EXPECT_EQ(transport, dev->transport());
    EXPECT_EQ(transport, slots->transport());
    // The plain reader's device object must not be the loader's subclass; otherwise the loader's
    // download path would be reachable through type 27.
    EXPECT_EQ(nullptr, dynamic_cast<DevAPI_CCIDFPLoader*>(dev));

    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 60, &raw));
    std::unique_ptr<COSInstance> loader(raw);
    auto* loaderDev = dynamic_cast<DevAPI_CCIDFPLoader*>(loader->devAPI());
    ASSERT_NE(nullptr, loaderDev);
    EXPECT_EQ(loader->baseAPI(), loaderDev->transport());
    // The loader has no slot API, so reader-only calls cannot be made through a type 60 instance.
    EXPECT_EQ(nullptr, loader->readerAPI());

    // The mask starts at 3 so that reading back 0 proves the call wrote it.
    uint32_t mask = 3;
    EXPECT_EQ(COSRet::OK, loaderDev->getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    _COSAPI_DevInfo info{};
    // Every one of these calls gets null device handles and still answers NOT_SUPPORTED, so the
    // refusal does not depend on the handle.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, loaderDev->getDeviceInfo(nullptr, nullptr, 0, &info));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getDeviceInfo(nullptr, nullptr, 0, &info));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, slots->powerOn(nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, slots->powerOff(nullptr, nullptr, 0));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, slots->sendAPDU(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
}

// The loader on the bus, connected through the facade as COS type 60.
class CCIDLoader : public ReaderOnBus {
protected:
    // A fatal assertion inside this void helper only returns from the helper, so each test checks
    // the connect before it goes on. The loader card answers from the scripted list given here.
    void connect(std::vector<Bytes> replies) {
        loaderCard = std::make_shared<ccidemu::ScriptedCard>(std::move(replies), true);
        reader = std::make_shared<ccidemu::CcidReader>(loaderCard);
        usbemu::EmulatedDevice& device = addReader({}, kLoaderVendor, kLoaderProduct);
        ASSERT_EQ(COSRet::OK, auxtest::connect(60, pathOf(device, 0), &ctx, &handle));
    }
    // The handle stays null when connect failed, and then there is nothing to disconnect.
    void TearDown() override {
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
    }

    // This progress callback casts its argument back to the vector that download() passed in, and
    // appends each percent in the order reported.
    static void record(void* argument, size_t percent) { static_cast<std::vector<size_t>*>(argument)->push_back(percent); }

    // The callback is passed only when a vector is given, so calls without one also cover the path
    // that has no progress callback.
    COSRet download(const std::string& image, std::vector<size_t>* progress = nullptr) {
        return COSAPI_FPModule_DownloadCOS(handle, &ctx, reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                           progress != nullptr ? record : nullptr, progress);
    }

    std::shared_ptr<ccidemu::ScriptedCard> loaderCard;
    _COSAPIContext* handle = nullptr;
    _cosDeviceContext ctx = auxtest::patientContext();
};

TEST_F(CCIDLoader, ConnectPowersTheCardAndImagesBecomeAPDUs) {
    connect({{0x90, 0x00}});
    // The connect powered the card.
    bool powered = false;
    // 0x62 is the CCID message type that powers the card (PC_to_RDR_IccPowerOn), so any such
    // message in the reader's log means the connect powered the card.
    for (const Bytes& m : reader->messages()) powered = powered || m[0] == 0x62;
    EXPECT_TRUE(powered);

    std::vector<size_t> progress;
    const std::string image = "00A4040000\n8010000002AABB\n";
    ASSERT_EQ(COSRet::OK, download(image, &progress));
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0xA4, 0x04, 0x00, 0x00}, {0x80, 0x10, 0x00, 0x00, 0x02, 0xAA, 0xBB}}),
              loaderCard->log());
    // The image is 26 bytes and its first line, with its line feed, is 11 bytes. Progress reads 0
    // before sending, 11*100/26 = 42 after the first line, and 100 at the end.
    EXPECT_EQ((std::vector<size_t>{0, 11 * 100 / image.size(), 100}), progress);
}

// How the lines of an image are read: line ends, blank lines, a last line
// without its line feed, and the bytes after an APDU's data.
TEST_F(CCIDLoader, LinesOfATextImage) {
    connect({{0x90, 0x00}});
    const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x00};
    const Bytes put = {0x80, 0xCA, 0x00, 0x00, 0x01, 0x5A};
    // The cases cover CRLF line ends, skipped blank lines, lower-case hex, a final line with no
    // line feed, and bytes after the data that Lc=0 announces (the FFFF is dropped). An empty
    // image and an image of bare line ends both send nothing.
    const std::pair<std::string, std::vector<Bytes>> cases[] = {
        {"00A4040000\r\n80CA0000015A\r\n", {select, put}},
        {"00A4040000\n\n80CA0000015A\n", {select, put}},
        {"00A4040000\r\n\r\n80ca0000015a\r\n", {select, put}},
        {"00A4040000\n80CA0000015A", {select, put}},
        {"00A4040000FFFF\n", {select}},
        {"", {}},
        {"\n\r\n", {}},
    };
    // The card's log keeps growing across cases, so seen marks where the current case's APDUs
    // begin.
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(COSRet::OK, download(c.first));
        const std::vector<Bytes> log = loaderCard->log();
        EXPECT_EQ(c.second, std::vector<Bytes>(log.begin() + static_cast<long>(seen), log.end()));
        seen = log.size();
    }
}

// A damaged image is refused whole: the module hears none of it.
TEST_F(CCIDLoader, DamagedImagesAreRefusedBeforeAnythingIsSent) {
    connect({{0x90, 0x00}});
    // 2050 hex digits make a line longer than the loader accepts, which gives BUFFER_TOO_SMALL
    // rather than a parse error.
    const std::string longLine(2050, '0');
    const std::pair<std::string, COSRet> cases[] = {
        {"00A4040000\n0X\n", COSRet::ARGUMENTBAD},
        {"00A4040000\n00A40400000\n", COSRet::ARGUMENTBAD},
        {"8010000005AABB\n", COSRet::IN_DATA_INVALID},
        {"00A404\n", COSRet::IN_DATA_INVALID},
        {"00A4040000\n" + longLine + "\n", COSRet::BUFFER_TOO_SMALL},
        {std::string("00A4\0""040000\n", 11), COSRet::ARGUMENTBAD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, download(c.first)) << c.first.substr(0, 20);
    }
    EXPECT_TRUE(loaderCard->log().empty());
    // A null image with a nonzero length is refused as an argument error.
    EXPECT_EQ(COSRet::ARGUMENTBAD, COSAPI_FPModule_DownloadCOS(handle, &ctx, nullptr, 5, nullptr, nullptr));
}

TEST_F(CCIDLoader, ARefusedLineEndsTheDownload) {
    // The second reply, 6A80, refuses the second line. The third reply stays unused because the
    // download stops there.
    connect({{0x90, 0x00}, {0x6A, 0x80}, {0x90, 0x00}});
    std::vector<size_t> progress;
    EXPECT_EQ(COSRet::IN_DATA_INVALID, download("00A4040000\n00B0000000\n00B0000100\n", &progress));
    EXPECT_EQ(2u, loaderCard->log().size());
    // Each line is 11 of the 33 bytes, so progress reads 0 and then 1100/33 = 33. No 100 is
    // reported, because the download failed.
    EXPECT_EQ((std::vector<size_t>{0, 33}), progress);
}

TEST_F(CCIDLoader, RawCommandsHandBackTheWholeReply) {
    // The scripted reply includes the status word, and SendCommand returns all four bytes
    // unparsed.
    connect({{0x01, 0x02, 0x90, 0x00}});
    const uint8_t command[] = {0x80, 0x01, 0x00, 0x00};
    size_t n = 0;
    // A null output buffer asks only for the reply length.
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, &ctx, command, sizeof command, nullptr, &n));
    EXPECT_EQ(4u, n);
    uint8_t out[4];
    n = 3;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, COSAPI_SendCommand(handle, &ctx, command, sizeof command, out, &n));
    // On BUFFER_TOO_SMALL, n keeps the caller's 3; it is not raised to the 4 bytes needed.
    EXPECT_EQ(3u, n);
    n = 4;
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, &ctx, command, sizeof command, out, &n));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x90, 0x00}), Bytes(out, out + 4));
    // A null command with a nonzero length gives BASEAPI_INVALID, not ARGUMENTBAD.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, COSAPI_SendCommand(handle, &ctx, nullptr, 4, out, &n));
}

// The plain reader: pass-through with the reader transport's T=0 follow-ups,
// and resets that its device service does not perform.
class PlainReader : public ReaderOnBus {};

TEST_F(PlainReader, PassesCommandsAndRefusesResets) {
    card->setObject(Bytes(300, 0x42), 100);
    usbemu::EmulatedDevice& device = addReader();
    _cosDeviceContext ctx = auxtest::patientContext();
    _COSAPIContext* handle = nullptr;
    ASSERT_EQ(COSRet::OK, auxtest::connect(27, pathOf(device, 0), &ctx, &handle));
    size_t atrLength = 0;
    auto* transport = dynamic_cast<BaseAPIEx_CCIDKey*>(handle->cosInstance->baseAPI());
    // The reader is reset before the pass-through. A null ATR buffer with a length pointer is
    // accepted here.
    ASSERT_EQ(COSRet::OK, transport->resetReader(handle->devHandle, &ctx, nullptr, &atrLength));

    const uint8_t getData[] = {0x00, 0xCA, 0x00, 0x01};
    Bytes out(400);
    size_t n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, &ctx, getData, sizeof getData, out.data(), &n));
    // 302 = 300 data bytes plus the two-byte status word. The transport collects them through its
    // T=0 follow-up exchanges, and the caller receives them as one reply.
    ASSERT_EQ(302u, n);
    EXPECT_EQ(Bytes(300, 0x42), Bytes(out.begin(), out.begin() + 300));

    ReaderAPI* slots = handle->cosInstance->readerAPI();
    uint8_t atr[64];
    size_t length = sizeof atr;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, slots->warmReset(handle->devHandle, &ctx, 0, atr, &length));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, slots->coldReset(handle->devHandle, &ctx, 0, atr, &length));
    // The null length pointer is reported as ARGUMENTBAD rather than NOT_SUPPORTED, so this
    // argument is checked even on a reset the service does not perform.
    EXPECT_EQ(COSRet::ARGUMENTBAD, slots->warmReset(handle->devHandle, &ctx, 0, atr, nullptr));
    EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
}

// A reader service that performs the resets: sub-commands 6 and 7, the
// answer to reset in the caller's buffer.
TEST(ReaderResets, SubCommandsReachTheDeviceService) {
    // The model records each sub-command it receives and refuses any request that carries data. It
    // replies with 3B 02 followed by the sub-command number, so the answer to reset shows which
    // reset ran.
    std::vector<uint32_t> subCommands;
    testdev::TestDeviceType readers;
    readers.addDevice("reader0", std::make_shared<testdev::FunctionModel>(
                                     [&](const testdev::Exchange& e, std::vector<uint8_t>& reply) {
                                         subCommands.push_back(e.context->subCommand);
                                         if (!e.request.empty()) return DevRet::ARGUMENTBAD;
                                         reply = {0x3B, 0x02, static_cast<uint8_t>(e.context->subCommand)};
                                         return DevRet::OK;
                                     }));
    const DevEnumElement element = readers.element("reader0");
    DevHandle* dev = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &dev));
    BaseAPIEx_CCIDKey transport;
    ReaderAPI_CCIDCommon slots(&transport);
    uint8_t atr[8] = {};
    size_t n = sizeof atr;
    // A warm reset on slot 3 reaches the device as sub-command 6. The reply's last byte, 0x06,
    // echoes that sub-command, and n becomes the reply length, 3.
    ASSERT_EQ(COSRet::OK, slots.warmReset(dev, nullptr, 3, atr, &n));
    EXPECT_EQ((Bytes{0x3B, 0x02, 0x06}), Bytes(atr, atr + n));
    n = 2;
    // A cold reset is sub-command 7. Its three-byte answer does not fit in n=2, but the recorded 7
    // shows the device was still called before the size was checked.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, slots.coldReset(dev, nullptr, 0, atr, &n));
    EXPECT_EQ((std::vector<uint32_t>{6, 7}), subCommands);
    ReaderAPI_CCIDCommon none(nullptr);
    // An object built without a transport answers BASEAPI_INVALID for the same call.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.warmReset(dev, nullptr, 0, atr, &n));
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(dev, nullptr));
}

}  // namespace
