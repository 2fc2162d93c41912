// The partner template store against the emulated partner module (USB WBF,
// on the DeviceIo test device type), which keeps the items by slot on its
// own side, and the cores that give the store to the partner families.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_HIDKey.h"
#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "QMXVAPI_HIDMOCFPModule.h"
#include "QMXVAPI_WBFMOH160FPModule.h"
#include "TestAPI_HIDFPModule.h"
#include "TestAPI_WBFFPModule.h"
#include "aux/aux_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An emulated module with partnerStore on, connected under COS type 194, and a store object built
// over the connection's WBF transport; slot is an index record for slot 5.
class PartnerStore : public ::testing::Test {
protected:
    // Static so that it can feed the member initialiser of module, which runs before SetUp.
    static fpemu::FpModuleConfig partnerConfig() {
        fpemu::FpModuleConfig config;
        config.partnerStore = true;
        return config;
    }

    void SetUp() override {
        ASSERT_TRUE(device.registered());
        ASSERT_EQ(COSRet::OK, auxtest::connect(194, device.element().devName, &ctx, &handle));
        dev = handle->devHandle;
        // A dynamic_cast to the wrong base API gives a null transport, which the next assertion
        // catches.
        store.reset(new QMXVAPI_WBFMOH160FPModule(dynamic_cast<BaseAPIEx_WBFKey*>(handle->cosInstance->baseAPI())));
        ASSERT_NE(nullptr, store->transport());
        // Index 5 becomes the first payload byte of every slot packet the tests expect.
        COSAPI_InitFPRecord_Index(&slot, 5);
        // Drops whatever the connection sent, so sent() holds only the test body's packets.
        module->clearCommands();
    }
    void TearDown() override {
        // The store is released before the connection it was built over is closed.
        store.reset();
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
    }

    std::vector<std::pair<int, Bytes>> sent() const {
        std::vector<std::pair<int, Bytes>> out;
        for (const auto& c : module->commands()) out.emplace_back(c.code, c.payload);
        return out;
    }

    // Declared before device, which is built from it, so the declaration order must stay.
    std::shared_ptr<fpemu::FpModule> module = std::make_shared<fpemu::FpModule>(partnerConfig());
    fpemu::FpModuleTestDevice device{module};
    _COSAPIContext* handle = nullptr;
    void* dev = nullptr;
    _cosDeviceContext ctx = auxtest::patientContext();
    std::unique_ptr<QMXVAPI_WBFMOH160FPModule> store;
    _COSAPI_FPRecord slot{};
};

TEST_F(PartnerStore, SelfDataIsExactly32Bytes) {
    const Bytes data(33, 0x5C);
    // 31 and 33 are both DATA_LEN_ERROR; only exactly 32 is accepted.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, store->setSelfData(dev, &ctx, data.data(), 31));
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, store->setSelfData(dev, &ctx, data.data(), 33));
    // A null pointer with the right length is ARGUMENTBAD, and none of the three refusals sends a
    // packet.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store->setSelfData(dev, &ctx, nullptr, 32));
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(COSRet::OK, store->setSelfData(dev, &ctx, data.data(), 32));
    // The 32 bytes go out unchanged under code 0x50, with no slot byte in front.
    EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0x50, Bytes(32, 0x5C)}}), sent());
}

