// The CCID key transport: the reader reset, one command with its T=0
// follow-ups (6C: the command again with the card's Le; 61: GET RESPONSE
// until the card stops announcing data), against T=0 cards in an emulated
// reader on the emulated USB bus; the bounds of a chain behind the
// in-process test device type, which answers at once.
#include "BaseAPIEx_CCIDKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CmdSet_BinStream.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "DeviceIo.h"
#include "TestDevType.h"
#include "ccid_test_support.h"

namespace {

using namespace ccidtest;

Bytes dataOf(const CmdSet& set) { return Bytes(set.inData.get(), set.inData.get() + set.inLen); }

Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

class CardBehindReader : public ReaderOnBus {
protected:
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, &ctx));
        }
    }

    // Puts `inserted` in the reader (the fixture's T=0 card when NULL),
    // connects through DeviceIo and powers the card.
    void open(std::shared_ptr<ccidemu::Card> inserted = nullptr) {
        if (inserted) reader = std::make_shared<ccidemu::CcidReader>(inserted);
        usbemu::EmulatedDevice& device = addReader();
        DevEnumElement element{};
        element.devType = 0x0d;
        const std::string path = pathOf(device, 0);
        std::snprintf(element.devName, sizeof element.devName, "%s", path.c_str());
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        size_t atrLength = 0;
        ASSERT_EQ(COSRet::OK, transport.resetReader(handle, &ctx, nullptr, &atrLength));
    }

    COSRet command(const CmdSet& out, CmdSet& in) {
        EXPECT_EQ(COSRet::OK, in.resetInData());
        return transport.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in);
    }

    // The APDUs the reader passed to the card, from its XfrBlock messages.
    std::vector<Bytes> apdus() const {
        std::vector<Bytes> out;
        for (const Bytes& m : reader->messages()) {
            if (m[0] == 0x6F) out.emplace_back(m.begin() + 10, m.end());
        }
        return out;
    }

    BaseAPIEx_CCIDKey transport;
    ProtocalParam_CCIDKey param;
    DevHandle* handle = nullptr;
    _cosDeviceContext ctx = [] {
        _cosDeviceContext c{};
        c.timeoutFlag = 1;
        c.timeoutMs = 2000;
        return c;
    }();
};

TEST_F(CardBehindReader, ResetReaderReturnsTheAnswerToReset) {
    open();
    const Bytes atr = card->atr();
    Bytes buffer(64, 0xEE);
    size_t length = buffer.size();
    ASSERT_EQ(COSRet::OK, transport.resetReader(handle, &ctx, buffer.data(), &length));
    buffer.resize(length);
    EXPECT_EQ(atr, buffer);

    // As the loader asks at initialisation: no buffer, the length only.
    length = 0;
    EXPECT_EQ(COSRet::OK, transport.resetReader(handle, &ctx, nullptr, &length));
    EXPECT_EQ(atr.size(), length);
    Bytes small(2);
    length = small.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, transport.resetReader(handle, &ctx, small.data(), &length));
    EXPECT_EQ(atr.size(), length);
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.resetReader(handle, &ctx, small.data(), nullptr));

    reader->removeCard();
    length = buffer.size();
    EXPECT_EQ(COSRet::UNKOWN, transport.resetReader(handle, &ctx, buffer.data(), &length));  // reader's bError
}

TEST_F(CardBehindReader, WrongLengthIsAskedForAgainWithTheCardsLe) {
    card->setFile(counting(8));
    open();
    CmdSet_UKey out;
    ASSERT_EQ(COSRet::OK, out.compose(0x00, 0xB0, 0x00, 0x00, 0x10));
    CmdSet_UKey in;
    ASSERT_EQ(COSRet::OK, command(out, in));
    EXPECT_EQ(0x9000, in.sw);
    EXPECT_EQ(counting(8), dataOf(in));
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0xB0, 0x00, 0x00, 0x10}, {0x00, 0xB0, 0x00, 0x00, 0x08}}), card->log());
}

