// What each of the HID key, the serial module line and the customer key
// adds to the command set: its frames as the emulated key reads them with
// its own parsers, and the transport's rules on its channel.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BaseAPIEx_HIDKey.h"
#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_Z581Quenta.h"
#include "DevAPI_SKFKey.h"
#include "DevAPI_SKFSerial.h"
#include "DeviceIo.h"
#include "HidKeyDevice.h"
#include "HidReportTestDevice.h"
#include "OpenSslKeys.h"
#include "ProtocalParam_HIDKey.h"
#include "SKFAPI_SKFKey.h"
#include "SKFAPI_SKFSerial.h"
#include "SKFAPI_Z581Quenta.h"
#include "SerialDevice.h"
#include "SerialKeyModel.h"
#include "SerialModels.h"
#include "SkfSuite.h"
#include "TestDevKeys.h"
#include "TestDevType.h"
#include "VtrnFrameDevice.h"

namespace skftest {
namespace {

constexpr uint64_t READ_TIMEOUT_MS = 3000;

// A connection to a device model of the test device type.
class TestDevLine {
public:
    TestDevLine(int32_t type, std::shared_ptr<testdev::DeviceModel> model) : m_devices(type) {
        EXPECT_EQ(DevRet::OK, m_devices.registration());
        m_devices.addDevice("key0", std::move(model));
        const DevEnumElement element = m_devices.element("key0");
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = READ_TIMEOUT_MS;
    }
    ~TestDevLine() {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    testdev::TestDeviceType m_devices;
    DevHandle* handle = nullptr;
    _cosDeviceContext ctx{};
};

// --- the HID key -----------------------------------------------------------------

// The reports of a message as the key expects them: "VTRN", id 0xD0, the
// length and 57 bytes; then "VTRN", a sequence byte and 59 bytes each; every
// report zero-padded to 64 bytes.
std::vector<Bytes> hidReports(const Bytes& body) {
    std::vector<Bytes> reports;
    size_t at = std::min<size_t>(57, body.size());
    Bytes first = cat({text("VTRN"), {0xD0}, be16(static_cast<uint32_t>(body.size())), Bytes(body.begin(), body.begin() + at)});
    first.resize(64, 0);
    reports.push_back(first);
    for (uint8_t sequence = 0; at < body.size(); ++sequence) {
        const size_t n = std::min<size_t>(59, body.size() - at);
        Bytes next = cat({text("VTRN"), {sequence}, Bytes(body.begin() + at, body.begin() + at + n)});
        next.resize(64, 0);
        reports.push_back(next);
        at += n;
    }
    return reports;
}

// The HID key on the in-process test device, with the transport of one of
// the two cores: SKFMOSKeyCore's (no option byte: the record's trailing
// report is read) or SKFCore's (option byte 0: none is read). The key's
// device class initialises the device, which gives the transport its named
// lock.
class HidKey {
public:
    enum class Core { MOSKey, SKFCore };

    HidKey(Core core, bool keySendsTrailingReport)
        : key(std::make_shared<skemu::HidKeyDevice>(card, keySendsTrailingReport)),
          device(std::make_shared<hidemu::HidReportTestDevice>(key)),
          line(testdev::TestDeviceType::DEFAULT_TYPE, device),
          transport(core == Core::MOSKey ? new BaseAPIEx_HIDKey : new BaseAPIEx_HIDKey(0)),
          device_(transport.get()),
          api(transport.get()) {
        static const char kName[] = "hid&7c1e&100c&key0";
        EXPECT_EQ(COSRet::OK,
                  device_.initdevice(dev(), ctx(), reinterpret_cast<const uint8_t*>(kName), sizeof kName - 1));
    }

