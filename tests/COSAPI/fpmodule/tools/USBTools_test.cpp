// The pass-through device, the text-image loader, the download tool and the
// lock module of the USB WBF transport, through the facade, against their
// device sides behind the DeviceIo test device type: a raw echo for the
// pass-through, the module framing (its own CRC) for the loader and the tool,
// and the lock-module packages (their own sum) for the lock module.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSInstance.h"
#include "DevAPI_NextNB.h"
#include "DevAPI_USBLockModule.h"
#include "DevAPI_WBFFPLoader.h"
#include "FacadeConnection.h"
#include "LockModuleUsbDevice.h"
#include "ScriptedLoader.h"
#include "TestDevType.h"
#include "VtrnFrameDevice.h"
#include "VtrnTestDevModel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using devclass::Connection;
using loadertest::ProgressLog;

// A device type of the table behind a model, and a facade connection to it
// under a COS type.
template <class Model>
struct Rig {
    // Registers the model as dev0 in the test device type, then connects through the facade under
    // that element's device name. The connection's result is kept, not asserted, so tests call
    // ready() first.
    Rig(int32_t deviceType, _COSAPI_COSTYPE cosType, std::shared_ptr<Model> m) : type(deviceType), model(m) {
        type.addDevice("dev0", model);
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = cosType;
        // `%s` through snprintf copies at most `sizeof devName - 1` characters and always
        // terminates.
        std::snprintf(e.devName, sizeof e.devName, "%s", type.element("dev0").devName);
        conn.reset(new Connection(e));
    }
    // Ready only when both the device type's registration and the connect succeeded.
    bool ready() const { return type.registration() == DevRet::OK && conn->result == COSRet::OK; }
    // The device slot behind the connection, for tests that call its methods directly.
    DevAPI* dev() const { return conn->handle->cosInstance->devAPI(); }

    testdev::TestDeviceType type;
    std::shared_ptr<Model> model;
    std::unique_ptr<Connection> conn;
};

// ---- The pass-through device ----

// Answers every write with the bytes written, reversed and repeated to
// `replySize` bytes.
class EchoModel : public testdev::DeviceModel {
public:
    // Writes in send mode are stored. Any other mode builds the reply from the last write, read
    // backward and wrapping: for 01 02 03 04, byte 0 is 04 and byte 99 is `last[3 - 99 % 4]` = 01.
    // A read needs an earlier write.
    DevRet exchange(const testdev::Exchange& ex, Bytes& reply) override {
        if (ex.mode == DEV_MODE_SEND) {
            writes.push_back(ex.request);
            return DevRet::OK;
        }
        const Bytes& last = writes.back();
        for (size_t i = 0; i < replySize; ++i) reply.push_back(last[last.size() - 1 - i % last.size()]);
        return DevRet::OK;
    }
    std::vector<Bytes> writes;
    // Bytes each read returns.
    size_t replySize = 100;
};

TEST(NextNB, BytesGoAndComeBackUnchanged) {
    Rig<EchoModel> rig(0x78, 221, std::make_shared<EchoModel>());
    ASSERT_TRUE(rig.ready());
    const Bytes command = {0x01, 0x02, 0x03, 0x04};
    Bytes out(100);
    size_t n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(*rig.conn, nullptr, command.data(), command.size(), out.data(), &n));
    EXPECT_EQ(100u, n);
    EXPECT_EQ(0x04, out[0]);
    EXPECT_EQ(0x01, out[99]);
    ASSERT_EQ(1u, rig.model->writes.size());
    EXPECT_EQ(command, rig.model->writes[0]);

    // Room for 99 when the reply is 100 gives BUFFER_TOO_SMALL. The command was still written, as
    // the count of 2 below shows.
    n = 99;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              COSAPI_SendCommandEx(*rig.conn, nullptr, COSAPI_CMDSET_BINSTREAM, command.data(), command.size(),
                                   out.data(), &n));
    // Kind 1 is not carried: nothing is sent.
    n = out.size();
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_SendCommandEx(*rig.conn, nullptr, COSAPI_CMDSET_SMODULE, command.data(),
                                                          command.size(), out.data(), &n));
    EXPECT_EQ(2u, rig.model->writes.size());

    DevAPI* dev = rig.dev();
    // The slot's own checks: a null command or a null length is BASEAPI_INVALID.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, dev->sendCommandEx(nullptr, nullptr, COSAPI_CMDSET_SMODULE, nullptr,
                                                          size_t{0}, out.data(), &n));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, dev->sendCommand(nullptr, nullptr, command.data(), command.size(), out.data(),
                                                        static_cast<size_t*>(nullptr)));
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetDeviceInfo(*rig.conn, nullptr, 0, &info));
    // The pass-through reports an empty supported set, overwriting the 7 placed there first.
    uint32_t mask = 7;
    EXPECT_EQ(COSRet::OK, dev->getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev->getSupportedDevInfo(nullptr));

    // A slot built with a null argument refuses to initialise.
    DevAPI_NextNB orphan(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.initdevice(nullptr, nullptr, nullptr, 0));
}

