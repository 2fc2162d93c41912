// The customer's match-on-chip module on USB mass storage, through the
// facade against the emulated module behind the emulated SCSI layer: the
// connect, device information, enrolment, verification, lists, deletion,
// the chunked image, the link key and the loader switch; the module's busy
// answers and replies cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseAPIEx_BrennModule.h"
#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "COSFeature_FPModule.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "FPAPI_BrennModule.h"
#include "FpMassStorageFamilies.h"
#include "FpModule.h"
#include "FpModuleScsiTarget.h"
#include "FpEmuWire.h"
#include "ScsiBed.h"
#include "fpmodule/emulated_module_support.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;

// The module's logical unit, with replies that a test may cut short or
// replace.
class CuttingTarget : public scsiemu::ScsiTarget {
public:
    explicit CuttingTarget(std::shared_ptr<fpemu::FpModuleScsiTarget> inner) : inner_(std::move(inner)) {}
    // The next read gives only this many bytes of its answer.
    void cutNextRead(size_t bytes) {
        std::lock_guard<std::mutex> lock(m_);
        cut_ = static_cast<long>(bytes);
    }
    // The answer to the next command (in clear) that starts with `prefix`
    // is this packet instead of the module's.
    void replaceAnswer(const Bytes& prefix, const Bytes& packet) {
        std::lock_guard<std::mutex> lock(m_);
        prefix_ = prefix;
        replacement_ = packet;
    }
    scsiemu::ScsiResult command(const scsiemu::ScsiCommand& cmd) override {
        scsiemu::ScsiResult r = inner_->command(cmd);
        std::lock_guard<std::mutex> lock(m_);
        const Bytes& out = cmd.dataOut;
        if (cmd.direction == scsiemu::Direction::ToDevice && !prefix_.empty() && out.size() >= 8 + prefix_.size() &&
            std::equal(prefix_.begin(), prefix_.end(), out.begin() + 8)) {
            prefix_.clear();
            replaceNext_ = true;
        }
        if (cmd.direction != scsiemu::Direction::FromDevice) return r;
        if (replaceNext_) {
            replaceNext_ = false;
            r.dataIn = replacement_;
        } else if (cut_ >= 0 && !r.dataIn.empty()) {
            r.dataIn.resize(static_cast<size_t>(cut_));
            cut_ = -1;
        }
        return r;
    }

private:
    std::shared_ptr<fpemu::FpModuleScsiTarget> inner_;
    std::mutex m_;
    long cut_ = -1;
    Bytes prefix_;
    Bytes replacement_;
    bool replaceNext_ = false;
};

// An emulated module of the given COS type on the emulated SCSI layer, and
// the host's facade connection to it.
class EmulatedDisk : public moduletest::EmulatedConnection {
public:
    explicit EmulatedDisk(int cosType = 33, fpemu::FpModuleConfig config = {}) {
        config.cosType = cosType;
        module = std::make_shared<fpemu::FpModule>(config);
        target = std::make_shared<fpemu::FpModuleScsiTarget>(module);
        cutting = std::make_shared<CuttingTarget>(target);
        node = bed.addDevice({"2:0:0:0", 0, fpemu::kMassStorageModuleVendor}, cutting);
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 3000;
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strncpy(element.devName, node.c_str(), sizeof element.devName - 1);
        result = COSAPI_Connect(&element, &ctx, &handle);
    }
    ~EmulatedDisk() {
        if (handle != nullptr) COSAPI_DisConnect(handle, nullptr);
    }

    size_t commandsWithCode(int code) const {
        size_t n = 0;
        for (const auto& c : module->commands()) n += c.code == code;
        return n;
    }

    scsiemu::ScsiBed bed;
    std::shared_ptr<fpemu::FpModule> module;
    std::shared_ptr<fpemu::FpModuleScsiTarget> target;
    std::shared_ptr<CuttingTarget> cutting;
    std::string node;
};