    void* dev() { return line.handle; }
    void* ctx() { return &line.ctx; }
    size_t reads() const {
        size_t n = 0;
        for (const auto& t : device->transfers()) n += t.mode == DEV_MODE_RECEIVE ? 1 : 0;
        return n;
    }

    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::HidKeyDevice> key;
    std::shared_ptr<hidemu::HidReportTestDevice> device;
    TestDevLine line;
    std::unique_ptr<BaseAPIEx_HIDKey> transport;
    DevAPI_SKFKey device_;
    SKFAPI_SKFKey api;
};

TEST(SkfHidKey, CommandsAreCutInto64ByteReportsAtTheirBoundaries) {
    HidKey k(HidKey::Core::MOSKey, true);
    // digestUpdate sends its data behind the 7 bytes of header and Lc.
    const struct {
        size_t apdu;
        size_t reports;
    } rows[] = {{57, 1}, {58, 2}, {116, 2}, {117, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.apdu);
        const size_t before = k.key->reports().hostReports().size();
        const Bytes data = ossltest::randomBytes(row.apdu - 7);
        k.api.digestUpdate(k.dev(), k.ctx(), data.data(), data.size());
        const std::vector<Bytes> apdus = k.card->apdus();
        ASSERT_FALSE(apdus.empty());
        ASSERT_EQ(row.apdu, apdus.back().size());
        EXPECT_EQ(data, Bytes(apdus.back().end() - static_cast<long>(data.size()), apdus.back().end()));

        const std::vector<Bytes> all = k.key->reports().hostReports();
        const std::vector<Bytes> sent(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(row.reports, sent.size());
        EXPECT_EQ(hidReports(apdus.back()), sent);
    }
    EXPECT_TRUE(k.key->reports().protocolErrors().empty());
    // The framing record's own default id is the other keys' 0xC0; the
    // command set's records carry 0xD0.
    EXPECT_EQ(0xC0, ProtocalParam_HIDKey().reportId);
}

TEST(SkfHidKey, TheTrailingReportFollowsTheCoreThatBuiltTheTransport) {
    // getDevInfo's 236 reply bytes take five reports.
    const struct {
        const char* name;
        HidKey::Core core;
        bool keySends;
        size_t readsPerReply;
        size_t leftOver;
    } rows[] = {
        {"MOS key: one trailing report read and dropped", HidKey::Core::MOSKey, true, 6, 0},
        {"SKF core: none read", HidKey::Core::SKFCore, false, 5, 0},
        {"SKF core on a key that sends one: it stays unread", HidKey::Core::SKFCore, true, 5, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HidKey k(row.core, row.keySends);
        _COSAPI_SKF_DevInfo info{};
        ASSERT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
        EXPECT_EQ(row.readsPerReply, k.reads());
        EXPECT_EQ(row.leftOver, k.device->queuedReports());
        // A report left over has no 0xD0 at its id position: the next reply
        // is found behind it.
        uint8_t random[8];
        EXPECT_EQ(COSRet::OK, k.api.genRandom(k.dev(), k.ctx(), random, sizeof random));
        EXPECT_EQ(row.leftOver, k.device->queuedReports());
    }
}

TEST(SkfHidKey, ReportsOfAnotherIdAreSkippedAndRepliesWithoutStatusRefused) {
    HidKey k(HidKey::Core::MOSKey, true);
    _COSAPI_SKF_DevInfo info{};
    ASSERT_TRUE(k.key->inject(skemu::Fault::Garbage));
    EXPECT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    ASSERT_TRUE(k.key->inject(skemu::Fault::ShortReply));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    // The raw command hands back the one byte as it came.
    const Bytes getRandom = {0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x04};
    ASSERT_TRUE(k.key->inject(skemu::Fault::ShortReply));
    Bytes out(16);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, k.api.sendCommand(k.dev(), k.ctx(), getRandom.data(), getRandom.size(), out.data(), &length));
    EXPECT_EQ(1u, length);
    EXPECT_TRUE(k.key->reports().protocolErrors().empty());
}

TEST(SkfHidKey, ExchangesOfTwoThreadsDoNotInterleave) {
    DevAPI_SKFKey bare(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, bare.initdevice(nullptr, nullptr, reinterpret_cast<const uint8_t*>("k"), 1));

    // One thread's replies take six reports, the other's two; their reports
    // mixed would break both. (Operations of several exchanges are not
    // atomic: another thread's command may spend a challenge.)
    HidKey k(HidKey::Core::MOSKey, true);
    constexpr int kRounds = 40;
    std::vector<COSRet> results(2 * kRounds, COSRet::UNKOWN);
    std::vector<_COSAPI_SKF_DevInfo> infos(kRounds);
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) results[kRounds + i] = k.api.getDevInfo(k.dev(), k.ctx(), &infos[i]);
    });
    for (int i = 0; i < kRounds; ++i) {
        uint8_t random[8];
        results[i] = k.api.genRandom(k.dev(), k.ctx(), random, sizeof random);
    }
    other.join();
    for (COSRet r : results) EXPECT_EQ(COSRet::OK, r);
    _COSAPI_SKF_DevInfo alone{};
    ASSERT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &alone));
    for (const auto& info : infos) EXPECT_EQ(0, std::memcmp(&alone, &info, sizeof info));
    EXPECT_TRUE(k.key->reports().protocolErrors().empty());
    EXPECT_EQ(0u, k.device->queuedReports());
}