TEST_F(PartnerStore, TemplatesAndHashesAreKeptBySlot) {
    const Bytes tmpl = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(COSRet::OK, store->setTemplate(dev, &ctx, &slot, tmpl.data(), tmpl.size()));
    Bytes hash(32);
    for (size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<uint8_t>(i);
    // The hash must be 32 bytes; 31 is refused without a packet, as the two-packet log below
    // shows.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, store->setHash(dev, &ctx, &slot, hash.data(), 31));
    ASSERT_EQ(COSRet::OK, store->setHash(dev, &ctx, &slot, hash.data(), 32));
    // Each slot packet is the slot byte 0x05 then the data: 1 + 7 = 8 bytes under 0x51 for the
    // template, 1 + 32 = 33 under 0x53 for the hash.
    Bytes expectedTemplate = {0x05};
    expectedTemplate.insert(expectedTemplate.end(), tmpl.begin(), tmpl.end());
    Bytes expectedHash = {0x05};
    expectedHash.insert(expectedHash.end(), hash.begin(), hash.end());
    EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0x51, expectedTemplate}, {0x53, expectedHash}}), sent());

    size_t n = 0;
    // A null buffer learns the stored length, 7.
    ASSERT_EQ(COSRet::OK, store->getTemplate(dev, &ctx, &slot, nullptr, &n));
    EXPECT_EQ(tmpl.size(), n);
    Bytes out(n - 1);
    // n is set to 6 inside the call; the too-small buffer leaves it at 6 instead of raising it to
    // 7.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store->getTemplate(dev, &ctx, &slot, out.data(), &(n = out.size())));
    EXPECT_EQ(out.size(), n);
    out.resize(16);
    n = out.size();
    // A larger buffer is accepted and n comes back as 7, the bytes written, so the vector is cut
    // to that.
    ASSERT_EQ(COSRet::OK, store->getTemplate(dev, &ctx, &slot, out.data(), &n));
    out.resize(n);
    EXPECT_EQ(tmpl, out);
    out.assign(32, 0);
    n = 32;
    ASSERT_EQ(COSRet::OK, store->getHash(dev, &ctx, &slot, out.data(), &n));
    EXPECT_EQ(hash, out);

    // A slot the module has nothing for: its status comes back mapped.
    _COSAPI_FPRecord empty{};
    // Slot 9 was never written, so the module's error status reaches the caller as
    // DEV_STORAGE_ERROR.
    COSAPI_InitFPRecord_Index(&empty, 9);
    n = 32;
    EXPECT_EQ(COSRet::DEV_STORAGE_ERROR, store->getHash(dev, &ctx, &empty, out.data(), &n));
}

TEST_F(PartnerStore, FingerNamesTravelInA96ByteField) {
    // 95 characters plus the terminator fill the 96-byte field: 1 slot byte + 96 = 97 bytes, the
    // last letter at [95] and the zero at [96].
    const std::string longest(95, 'n');
    ASSERT_EQ(COSRet::OK, store->setFingerName(dev, &ctx, &slot, longest.c_str()));
    const std::vector<std::pair<int, Bytes>> s = sent();
    ASSERT_EQ(1u, s.size());
    ASSERT_EQ(97u, s[0].second.size());
    EXPECT_EQ(0x05, s[0].second[0]);
    EXPECT_EQ('n', s[0].second[95]);
    EXPECT_EQ(0x00, s[0].second[96]);
    // 96 characters would need 97 bytes with the terminator, so they are refused.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, store->setFingerName(dev, &ctx, &slot, std::string(96, 'n').c_str()));

    ASSERT_EQ(COSRet::OK, store->setFingerName(dev, &ctx, &slot, "abc"));
    size_t n = 0;
    // The length reported for "abc" is 4, counting the terminator.
    ASSERT_EQ(COSRet::OK, store->getFingerName(dev, &ctx, &slot, nullptr, &n));
    EXPECT_EQ(4u, n);
    char name[8] = "xxxxxxx";
    // 3 leaves no room for the terminator, so a buffer that only fits the letters is
    // BUFFER_TOO_SMALL.
    n = 3;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store->getFingerName(dev, &ctx, &slot, name, &n));
    n = sizeof name;
    // With room, n is set to 4 and the copy ends in its zero, so EXPECT_STREQ sees "abc" over the
    // earlier x's.
    ASSERT_EQ(COSRet::OK, store->getFingerName(dev, &ctx, &slot, name, &n));
    EXPECT_EQ(4u, n);
    EXPECT_STREQ("abc", name);
}