TEST(BrennModule, EnrolVerifyListAndDelete) {
    fpemu::FpModuleConfig config;
    config.templates = {{7, {9}}};
    EmulatedDisk e(33, config);
    ASSERT_EQ(e.result, COSRet::OK);
    EXPECT_EQ(e.commandsWithCode(0xB1), 1u);  // the connect set-up

    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, 0x161818, &info), COSRet::OK);
    EXPECT_EQ(info.recordCapacity, config.capacity);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber), config.serial.size()), config.serial);
    EXPECT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, 0x8000, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{7}));

    e.module->presentFingers({fpemu::good(3), fpemu::good(3), fpemu::good(3)});
    size_t reported = 0;
    EXPECT_EQ(e.enrol(3, 3, &reported), COSRet::OK);
    EXPECT_EQ(reported, 3u);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{3, 7}));

    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    COSAPI_InitFPRecord_Index(&v.range.start, 0);
    v.range.count = 256;
    size_t slot = 0;
    e.module->presentFinger(fpemu::good(3));
    EXPECT_EQ(e.verify(v, &slot), COSRet::OK);
    EXPECT_EQ(slot, 3u);

    // A slot list goes to the module whatever the feature set says.
    _COSAPI_FPRecord list[2];
    COSAPI_InitFPRecord_Index(&list[0], 7);
    COSAPI_InitFPRecord_Index(&list[1], 3);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    v.list.count = 2;
    e.module->presentFinger(fpemu::good(3));
    EXPECT_EQ(e.verify(v, &slot), COSRet::OK);
    EXPECT_EQ(slot, 3u);
    EXPECT_EQ(e.commandsWithCode(0x33), 1u);

    _COSAPI_FPRecord three;
    COSAPI_InitFPRecord_Index(&three, 3);
    EXPECT_EQ(COSAPI_DeleteFP(e.handle, &e.ctx, &three, 1), COSRet::OK);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{7}));
    EXPECT_EQ(COSAPI_DeleteFP(e.handle, &e.ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(e.slots().empty());
    e.module->presentFingers({fpemu::good(5), fpemu::good(5)});
    EXPECT_EQ(e.enrol(5, 2), COSRet::OK);
    EXPECT_EQ(COSAPI_FormatDevice(e.handle, &e.ctx, 0, nullptr, 0), COSRet::OK);
    EXPECT_EQ(e.commandsWithCode(0xB2), 1u);
    EXPECT_TRUE(e.slots().empty());
    EXPECT_EQ(COSAPI_CalibrateFP(e.handle, &e.ctx), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(e.handle, &e.ctx), COSRet::NOT_SUPPORTED);
}

// State polls the module answers busy are asked again at once, eleven
// exchanges in all.
TEST(BrennModule, BusyStatePolls) {
    EmulatedDisk e;
    ASSERT_EQ(e.result, COSRet::OK);
    e.module->presentFingers({fpemu::good(2), fpemu::good(2)});
    ASSERT_EQ(e.startEnrol(2, 2), COSRet::OK);
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);

    const size_t before = e.commandsWithCode(0xF1);
    e.module->armFault({fpemu::FaultKind::Busy, 10, 0xF1});
    const COSRet afterTen = COSAPI_GetEnrollFPState(e.handle, &e.ctx, &record);
    EXPECT_NE(afterTen, COSRet::COMMAND_CRC_ERROR);
    EXPECT_EQ(e.commandsWithCode(0xF1) - before, 11u);

    e.module->armFault({fpemu::FaultKind::Busy, 11, 0xF1});
    EXPECT_EQ(COSAPI_GetEnrollFPState(e.handle, &e.ctx, &record), COSRet::COMMAND_CRC_ERROR);
    EXPECT_EQ(e.commandsWithCode(0xF1) - before, 22u);
    EXPECT_EQ(e.module->armedFaults(), 0u);
    EXPECT_EQ(COSAPI_AbortFP(e.handle, &e.ctx), COSRet::OK);
    COSAPI_FreeFPRecord(&record);
}