// --- the serial module line ----------------------------------------------------------

// The key on a pseudo-terminal, opened as the serial device type.
class SerialKey {
public:
    explicit SerialKey(std::shared_ptr<serialemu::ModuleLineModel> model)
        : model(std::move(model)), device(pty.master(), this->model) {
        ctx.serial = {115200, 0, 3, 0, 0};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = READ_TIMEOUT_MS;
        DevEnumElement element{};
        element.devType = 0x14;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, &ctx, &handle));
    }
    ~SerialKey() {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    void* dev() { return handle; }
    void* ctx_() { return &ctx; }
    // A link key on the transport, as a serial module's device class
    // installs one.
    void installLinkKey(const serialemu::LinkKey& link) {
        ASSERT_EQ(COSRet::OK, transport.cryptParam.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, link.key.data(),
                                                              link.key.size(), link.iv.data(), link.iv.size()));
        transport.activeCryptParam = &transport.cryptParam;
    }

    std::shared_ptr<serialemu::ModuleLineModel> model;
    serialemu::PtyPair pty;
    serialemu::SerialDevice device;
    _cosDeviceContext ctx{};
    DevHandle* handle = nullptr;
    BaseAPIEx_SerialFPModule transport;
};

serialemu::LinkKey testLinkKey() {
    serialemu::LinkKey link;
    for (size_t i = 0; i < link.key.size(); ++i) link.key[i] = static_cast<uint8_t>(0x30 + i);
    for (size_t i = 0; i < link.iv.size(); ++i) link.iv[i] = static_cast<uint8_t>(0xA0 ^ i);
    return link;
}
Bytes keyBytes(const serialemu::LinkKey& link) { return Bytes(link.key.begin(), link.key.end()); }
Bytes ivBytes(const serialemu::LinkKey& link) { return Bytes(link.iv.begin(), link.iv.end()); }

// SKFAPI_SKFSerial whose challenge, once fetched, is followed by a link key
// on its transport: the next exchange of the same operation must go
// enciphered.
class KeyAfterChallenge : public SKFAPI_SKFSerial {
public:
    explicit KeyAfterChallenge(SerialKey& line) : SKFAPI_SKFSerial(&line.transport), m_line(line) {}
    COSRet genRandom(void* dev, void* ctx, uint8_t* out, size_t length) override {
        const COSRet r = SKFAPI_SKFSerial::genRandom(dev, ctx, out, length);
        m_line.installLinkKey(testLinkKey());
        return r;
    }

private:
    SerialKey& m_line;
};