// ---- The text-image loader ----

// One line of a text image: the hexadecimal text of a module packet whose
// payload is the command byte and data.
std::string hexLine(uint8_t cmd, const Bytes& data) {
    // Each packet byte becomes two upper-case digits, so an n-byte packet gives a 2n-character
    // line. Command 0x31 with two data bytes gives 26 characters.
    Bytes payload = {cmd};
    payload.insert(payload.end(), data.begin(), data.end());
    const Bytes packet = vtrnemu::modulePacket(payload, false);
    std::string text;
    char two[3];
    for (uint8_t b : packet) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct LoaderRig : Rig<vtrnemu::VtrnTestDevModel> {
    // `failOnCmd` names the one command whose reply carries status 1. All other replies carry
    // status 0.
    explicit LoaderRig(uint8_t failOnCmd = 0)
        : Rig(0x4c, 103, std::make_shared<vtrnemu::VtrnTestDevModel>([failOnCmd](const vtrnemu::ModuleCommand& c) {
              vtrnemu::ModuleReply r;
              r.status = c.cmd == failOnCmd ? 0x01 : 0x00;
              return r;
          })) {}

    // The text image's characters go unchanged as the image bytes, with progress logged.
    COSRet update(const std::string& image, ProgressLog* progress) {
        const Bytes bytes = bytesOf(image);
        return COSAPI_FPModule_UpdateCOS(*conn, nullptr, bytes.data(), bytes.size(), ProgressLog::record, progress);
    }
    // The command bytes the emulated module took, in order. It also checks that no frame arrived
    // damaged.
    std::vector<uint8_t> commandsReceived() {
        return model->withDevice([](vtrnemu::VtrnModuleDevice& d) {
            std::vector<uint8_t> cmds;
            for (const auto& c : d.received) cmds.push_back(c.cmd);
            EXPECT_EQ(0u, d.badFrames);
            return cmds;
        });
    }
};

TEST(WBFFPLoader, TextImagesAreSentLineByLineUpToTheLastLineFeed) {
    const std::string a = hexLine(0x31, {0x00, 0x01});
    const std::string b = hexLine(0x32, Bytes(64, 0xab));
    const std::string c = hexLine(0x33, {});
    // Only text up to the last line feed is sent, and an empty line ends the image. "no final line
    // feed" drops c, and "an empty line ends the image" never sends b.
    struct Case {
        const char* name;
        std::string image;
        std::vector<uint8_t> sent;
    } cases[] = {
        {"line feeds", a + "\n" + b + "\n" + c + "\n", {0x31, 0x32, 0x33}},
        {"carriage returns and line feeds", a + "\r\n" + b + "\r\n" + c + "\r\n", {0x31, 0x32, 0x33}},
        {"lower-case digits", hexLine(0x34, {0xfe}) + "\n", {0x34}},
        {"no final line feed", a + "\n" + b + "\n" + c, {0x31, 0x32}},
        {"an empty line ends the image", a + "\n\n" + b + "\n", {0x31}},
        {"begins with a line feed", "\n" + a + "\n", {}},
        {"empty", "", {}},
    };
    for (Case& cs : cases) {
        // The lower-case case is made by lowering the whole image, because hexLine writes
        // upper-case digits.
        if (std::string(cs.name) == "lower-case digits") {
            for (char& ch : cs.image) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        LoaderRig rig;
        ASSERT_TRUE(rig.ready()) << cs.name;
        ProgressLog progress;
        EXPECT_EQ(COSRet::OK, rig.update(cs.image, &progress)) << cs.name;
        EXPECT_EQ(cs.sent, rig.commandsReceived()) << cs.name;
        // Even an image that sends nothing reports a first 0 and a last 100.
        ASSERT_FALSE(progress.values.empty()) << cs.name;
        EXPECT_EQ(100u, progress.values.back()) << cs.name;
        EXPECT_EQ(0u, progress.values.front()) << cs.name;
    }
}

TEST(WBFFPLoader, ProgressIsTheShareOfTheImagePassedBeforeEachLine) {
    // Lines of 27, 27 and 23 characters with their line feeds.
    const std::string image = hexLine(0x31, {0x01, 0x02}) + "\n" + hexLine(0x32, {0x03, 0x04}) + "\n" +
                              hexLine(0x33, {}) + "\n";
    ASSERT_EQ(77u, image.size());
    LoaderRig rig;
    ASSERT_TRUE(rig.ready());
    ProgressLog progress;
    ASSERT_EQ(COSRet::OK, rig.update(image, &progress));
    // 27 * 100 / 77 = 35 and 54 * 100 / 77 = 70. The report at the image's end, 77 * 100 / 77, and
    // the closing report both read 100.
    EXPECT_EQ((std::vector<size_t>{0, 35, 70, 100, 100}), progress.values);
}

// Every line is checked before the first is sent: a damaged image never
// starts an update.
TEST(WBFFPLoader, DamagedImagesAreRefusedBeforeAnythingIsSent) {
    const std::string good = hexLine(0x31, {0x01});
    // An empty line ends an image, but a line of only a carriage return is refused. More than 1024
    // bytes (2050 digits), or a line of 2049 characters, is BUFFER_TOO_SMALL.
    struct Case {
        const char* name;
        std::string image;
        COSRet expected;
    } cases[] = {
        {"a line of a carriage return alone", good + "\n\r\n", COSRet::ARGUMENTBAD},
        {"an odd number of digits", good + "\n" + good + "A\n", COSRet::ARGUMENTBAD},
        {"a character that is no digit", good + "\n" + "EF01G0\n", COSRet::ARGUMENTBAD},
        {"more than 1024 bytes", good + "\n" + std::string(2050, 'A') + "\n", COSRet::BUFFER_TOO_SMALL},
        {"a line of 2049 characters", std::string(2048, 'A') + "A\n", COSRet::BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        LoaderRig rig;
        ASSERT_TRUE(rig.ready()) << c.name;
        ProgressLog progress;
        EXPECT_EQ(c.expected, rig.update(c.image, &progress)) << c.name;
        EXPECT_TRUE(rig.commandsReceived().empty()) << c.name;
        // For every refusal: no command, no write and no progress.
        EXPECT_EQ(0u, rig.model->writes()) << c.name;
        EXPECT_TRUE(progress.values.empty()) << c.name;
    }
    // 2048 digits are 1024 bytes: a line of that size is taken (with a
    // carriage return it would be one character too long).
    LoaderRig rig;
    ASSERT_TRUE(rig.ready());
    // 1024 - 11 data bytes, plus the command byte and ten bytes of framing, make a 1024-byte
    // packet of 2048 digits.
    const std::string longest = hexLine(0x35, Bytes(1024 - 11, 0x5a));
    ASSERT_EQ(2048u, longest.size());
    ProgressLog progress;
    EXPECT_EQ(COSRet::OK, rig.update(longest + "\n", &progress));
    EXPECT_EQ(std::vector<uint8_t>{0x35}, rig.commandsReceived());
}

TEST(WBFFPLoader, AFailedLineEndsTheUpdate) {
    const std::string image = hexLine(0x31, {}) + "\n" + hexLine(0x32, {}) + "\n" + hexLine(0x33, {}) + "\n";
    // The module answers command 0x32 with status 1.
    LoaderRig rig(0x32);
    ASSERT_TRUE(rig.ready());
    ProgressLog progress;
    EXPECT_NE(COSRet::OK, rig.update(image, &progress));
    // The update stops at the failing line, so 0x33 is never sent.
    EXPECT_EQ((std::vector<uint8_t>{0x31, 0x32}), rig.commandsReceived());
    // Each line is 23 characters of a 69-byte image, so the failed second line starts at 23 * 100
    // / 69 = 33.
    EXPECT_EQ((std::vector<size_t>{0, 33}), progress.values);

    // The slot's own checks.
    DevAPI* dev = rig.dev();
    const Bytes bytes = bytesOf(image);
    // The slot refuses a last argument of 2 with ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev->updateCOS(nullptr, nullptr, bytes.data(), bytes.size(),
                                                  static_cast<COSAPI_ProgressCallback>(nullptr),
                                                  static_cast<void*>(nullptr), 2));
    _COSAPI_DevInfo info;
    // Mask 0 is answered and 0x10 is not. A null record is ARGUMENTBAD.
    EXPECT_EQ(COSRet::OK, dev->getDeviceInfo(nullptr, nullptr, 0, &info));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getDeviceInfo(nullptr, nullptr, 0x10, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev->getDeviceInfo(nullptr, nullptr, 0, nullptr));
    // A slot built with a null argument refuses both calls with BASEAPI_INVALID.
    DevAPI_WBFFPLoader orphan(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.getDeviceInfo(nullptr, nullptr, 0, &info));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.updateFPModuleCOS(nullptr, nullptr, bytes.data(), bytes.size(),
                                                                nullptr, nullptr));
}