TEST_F(CardBehindReader, AnnouncedDataIsFetchedWithGetResponse) {
    struct Case {
        size_t size;
        size_t chunk;
        std::vector<Bytes> apdus;
    };
    const Case cases[] = {
        // 61 20, then 32 bytes with 61 05, then 5 bytes with 90 00.
        {37, 32, {{0x00, 0xCA, 0x01, 0x02}, {0x00, 0xC0, 0x00, 0x00, 0x20}, {0x00, 0xC0, 0x00, 0x00, 0x05}}},
        // 61 00 announces 256 bytes, fetched with Le 00.
        {300, 256, {{0x00, 0xCA, 0x01, 0x02}, {0x00, 0xC0, 0x00, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x2C}}},
    };
    open();
    size_t seen = 0;
    for (const Case& c : cases) {
        card->setObject(counting(c.size), c.chunk);
        CmdSet_UKeyEx out;
        ASSERT_EQ(COSRet::OK, out.compose(0x00, 0xCA, 0x01, 0x02));
        CmdSet_UKeyEx in;
        ASSERT_EQ(COSRet::OK, command(out, in)) << c.size;
        EXPECT_EQ(0x9000, in.sw) << c.size;
        EXPECT_EQ(counting(c.size), dataOf(in)) << c.size;
        const std::vector<Bytes> log = card->log();
        EXPECT_EQ(c.apdus, std::vector<Bytes>(log.begin() + static_cast<std::ptrdiff_t>(seen), log.end())) << c.size;
        seen = log.size();
    }
}

TEST_F(CardBehindReader, ChainEndsWithTheStatusOfItsLastAnswer) {
    auto scripted = std::make_shared<ccidemu::ScriptedCard>(std::vector<Bytes>{
        {0x61, 0x10}, {0x6A, 0x82},                          // GET RESPONSE refused
        {0x6C, 0x08}, {0x6C, 0x04},                          // a second 6C is the card's last word
        {0x90, 0x00},                                        // a stream that ends well
        {0xEE, 0x61, 0x03}, {0xAA, 0xBB, 0xCC, 0x90, 0x00},  // a stream that announces more
    });
    open(scripted);

    CmdSet_UKey select;
    ASSERT_EQ(COSRet::OK, select.compose(0x00, 0xA4, 0x04, 0x00, 0x10));
    CmdSet_UKey in;
    ASSERT_EQ(COSRet::OK, command(select, in));
    EXPECT_EQ(0x6A82, in.sw);
    EXPECT_EQ(0u, in.inLen);

    ASSERT_EQ(COSRet::OK, command(select, in));
    EXPECT_EQ(0x6C04, in.sw);

    CmdSet_BinStream stream;
    const Bytes raw = {0x80, 0x01, 0x02};
    ASSERT_EQ(COSRet::OK, stream.compose(raw.data(), raw.size()));
    CmdSet_BinStream streamIn;
    ASSERT_EQ(COSRet::OK, streamIn.resetInData());
    ASSERT_EQ(COSRet::OK, transport.sendCommand(handle, &ctx, nullptr, nullptr, nullptr, &stream, &streamIn));
    EXPECT_EQ((Bytes{0x90, 0x00}), dataOf(streamIn));
    streamIn.resetInData();
    ASSERT_EQ(COSRet::OK, transport.sendCommand(handle, &ctx, nullptr, nullptr, nullptr, &stream, &streamIn));
    EXPECT_EQ((Bytes{0xAA, 0xBB, 0xCC, 0x90, 0x00}), dataOf(streamIn));  // the first reply's 0xEE is dropped

    const std::vector<Bytes> expected = {
        {0x00, 0xA4, 0x04, 0x00, 0x10}, {0x00, 0xC0, 0x00, 0x00, 0x10},
        {0x00, 0xA4, 0x04, 0x00, 0x10}, {0x00, 0xA4, 0x04, 0x00, 0x08},
        raw,
        raw,                            {0x00, 0xC0, 0x00, 0x00, 0x03},
    };
    EXPECT_EQ(expected, scripted->log());
}