// A reply cut short, or none at all, is no reply. (The SCSI layer does not
// report how much of a read the device filled, and the rest of the buffer
// stays zero: the cuts here lose bytes that are not zero.)
TEST(BrennModule, ShortAndMissingReplies) {
    fpemu::FpModuleConfig config;
    config.templates = {{7, {9}}};
    EmulatedDisk e(33, config);
    ASSERT_EQ(e.result, COSRet::OK);
    // The table's answer: 8 header bytes, the status, 32 table bytes, the CRC.
    struct Case {
        const char* what;
        size_t cut;
    };
    for (const Case& c : {Case{"part of the header", 5}, Case{"without most of the table", 10},
                          Case{"without its CRC", 41}}) {
        SCOPED_TRACE(c.what);
        e.cutting->cutNextRead(c.cut);
        size_t count = 0;
        EXPECT_EQ(COSAPI_GetFPList(e.handle, &e.ctx, nullptr, &count), COSRet::RECEIVE_DATA_INVALID);
    }
    e.module->armFault({fpemu::FaultKind::LostReply, 1, -1});
    size_t count = 0;
    EXPECT_EQ(COSAPI_GetFPList(e.handle, &e.ctx, nullptr, &count), COSRet::RECEIVE_DATA_INVALID);
    // The module is still there for the next command.
    EXPECT_EQ(e.slots(), (std::vector<size_t>{7}));
}

// The raw image in chunks, each read with room for 3500 bytes; the capture
// is aborted afterwards.
TEST(BrennModule, ChunkedImage) {
    EmulatedDisk e;
    ASSERT_EQ(e.result, COSRet::OK);
    e.module->presentFinger(fpemu::good(2, 100));
    size_t n = 0;
    ASSERT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, e.module->config().imageWidth * e.module->config().imageHeight);
    EXPECT_EQ(e.commandsWithCode(0xF2), 1u);

    e.module->presentFinger(fpemu::good(2));
    Bytes image(n - 1);
    size_t shortLen = image.size();
    EXPECT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, image.data(), &shortLen), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(shortLen, n - 1);
    EXPECT_EQ(e.commandsWithCode(0xF2), 2u);

    const size_t readsBefore = e.target->readLengths().size();
    e.module->presentFinger(fpemu::good(2));
    image.resize(n);
    ASSERT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, image.data(), &n), COSRet::OK);
    EXPECT_NE(image, Bytes(n, image[0]));
    EXPECT_EQ(e.module->captureState(), fpemu::CaptureState::Idle);
    // 0x46 and 0xF2 read the default length, the chunk exchanges 3500.
    const auto lengths = e.target->readLengths();
    size_t longReads = 0;
    for (size_t i = readsBefore; i < lengths.size(); ++i) {
        EXPECT_TRUE(lengths[i] == 1000 || lengths[i] == 3500) << lengths[i];
        longReads += lengths[i] == 3500;
    }
    EXPECT_GE(longReads, 2u);
    EXPECT_EQ(lengths.back(), 1000u);
    EXPECT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 4, nullptr, &n), COSRet::NOT_SUPPORTED);
}

// The chunk count and the chunks as the module may give them; whatever comes
// of the image, the capture is aborted.
TEST(BrennModule, ChunkedImageEdges) {
    EmulatedDisk e;
    ASSERT_EQ(e.result, COSRet::OK);
    struct Case {
        const char* what;
        Bytes prefix;
        Bytes answer;
        COSRet result;
    };
    const Case cases[] = {
        {"no chunks", {0x47, 0x00, 0x00}, {0x00, 0x00}, COSRet::OK},
        {"a count reply without the count", {0x47, 0x00, 0x00}, {0x00}, COSRet::RECEIVE_DATA_INVALID},
        {"a chunk of 3401 bytes", {0x47, 0x01, 0x00}, [] {
             Bytes b(3402, 0x11);
             b[0] = 0x00;
             return b;
         }(), COSRet::RECEIVE_DATA_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t aborts = e.commandsWithCode(0xF2);
        e.module->presentFinger(fpemu::good(2));
        e.cutting->replaceAnswer(c.prefix, fpemu::wire::packet(c.answer, false));
        size_t n = 77;
        EXPECT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, nullptr, &n), c.result);
        if (c.result == COSRet::OK) EXPECT_EQ(n, 0u);
        EXPECT_EQ(e.commandsWithCode(0xF2), aborts + 1);
    }
}