TEST(WBFFPLoader, PassThroughCarriesModulePacketsAndStreams) {
    LoaderRig rig;
    ASSERT_TRUE(rig.ready());
    // A module packet without its CRC: the codec adds it.
    const Bytes packet = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x36};
    Bytes out(64);
    size_t n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(*rig.conn, nullptr, packet.data(), packet.size(), out.data(), &n));
    // The module getting the command byte, with no damaged frame counted, shows the added CRC was
    // right.
    EXPECT_EQ(std::vector<uint8_t>{0x36}, rig.commandsReceived());
    // This loader does not carry the lock-module kind.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_SendCommandEx(*rig.conn, nullptr, COSAPI_CMDSET_LOCKMODULE, packet.data(),
                                                          packet.size(), out.data(), &n));
}

// ---- The download tool ----

TEST(USBDownloadTool, PassThroughOnly) {
    // The script answers each request with the request followed by 0x90.
    auto model = std::make_shared<loadertest::ScriptedLoader>(true, [](const Bytes& request) {
        Bytes answer = request;
        answer.push_back(0x90);
        return answer;
    });
    Rig<loadertest::ScriptedLoader> rig(0x76, 207, model);
    ASSERT_TRUE(rig.ready());
    const Bytes command = {0x11, 0x22};
    Bytes out(16);
    size_t n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(*rig.conn, nullptr, command.data(), command.size(), out.data(), &n));
    EXPECT_EQ((Bytes{0x11, 0x22, 0x90}), Bytes(out.begin(), out.begin() + n));
    EXPECT_EQ(std::vector<Bytes>{command}, model->requests());
    n = out.size();
    // The APDU kind is refused.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_SendCommandEx(*rig.conn, nullptr, COSAPI_CMDSET_APDU, command.data(),
                                                          command.size(), out.data(), &n));
    _COSAPI_DevInfo info;
    // Even mask 0 is not supported.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, rig.dev()->getDeviceInfo(nullptr, nullptr, 0, &info));
}