TEST_F(PartnerStore, FidoMessagesAndTheMultiFingerSwitch) {
    const Bytes message = {0x10, 0x20, 0x30};
    size_t n = 0;
    // A zero-length message is refused as ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store->sendFidoCommand(dev, &ctx, message.data(), 0, nullptr, &n));
    // A null answer buffer only reports the length, here 5, which sizes the buffer for the next
    // call.
    ASSERT_EQ(COSRet::OK, store->sendFidoCommand(dev, &ctx, message.data(), message.size(), nullptr, &n));
    Bytes answer(n);
    ASSERT_EQ(COSRet::OK, store->sendFidoCommand(dev, &ctx, message.data(), message.size(), answer.data(), &n));
    // The emulated module answers 0x90 0x00 then the message reversed, which shows the message
    // arrived intact and in order.
    EXPECT_EQ((Bytes{0x90, 0x00, 0x30, 0x20, 0x10}), answer);

    // The log is cleared so that it shows the flag packets alone.
    module->clearCommands();
    // Starts at 7 so that a flag left unwritten would show.
    uint8_t on = 7;
    // A nonzero flag, here 2, goes out as 0x55 and reads back as 1; 0 goes out as 0xFF and reads
    // back as 0.
    ASSERT_EQ(COSRet::OK, store->setMultiFingerFlag(dev, &ctx, 2));
    ASSERT_EQ(COSRet::OK, store->getMultiFingerFlag(dev, &ctx, &on));
    EXPECT_EQ(1, on);
    ASSERT_EQ(COSRet::OK, store->setMultiFingerFlag(dev, &ctx, 0));
    ASSERT_EQ(COSRet::OK, store->getMultiFingerFlag(dev, &ctx, &on));
    EXPECT_EQ(0, on);
    // A null output is refused with no packet, as the four-packet log shows.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store->getMultiFingerFlag(dev, &ctx, nullptr));
    const std::vector<std::pair<int, Bytes>> expected = {{0xA6, {0x55}}, {0xA5, {}}, {0xA6, {0xFF}}, {0xA5, {}}};
    EXPECT_EQ(expected, sent());
}

// Every slot operation takes an index record only.
TEST_F(PartnerStore, SlotsMustBeIndexRecords) {
    _COSAPI_FPRecord data{};
    const uint8_t bytes[32] = {1};
    ASSERT_EQ(COSRet::OK, COSAPI_InitFPRecord_Data(&data, bytes, sizeof bytes));
    size_t n = 32;
    uint8_t out[32];
    char name[8];
    // A data record and a missing record are each refused by all six slot operations.
    for (const _COSAPI_FPRecord* record : {static_cast<const _COSAPI_FPRecord*>(&data),
                                           static_cast<const _COSAPI_FPRecord*>(nullptr)}) {
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setTemplate(dev, &ctx, record, bytes, sizeof bytes));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getTemplate(dev, &ctx, record, out, &n));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setHash(dev, &ctx, record, bytes, sizeof bytes));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getHash(dev, &ctx, record, out, &n));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setFingerName(dev, &ctx, record, "a"));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getFingerName(dev, &ctx, record, name, &n));
    }
    // On a valid slot, a zero-length template and a null length pointer are refused too, and
    // nothing in this test reaches the module.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store->setTemplate(dev, &ctx, &slot, bytes, 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store->getTemplate(dev, &ctx, &slot, out, nullptr));
    EXPECT_TRUE(sent().empty());
    // The data record is released with the free call that matches its init.
    COSAPI_FreeFPRecord(&data);
}

// The slot travels in one byte: an index beyond it would address the slot
// of its low eight bits (256 would overwrite slot 0), so it is refused.
TEST_F(PartnerStore, SlotsBeyondOneByteAreRefused) {
    const uint8_t bytes[32] = {1};
    size_t n = 32;
    uint8_t out[32];
    char name[8];
    // 0x100 and 0x105 would land on slots 0 and 5, their low bytes, and the largest size_t on slot
    // 0xFF.
    for (size_t index : {size_t{0x100}, size_t{0x105}, ~size_t{0}}) {
        SCOPED_TRACE(index);
        _COSAPI_FPRecord wide{};
        COSAPI_InitFPRecord_Index(&wide, index);
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setTemplate(dev, &ctx, &wide, bytes, sizeof bytes));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getTemplate(dev, &ctx, &wide, out, &n));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setHash(dev, &ctx, &wide, bytes, sizeof bytes));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getHash(dev, &ctx, &wide, out, &n));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->setFingerName(dev, &ctx, &wide, "a"));
        EXPECT_EQ(COSRet::ARGUMENTBAD, store->getFingerName(dev, &ctx, &wide, name, &n));
    }
    EXPECT_TRUE(sent().empty());
    // The last slot a byte names is an ordinary slot.
    _COSAPI_FPRecord last{};
    COSAPI_InitFPRecord_Index(&last, 0xFF);
    // Slot 0xFF is accepted and goes out as the first payload byte.
    ASSERT_EQ(COSRet::OK, store->setHash(dev, &ctx, &last, bytes, sizeof bytes));
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(0xFF, sent()[0].second[0]);
}