TEST(SkfSerial, PacketsArePlainWithoutALinkKeyAndEncipheredUnderOne) {
    const serialemu::LinkKey link = testLinkKey();
    auto card = std::make_shared<skemu::SmartKeyCard>();
    ASSERT_TRUE(card->addApplication({"APP", "admin123", 10, "user1234", 6}));
    auto key = std::make_shared<skemu::SerialKeyModel>(card, link);
    SerialKey line(key);
    SKFAPI_SKFSerial api(&line.transport);

    // As the serial cores leave the line: their device class installs no
    // link key, so flag byte 0 and the APDU itself.
    DevAPI_SKFSerial device(&line.transport);
    const Bytes someKey(16, 0x11);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, device.setCommCryptKey(line.dev(), line.ctx_(), someKey.data(), someKey.size()));
    EXPECT_EQ(nullptr, line.transport.activeCryptParam);
    _COSAPI_SKF_AppOpenInfo open{};
    ASSERT_EQ(COSRet::OK, api.openApplication(line.dev(), line.ctx_(), reinterpret_cast<const uint8_t*>("APP"), 3, &open));
    const uint16_t app = card->openHandle("APP").value_or(0);
    ASSERT_EQ(1u, key->frames().size());
    EXPECT_EQ(0, key->frames()[0].flags);
    EXPECT_EQ(card->apdus().back(), key->frames()[0].payload);

    // With a link key every exchange of an operation (challenge, verify)
    // carries flag 1 and the APDU under SM4-CBC; the key's enciphered
    // replies are deciphered before their status word counts.
    line.installLinkKey(link);
    const Bytes pin = text("user1234");
    ASSERT_EQ(COSRet::OK, api.verifyPin(line.dev(), line.ctx_(), 1, app, pin.data(), pin.size()));
    const std::vector<serialemu::ModulePacket> frames = key->frames();
    const std::vector<Bytes> apdus = card->apdus();
    ASSERT_EQ(3u, frames.size());
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(1, frames[i].flags);
        EXPECT_EQ(ossltest::sm4Cipher(EVP_sm4_cbc(), true, keyBytes(link), ivBytes(link), apdus[i], true),
                  frames[i].payload);
    }
    EXPECT_TRUE(card->pinStatus("APP", skemu::PinType::User)->verified);

    // The raw command goes as given whatever the link key (here a plain
    // packet, which the key answers in plain), and comes back as the whole
    // packet read.
    const Bytes raw = vtrnemu::modulePacket({0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x04}, false);
    Bytes out(64);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, api.sendCommand(line.dev(), line.ctx_(), raw.data(), raw.size(), out.data(), &length));
    EXPECT_EQ(raw, key->frames().back().wire);
    ASSERT_GE(length, 12u);
    EXPECT_EQ((Bytes{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x06}), Bytes(out.begin(), out.begin() + 8));
    EXPECT_EQ(16u, length);
    const Bytes payload(out.begin() + 8, out.begin() + 14);
    EXPECT_EQ(be16(serialemu::deviceCrc16(payload)), Bytes(out.begin() + 14, out.begin() + 16));
}

TEST(SkfSerial, TheLinkKeyIsReadBeforeEachExchange) {
    auto card = std::make_shared<skemu::SmartKeyCard>();
    ASSERT_TRUE(card->addApplication({"APP", "admin123", 10, "user1234", 6}));
    auto key = std::make_shared<skemu::SerialKeyModel>(card, testLinkKey());
    SerialKey line(key);
    KeyAfterChallenge api(line);
    _COSAPI_SKF_AppOpenInfo open{};
    ASSERT_EQ(COSRet::OK, api.openApplication(line.dev(), line.ctx_(), reinterpret_cast<const uint8_t*>("APP"), 3, &open));
    const uint16_t app = card->openHandle("APP").value_or(0);

    const Bytes pin = text("user1234");
    ASSERT_EQ(COSRet::OK, api.verifyPin(line.dev(), line.ctx_(), 1, app, pin.data(), pin.size()));
    const std::vector<serialemu::ModulePacket> frames = key->frames();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(0, frames[1].flags);  // the challenge, before the key came
    EXPECT_EQ(1, frames[2].flags);  // the verify command of the same operation
}

TEST(SkfSerial, AnEncipheredReplyWithoutALinkKeyIsRefused) {
    const serialemu::LinkKey link = testLinkKey();
    // A key that answers every packet enciphered.
    auto model = std::make_shared<serialemu::ModuleLineModel>(
        [link](const serialemu::ModulePacket&, size_t) {
            return serialemu::now(serialemu::ModuleLineModel::packet({0x01, 0x02, 0x90, 0x00}, &link));
        });
    SerialKey line(model);
    SKFAPI_SKFSerial api(&line.transport);
    uint8_t random[2];
    EXPECT_EQ(COSRet::ARGUMENTBAD, api.genRandom(line.dev(), line.ctx_(), random, sizeof random));
    // Under the key it deciphers.
    line.installLinkKey(link);
    EXPECT_EQ(COSRet::OK, api.genRandom(line.dev(), line.ctx_(), random, sizeof random));
    EXPECT_EQ((Bytes{0x01, 0x02}), Bytes(random, random + 2));
}