// ---- The lock module ----

TEST(USBLockModule, LoaderSwitchAndEraseAreLockPackages) {
    auto module = std::make_shared<lockusbemu::LockModuleUsbDevice>();
    Rig<vtrnemu::VtrnTestDevModel> rig(0x79, 222, std::make_shared<vtrnemu::VtrnTestDevModel>(module));
    ASSERT_TRUE(rig.ready());

    EXPECT_EQ(COSRet::OK, COSAPI_FPModule_ToLoader(*rig.conn, nullptr, 0, 0));
    EXPECT_TRUE(module->inLoader);
    EXPECT_EQ(COSRet::OK, COSAPI_FPModule_ClearCOS(*rig.conn, nullptr));
    EXPECT_TRUE(module->userFirmwareErased);
    // Two packages: the switch to address FFFFFFFF with command FE, then the erase with command
    // 1A. Both had a correct sum.
    ASSERT_EQ(2u, module->received.size());
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), module->received[0].address);
    EXPECT_EQ(0xFE, module->received[0].cmd);
    EXPECT_EQ((Bytes{0x1A}), Bytes{module->received[1].cmd});
    EXPECT_EQ(0u, module->badPackages);

    // The switch waits 1000 ms for its answer; the erase keeps the caller's
    // context.
    const auto transfers = rig.model->transfers();
    // The first two transfers carry the switch under the 1000 ms limit. The last two carry the
    // erase under the caller's null context, which has no time-out flag.
    ASSERT_EQ(4u, transfers.size());
    EXPECT_EQ(1, transfers[0].timeoutFlag);
    EXPECT_EQ(1000u, transfers[0].timeoutMs);
    EXPECT_EQ(1, transfers[1].timeoutFlag);
    EXPECT_EQ(0, transfers[2].timeoutFlag);
    EXPECT_EQ(0, transfers[3].timeoutFlag);
}