TEST_F(CardBehindReader, FailedOrStatuslessAnswersEndTheCommand) {
    auto scripted = std::make_shared<ccidemu::ScriptedCard>(std::vector<Bytes>{
        {0x90},                    // no status word
        {0x61, 0x02}, {0x01},      // a GET RESPONSE answer without one
        {0x61, 0x02}, {0x61, 0x02},  // the reader fails the GET RESPONSE
        {0x01, 0x02, 0x90, 0x00},
    });
    open(scripted);
    CmdSet_UKey out;
    ASSERT_EQ(COSRet::OK, out.compose(0x00, 0xCA, 0x00, 0x01));
    CmdSet_UKey in;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, command(out, in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, command(out, in));

    ccidemu::ReplyFault none;
    ccidemu::ReplyFault fails;
    fails.error = 0xFE;
    reader->addReplyFault(none);
    reader->addReplyFault(fails);
    EXPECT_EQ(COSRet::UNKOWN, command(out, in));  // the reader's failed command
    EXPECT_EQ(5u, scripted->log().size());        // nothing more was sent
    EXPECT_EQ(5u, apdus().size());

    ASSERT_EQ(COSRet::OK, command(out, in));
    EXPECT_EQ((Bytes{0x01, 0x02}), dataOf(in));
}

// ---------------------------------------------------------------------------
// Behind the test device type

class ChainBounds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, devices.registration());
        devices.addDevice("card", model);
        const DevEnumElement element = devices.element("card");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    }
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    // Answers every exchange with `answer`; counts the exchanges and keeps
    // the time-out each one came with.
    Bytes answer;
    size_t exchanges = 0;
    std::vector<uint64_t> timeouts;
    std::shared_ptr<testdev::FunctionModel> model =
        std::make_shared<testdev::FunctionModel>([this](const testdev::Exchange& e, std::vector<uint8_t>& reply) {
            ++exchanges;
            timeouts.push_back(e.context != nullptr ? e.context->timeoutMs : 0);
            reply = answer;
            return DevRet::OK;
        });
    testdev::TestDeviceType devices;
    DevHandle* handle = nullptr;
    BaseAPIEx_CCIDKey transport;
    ProtocalParam_CCIDKey param;
};

TEST_F(ChainBounds, CardThatNeverEndsItsChainIsCutOff) {
    CmdSet_UKey out;
    ASSERT_EQ(COSRet::OK, out.compose(0x00, 0xCA, 0x00, 0x01));
    CmdSet_UKey in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 1234;

    answer = {0x5A, 0x61, 0x01};  // one byte at a time, forever
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, transport.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(1 + BaseAPIEx_CCIDKey::MAX_GET_RESPONSE_ROUNDS, exchanges);
    // Every exchange went with the caller's context.
    EXPECT_EQ(std::vector<uint64_t>(exchanges, 1234), timeouts);

    // Full pieces forever: the reply buffer fills before the rounds run out.
    exchanges = 0;
    answer = Bytes(256, 0x5A);
    answer.insert(answer.end(), {0x61, 0x00});
    ASSERT_EQ(COSRet::OK, in.resetInData());
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, transport.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(1 + BaseAPIEx_CCIDKey::MAX_GET_RESPONSE_ROUNDS, exchanges);
}

TEST_F(ChainBounds, RefusalsOfTheTransport) {
    CmdSet_UKey out;
    ASSERT_EQ(COSRet::OK, out.compose(0x00, 0xCA, 0x00, 0x01));
    CmdSet_UKey in;
    answer = {0x90, 0x00};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, transport.sendOutput(handle, nullptr, nullptr, nullptr, &param, &out));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, transport.sendInput(handle, nullptr, nullptr, nullptr, &param, &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendCommand(handle, nullptr, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_EQ(0u, exchanges);  // a refused frame is never sent
    EXPECT_EQ(COSRet::OK, transport.initCommunicateMutex(nullptr, 0));
    transport.codec.reset();
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendCommand(handle, nullptr, nullptr, nullptr, &param, &out, &in));
}

}  // namespace