TEST(SkfSerial, APacketCutShortRunsIntoTheReadTimeOut) {
    auto card = std::make_shared<skemu::SmartKeyCard>();
    auto key = std::make_shared<skemu::SerialKeyModel>(card);
    SerialKey line(key);
    SKFAPI_SKFSerial api(&line.transport);
    line.ctx.timeoutMs = 200;
    ASSERT_TRUE(key->inject(skemu::Fault::ShortReply));
    _COSAPI_SKF_DevInfo info{};
    EXPECT_EQ(COSRet::DEV_TIMEOUT, api.getDevInfo(line.dev(), line.ctx_(), &info));
    line.ctx.timeoutMs = READ_TIMEOUT_MS;
    EXPECT_EQ(COSRet::OK, api.getDevInfo(line.dev(), line.ctx_(), &info));
}

// --- the customer key --------------------------------------------------------------------

// Counts the reads the host makes of the customer key.
class CountedReads : public testdev::DeviceModel {
public:
    explicit CountedReads(std::shared_ptr<skemu::CustomerKeyModel> key) : m_key(std::move(key)) {}
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        if (exchange.mode == DEV_MODE_RECEIVE) ++reads;
        return m_key->exchange(exchange, reply);
    }
    std::atomic<size_t> reads{0};

private:
    std::shared_ptr<skemu::CustomerKeyModel> m_key;
};

class CustomerKey {
public:
    CustomerKey()
        : key(std::make_shared<skemu::CustomerKeyModel>(card)),
          counted(std::make_shared<CountedReads>(key)),
          line(skemu::CustomerKeyModel::DEVICE_TYPE, counted),
          api(&transport) {}

    void* dev() { return line.handle; }
    void* ctx() { return &line.ctx; }

    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    std::shared_ptr<skemu::CustomerKeyModel> key;
    std::shared_ptr<CountedReads> counted;
    TestDevLine line;
    BaseAPIEx_Z581Quenta transport;
    SKFAPI_Z581Quenta api;
};

TEST(SkfCustomerKey, RequestsFillOneFrameOf8192Bytes) {
    CustomerKey k;
    // closeApplication: a 9-byte APDU, 21 bytes of frame and 8171 zeros
    // (the key has no such application open, which does not matter here).
    k.api.closeApplication(k.dev(), k.ctx(), 0x0102);
    std::vector<skemu::CustomerKeyModel::Request> requests = k.key->requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ((Bytes{0x80, 0x28, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02}), requests[0].data);
    EXPECT_EQ(8192u, requests[0].size);
    EXPECT_TRUE(requests[0].checksumOk);
    EXPECT_EQ((std::vector<uint8_t>{0x70, 0x04}), Bytes(requests[0].type, requests[0].type + 2));

    // digestUpdate carries its data behind 7 bytes: an APDU of 8180 bytes
    // fills the frame exactly; one of 8181 is refused before anything is
    // written.
    const Bytes fits = ossltest::randomBytes(8180 - 7);
    k.api.digestUpdate(k.dev(), k.ctx(), fits.data(), fits.size());
    requests = k.key->requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(8180u, requests[1].data.size());
    EXPECT_EQ(8192u, requests[1].size);
    EXPECT_TRUE(requests[1].checksumOk);
    const Bytes tooLong = ossltest::randomBytes(8181 - 7);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, k.api.digestUpdate(k.dev(), k.ctx(), tooLong.data(), tooLong.size()));
    EXPECT_EQ(2u, k.key->requests().size());
}