TEST(USBLockModule, AnswersAndRefusals) {
    auto module = std::make_shared<lockusbemu::LockModuleUsbDevice>();
    Rig<vtrnemu::VtrnTestDevModel> rig(0x79, 222, std::make_shared<vtrnemu::VtrnTestDevModel>(module));
    ASSERT_TRUE(rig.ready());
    DevAPI* dev = rig.dev();

    // Answer code 0x26 from the module becomes DEV_TIMEOUT.
    module->nextCode = 0x26;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, COSAPI_FPModule_ClearCOS(*rig.conn, nullptr));
    // Flipping one bit in the acknowledgement's last byte gives RECEIVE_DATA_INVALID.
    Bytes broken = lockusbemu::ackPackage(0x00);
    broken.back() ^= 0x01;
    module->nextRaw = broken;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, COSAPI_FPModule_ClearCOS(*rig.conn, nullptr));

    // A loader kind other than 1 sends nothing; neither does a kind the
    // pass-through does not carry.
    const size_t before = module->received.size();
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev->toLoader(nullptr, nullptr, uint32_t{0}, uint32_t{0}, 3));
    const Bytes command = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x04, 0x1A, 0x01};
    Bytes out(32);
    size_t n = out.size();
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_SendCommandEx(*rig.conn, nullptr, COSAPI_CMDSET_SMODULE, command.data(),
                                                          command.size(), out.data(), &n));
    EXPECT_EQ(before, module->received.size());

    // A finished package goes with its sum added, and the answer comes back
    // without it.
    _cosDeviceContext bounded{};
    // A context with a 2000 ms limit, passed with the send.
    bounded.timeoutFlag = 1;
    bounded.timeoutMs = 2000;
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(*rig.conn, &bounded, command.data(), command.size(), out.data(), &n));
    EXPECT_EQ(0x1A, module->received.back().cmd);
    const Bytes ack = lockusbemu::ackPackage(0x00);
    // The reply is the acknowledgement without its last two bytes, the sum.
    EXPECT_EQ(Bytes(ack.begin(), ack.end() - 2), Bytes(out.begin(), out.begin() + n));

    _COSAPI_DevInfo info;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getDeviceInfo(nullptr, nullptr, 0, &info));
    // A slot built with a null argument refuses the switch and the erase with BASEAPI_INVALID.
    DevAPI_USBLockModule orphan(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.fpModuleToLoader(nullptr, nullptr));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.clearUserCOS(nullptr, nullptr));
}

}  // namespace