// The template, the command code and the slot byte travel in one module
// packet, whose 16-bit length the USB frame counts with the packet's own
// ten bytes: a longer template is refused with the packet's code before
// anything is sent, and a length near the top of size_t before anything is
// sized from it.
TEST_F(PartnerStore, TemplatesTheSlotCannotHoldAreRefused) {
    // 0xFFFF - 10 - 2 = 0xFFF3, that is 65523 bytes, the largest template the test expects to
    // pass.
    constexpr size_t kLargest = 0xFFFF - 10 - 2;
    // Real bytes for the lengths a caller can have; the two at the top
    // must be refused before any byte is read.
    const Bytes bytes(0x100000, 0x7A);
    // kLargest + 1 is the first length refused; SIZE_MAX shows the check does not add to the
    // length first, since SIZE_MAX + 12 would wrap to 11.
    for (size_t length : {kLargest + 1, size_t{0xFFFE}, bytes.size(), SIZE_MAX - 1, SIZE_MAX}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(COSRet::DATA_LEN_ERROR, store->setTemplate(dev, &ctx, &slot, bytes.data(), length));
    }
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(COSRet::OK, store->setTemplate(dev, &ctx, &slot, bytes.data(), kLargest));
    ASSERT_EQ(1u, sent().size());
    // The payload is the slot byte plus the template, kLargest + 1 = 65524 bytes.
    EXPECT_EQ(kLargest + 1, sent()[0].second.size());
}

TEST(PartnerStoreGuards, MissingTransportIsRefusedFirst) {
    // With no transport, the HID store returns BASEAPI_INVALID before its null pointers or zero
    // length are looked at.
    QMXVAPI_HIDMOCFPModule store(nullptr);
    _COSAPI_FPRecord slot{};
    COSAPI_InitFPRecord_Index(&slot, 1);
    uint8_t flag = 0;
    EXPECT_EQ(COSRet::BASEAPI_INVALID, store.setSelfData(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, store.getMultiFingerFlag(nullptr, nullptr, &flag));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, store.setFingerName(nullptr, nullptr, &slot, "x"));
}

// Which connections carry the store and the self-tests, on one transport.
TEST(PartnerCores, PartnerFamiliesGetTheStoreOnTheirTransport) {
    // Each of these four types builds a WBF store on the instance's own base API.
    for (int cosType : {132, 133, 134, 165}) {
        COSInstance* raw = nullptr;
        ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, cosType, &raw)) << cosType;
        // Owning the instance right after creation frees it even when a later ASSERT returns
        // early.
        std::unique_ptr<COSInstance> instance(raw);
        auto* store = dynamic_cast<QMXVAPI_WBFMOH160FPModule*>(instance->qmxvAPI());
        ASSERT_NE(nullptr, store) << cosType;
        EXPECT_EQ(instance->baseAPI(), store->transport());
    }
    COSInstance* raw = nullptr;
    // Type 136 gets the HID store and HID test API, both sharing the instance's base API.
    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 136, &raw));
    std::unique_ptr<COSInstance> hid(raw);
    auto* store = dynamic_cast<QMXVAPI_HIDMOCFPModule*>(hid->qmxvAPI());
    auto* test = dynamic_cast<TestAPI_HIDFPModule*>(hid->testAPI());
    ASSERT_NE(nullptr, store);
    ASSERT_NE(nullptr, test);
    EXPECT_EQ(hid->baseAPI(), store->transport());
    EXPECT_EQ(hid->baseAPI(), test->transport());
}

}  // namespace