// The session key goes to the module whatever the feature set says, and the
// commands then travel enciphered.
TEST(BrennModule, LinkKeyAndLoaderSwitch) {
    EmulatedDisk e;
    ASSERT_EQ(e.result, COSRet::OK);
    const Bytes key = framingtest::linkKey();
    ASSERT_EQ(COSAPI_SetCommCryptKey(e.handle, &e.ctx, key.data(), key.size()), COSRet::OK);
    EXPECT_EQ(e.commandsWithCode(0xB5), 1u);
    EXPECT_TRUE(e.module->linkKeyInForce());
    e.module->clearCommands();
    EXPECT_TRUE(e.slots().empty());
    for (const auto& c : e.module->commands()) EXPECT_TRUE(c.enciphered) << std::hex << c.code;

    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(e.handle, &e.ctx, 0, 0), COSRet::ARGUMENTBAD);
    const size_t reads = e.target->readLengths().size();
    EXPECT_EQ(COSAPI_FPModule_ToLoader(e.handle, &e.ctx, 0, 0), COSRet::OK);
    EXPECT_EQ(e.commandsWithCode(0xFD), 1u);
    EXPECT_EQ(e.target->readLengths().size(), reads);  // no answer read
}

// The plain connection: the raw pass-through and nothing else.
TEST(BrennModule, PlainConnection) {
    EmulatedDisk e(46);
    ASSERT_EQ(e.result, COSRet::OK);
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, 0x1000, &info), COSRet::NOT_SUPPORTED);
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    EXPECT_EQ(COSAPI_EnrollFP(e.handle, &e.ctx, &m), COSRet::NOT_SUPPORTED);
    // 0xA1 as a whole packet, the module's packet back.
    const Bytes out = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0xA1};
    uint8_t in[1000];
    size_t inLen = sizeof in;
    ASSERT_EQ(COSAPI_SendCommand(e.handle, &e.ctx, out.data(), out.size(), in, &inLen), COSRet::OK);
    ASSERT_GT(inLen, 9u);
    EXPECT_EQ(in[0], 0xEF);
    EXPECT_EQ(in[8], 0x00);  // status
}

// The running slot follows only enrolments the module accepted.
TEST(BrennModule, RefusedEnrolmentKeepsTheRunningSlot) {
    EmulatedDisk e;
    ASSERT_EQ(e.result, COSRet::OK);
    DevEnumElement element{};
    element.devType = fpemu::kMassStorageModuleDeviceType;
    std::strncpy(element.devName, e.node.c_str(), sizeof element.devName - 1);
    DevHandle* dev = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &dev), DevRet::OK);
    BaseAPIEx_BrennModule transport;
    FPAPI_BrennModule fp(&transport);

    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, 4);
    m.pressCount = 2;
    ASSERT_EQ(fp.enrollFP(dev, &e.ctx, &m), COSRet::OK);
    EXPECT_EQ(fp.runningSlot(), 4u);
    ASSERT_EQ(fp.abortFP(dev, &e.ctx), COSRet::OK);

    e.module->armFault({fpemu::FaultKind::LoaderState, 1, 0x31});
    COSAPI_InitFPRecord_Index(&m.record, 9);
    EXPECT_NE(fp.enrollFP(dev, &e.ctx, &m), COSRet::OK);
    EXPECT_EQ(fp.runningSlot(), 4u);
    EXPECT_EQ(DeviceIo_DisConnect_Ex(dev, nullptr), DevRet::OK);
}

// The module's self-tests; its validity check goes out whatever its
// feature set says.
TEST(BrennModule, SelfTestsAndTheValidityCheck) {
    EmulatedDisk e(33);
    ASSERT_EQ(e.result, COSRet::OK);
    TestAPI* test = e.handle->cosInstance->testAPI();
    ASSERT_NE(test, nullptr);
    auto* transport = dynamic_cast<BaseAPIEx_BrennModule*>(e.handle->cosInstance->baseAPI());
    ASSERT_NE(transport, nullptr);
    if (transport->moduleFeatures != nullptr) transport->moduleFeatures->deviceCheckSupported = false;

    EXPECT_EQ(test->checkDeviceValid(e.handle->devHandle, &e.ctx), COSRet::OK);
    EXPECT_EQ(e.commandsWithCode(0x08), 1u);
    EXPECT_EQ(test->testSM4(e.handle->devHandle, &e.ctx, 3), COSRet::OK);
    size_t n = 0;
    EXPECT_EQ(test->testSM2(e.handle->devHandle, &e.ctx, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(e.commandsWithCode(0xFE), 2u);
}

}  // namespace