TEST(SkfCustomerKey, OneSessionIdPerOperationAndEachReadsItsOwnReply) {
    CustomerKey k;
    ASSERT_TRUE(k.card->addApplication({"APP", "admin123", 10, "user1234", 6}));
    _COSAPI_SKF_AppOpenInfo open{};
    ASSERT_EQ(COSRet::OK, k.api.openApplication(k.dev(), k.ctx(), reinterpret_cast<const uint8_t*>("APP"), 3, &open));
    const uint16_t app = k.card->openHandle("APP").value_or(0);

    // The verification's challenge, fetched through the object's own
    // genRandom, goes with the verify command's session id.
    const Bytes pin = text("user1234");
    ASSERT_EQ(COSRet::OK, k.api.verifyPin(k.dev(), k.ctx(), 1, app, pin.data(), pin.size()));
    std::vector<skemu::CustomerKeyModel::Request> requests = k.key->requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(requests[1].session, requests[2].session);

    // Operations draw their ids apart (from the cryptographic generator,
    // not from the clock: calls within one second differ too).
    std::set<uint16_t> sessions;
    for (int i = 0; i < 8; ++i) {
        uint8_t random[8];
        ASSERT_EQ(COSRet::OK, k.api.genRandom(k.dev(), k.ctx(), random, sizeof random));
        sessions.insert(k.key->requests().back().session);
    }
    EXPECT_GT(sessions.size(), 4u);

    // A reply under another session id (a late answer to an earlier
    // command) is not taken: the operation reads past it to its own, for
    // commands and for the raw command alike.
    _COSAPI_SKF_DevInfo info{};
    ASSERT_TRUE(k.key->inject(skemu::Fault::WrongReportId));
    EXPECT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    ASSERT_TRUE(k.key->inject(skemu::Fault::WrongReportId));
    const Bytes getRandom = {0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x04};
    Bytes out(16);
    size_t length = out.size();
    EXPECT_EQ(COSRet::OK,
              k.api.sendCommand(k.dev(), k.ctx(), getRandom.data(), getRandom.size(), out.data(), &length));
    ASSERT_EQ(6u, length);
    EXPECT_EQ((Bytes{0x90, 0x00}), Bytes(out.begin() + 4, out.begin() + 6));
    EXPECT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
}

TEST(SkfCustomerKey, FrameStatusesAndChecksums) {
    CustomerKey k;
    _COSAPI_SKF_DevInfo info{};
    const struct {
        uint16_t status;
        COSRet result;
    } rows[] = {
        {1, COSRet::COMMAND_INVALID}, {2, COSRet::DEV_TIMEOUT},   {3, COSRet::COMMUNICATE_FAIL},
        {5, static_cast<COSRet>(0x80000057u)}, {6, COSRet::UNKOWN}, {0xFFFF, COSRet::UNKOWN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        k.key->answerNextWithStatus(row.status);
        EXPECT_EQ(row.result, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    }
    // A checksum that does not match, on a reply of status 0.
    ASSERT_TRUE(k.key->inject(skemu::Fault::BadCrc));
    EXPECT_EQ(COSRet::DEV_CHECKDATA_FAIL, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    ASSERT_TRUE(k.key->inject(skemu::Fault::ShortReply));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, k.api.getDevInfo(k.dev(), k.ctx(), &info));

    // A read that is no reply is shown on standard output and skipped.
    ASSERT_TRUE(k.key->inject(skemu::Fault::Garbage));
    ::testing::internal::CaptureStdout();
    const COSRet r = k.api.getDevInfo(k.dev(), k.ctx(), &info);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(COSRet::OK, r);
    EXPECT_EQ("invalid response: 4a554e4b204a554e4b204a55\n", shown);
}

TEST(SkfCustomerKey, ABusyKeyIsAskedAgainUpToTheHundredthRead) {
    CustomerKey k;
    _COSAPI_SKF_DevInfo info{};
    ASSERT_TRUE(k.key->inject(skemu::Fault::Busy, 3));
    EXPECT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    EXPECT_EQ(4u, k.counted->reads.load());

    // A hundred busy replies: the operation gives up after the hundredth
    // read, having paused 1, 2, ... 99 ms between them.
    k.counted->reads = 0;
    ASSERT_TRUE(k.key->inject(skemu::Fault::Busy, 100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(COSRet::DEV_TIMEOUT, k.api.getDevInfo(k.dev(), k.ctx(), &info));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(100u, k.counted->reads.load());
    EXPECT_GE(elapsed, std::chrono::milliseconds(99 * 100 / 2));
    // The key is there for the next command.
    EXPECT_EQ(COSRet::OK, k.api.getDevInfo(k.dev(), k.ctx(), &info));
}

}  // namespace
}  // namespace skftest
