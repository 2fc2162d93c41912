/*
 * Tests BaseAPIEx_SPIKey against scripted SPI key models, opened through the DeviceIo dispatcher
 * under a user device type. A reply is found by hunting the byte stream for the five-byte header
 * 56 54 52 4E C0. The hunt reads one byte at a time and pauses for pollMs while nothing matches.
 * Then the length field and the body are read in one read each. The fixture keeps a single
 * transport and record and swaps models through connectTo. The tests cover how the hunt restarts,
 * pauses and ends, how short or refused input fails, wiping, error conversion and concurrency. The
 * static header search is also called directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "BaseAPIEx_SPIKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"
#include "DeviceIo.h"
#include "KeyChannelModels.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;
using framingtest::replyData;
using keychannel::SpiKeyModel;
using keychannel::spiFrame;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds from a to b, truncated. The result is negative if b is earlier than a.
long msBetween(Clock::time_point a, Clock::time_point b) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(b - a).count());
}

// An SPI key registered as the user device type 0x77, as an integrator's
// transport entries would be, and opened through the DeviceIo dispatcher.
class SPIKeyTransport : public ::testing::Test {
protected:
    // Sets a 5 ms poll so that tests which do not set their own pause stay fast.
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, channel.registration());
        connectTo(model);
        param.pollMs = 5;
    }

    // Opens a fresh "spi0" channel on the given model and takes its new handle. The transport
    // object and the record are kept across calls, so a test can switch keys part-way through.
    void connectTo(std::shared_ptr<testdev::DeviceModel> device) {
        ASSERT_EQ(DevRet::OK, channel.open("spi0", std::move(device)));
        handle = channel.handle();
    }

    // Sends a case-2 APDU; the key answers with the handler's body.
    COSRet sendApdu(CmdSet_UKeyEx& reply, BaseAPIEx_SPIKey* transport = nullptr) {
        CmdSet_UKeyEx command;
        EXPECT_EQ(COSRet::OK, command.compose(0x80, 0x50, 0x00, 0x00, size_t{0x20}));
        EXPECT_EQ(COSRet::OK, reply.resetInData());
        // A test can pass another transport, built with different constructor arguments, while
        // sharing this handle, record and command.
        return (transport ? *transport : spi).sendCommand(handle, nullptr, nullptr, nullptr, &param, &command, &reply);
    }

    keychannel::OpenChannel channel{keychannel::SPI_KEY_DEVICE_TYPE};
    // The default key answers every command with AB CD and status 90 00.
    std::shared_ptr<SpiKeyModel> model =
        std::make_shared<SpiKeyModel>([](const Bytes&) { return hex("AB CD 90 00"); });
    DevHandle* handle = nullptr;
    BaseAPIEx_SPIKey spi;
    ProtocalParam_SPIKey param;
};

// With a 20 ms poll, each read that follows an unmatched state must wait at least 20 ms. That
// makes the pauses measurable.
TEST_F(SPIKeyTransport, NoiseBeforeTheHeaderIsDroppedAfterPollPauses) {
    model->setNoiseBeforeReply(hex("00 00"));
    param.pollMs = 20;
    const Clock::time_point start = Clock::now();
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, sendApdu(reply));
    EXPECT_EQ(hex("AB CD"), replyData(reply));
    EXPECT_EQ(0x9000, reply.sw);
    ASSERT_EQ(1u, model->commands().size());
    // Case-2 APDU 80 50 00 00 with Le 0x20, sent in its three-byte Le form.
    EXPECT_EQ(hex("80 50 00 00 00 00 20"), model->commands()[0]);

    // Two noise bytes and five header bytes one at a time, then the length
    // field and the body in one read each.
    const auto reads = model->reads();
    // 2 noise bytes + 5 header bytes + 1 length read + 1 body read = 9 reads. The length field is
    // two bytes (00 04). The body is AB CD 90 00, four bytes.
    ASSERT_EQ(9u, reads.size());
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(1u, reads[i].asked) << i;
    EXPECT_EQ(2u, reads[7].asked);
    EXPECT_EQ(4u, reads[8].asked);
    // A pause before each read while nothing matched: both noise bytes and
    // the first header byte.
    EXPECT_GE(msBetween(start, reads[0].at), 20);
    EXPECT_GE(msBetween(reads[0].at, reads[1].at), 20);
    EXPECT_GE(msBetween(reads[1].at, reads[2].at), 20);
}

// The frame buffer carries the command in plain (a PIN, a key) and the
// reply buffer the key's answer (a private key): both are wiped when the
// exchange ends, whichever way it ends.
TEST_F(SPIKeyTransport, ItsBuffersAreWipedWhenAnExchangeEnds) {
    // Checks the whole TRANSFER_BUFFER_SIZE span, not only the bytes this exchange used.
    const auto allZero = [](const uint8_t* p) {
        for (size_t i = 0; i < BaseAPIEx_SPIKey::TRANSFER_BUFFER_SIZE; ++i) {
            if (p[i] != 0) return false;
        }
        return true;
    };
    auto secretKey = std::make_shared<SpiKeyModel>([](const Bytes&) { return hex("5E C2 E7 90 00"); });
    connectTo(secretKey);
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, sendApdu(reply));
    EXPECT_EQ(hex("5E C2 E7"), replyData(reply));
    EXPECT_TRUE(allZero(spi.outputBuffer()));
    EXPECT_TRUE(allZero(spi.inputBuffer()));

    // A reply cut short after part of its body was read.
    auto cutKey = std::make_shared<SpiKeyModel>([](const Bytes&) { return Bytes{}; });
    cutKey->setIdleByte(std::nullopt);
    // After the header, the length 00 04 announces four body bytes, but only 5E C2 follow. The
    // read fails after it has already taken part of the body.
    cutKey->queueRaw(hex("56 54 52 4E C0 00 04 5E C2"));
    connectTo(cutKey);
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, spi.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
    EXPECT_TRUE(allZero(spi.outputBuffer()));
    EXPECT_TRUE(allZero(spi.inputBuffer()));
}

// Each case's noise is followed by a real reply with body 90 00. So the expected count is the
// noise length + 5 header reads + 1 length read + 1 body read.
TEST_F(SPIKeyTransport, ABrokenHeaderIsHuntedAgain) {
    struct Case {
        const char* what;
        Bytes noise;
        size_t breakingRead;  // the read after which matching starts over
    };
    // "56 54 52 4E 56" breaks at its fifth byte. That byte, 56, starts a new match. So the total
    // is 5 noise + 5 header + 2 = 12 reads.
    const Case cases[] = {
        {"broken after three bytes", hex("56 54 52 00"), 3},
        {"a stray first byte", hex("56"), 0},
        {"the header restarting inside it", hex("56 54 52 4E 56"), 4},
        {"a repeated first byte", hex("56 54 56"), 2},
    };
    param.pollMs = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto key = std::make_shared<SpiKeyModel>([](const Bytes&) { return hex("90 00"); });
        key->setNoiseBeforeReply(c.noise);
        connectTo(key);
        CmdSet_UKeyEx reply;
        ASSERT_EQ(COSRet::OK, sendApdu(reply));
        EXPECT_EQ(0x9000, reply.sw);
        const auto reads = key->reads();
        EXPECT_EQ(c.noise.size() + 5 + 2, reads.size());
        // Only a breaking byte of 00 leaves nothing matched. A breaking byte of 56 starts a new
        // match at once, so no pause is asserted after it.
        if (c.noise[c.breakingRead] == 0x00) {
            // A byte that begins nothing leaves no match: pause, then read.
            EXPECT_GE(msBetween(reads[c.breakingRead].at, reads[c.breakingRead + 1].at), 15);
        }
    }
}

// This model fails any send, and any read past the end of the script. Each read returns the next
// scripted chunk, possibly empty. The two empty reads come after 56 54. If they reset the match,
// 52 4E C0 could not complete the header and the exchange would fail.
TEST_F(SPIKeyTransport, AnEmptyReadKeepsThePartMatchedSoFar) {
    // The bridge delivers nothing for two reads in the middle of the header.
    std::deque<Bytes> script = {hex("56"), hex("54"), {}, {}, hex("52"), hex("4E"), hex("C0"), hex("00 02"),
                                hex("90 00")};
    auto key = std::make_shared<testdev::FunctionModel>(
        [&script](const testdev::Exchange& e, std::vector<uint8_t>& reply) {
            if (e.mode != DEV_MODE_RECEIVE || script.empty()) return DevRet::COMMUNICATE_FAIL;
            reply = script.front();
            script.pop_front();
            return DevRet::OK;
        });
    connectTo(key);
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, spi.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
    EXPECT_EQ(0x9000, reply.sw);
    // An empty script shows that every scripted chunk was read, with none left over and none
    // missing.
    EXPECT_TRUE(script.empty());
}

// The idle byte 0x55 never matches the first header byte, so only replyTimeoutMs can end the hunt.
// The 5000 ms bound only confirms that it does end.
TEST_F(SPIKeyTransport, TheHuntEndsAtItsTimeOut) {
    model->setIdleByte(0x55);
    param.replyTimeoutMs = 150;
    const Clock::time_point start = Clock::now();
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    EXPECT_EQ(COSRet::DEV_TIMEOUT, spi.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
    const long elapsed = msBetween(start, Clock::now());
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 5000);
    EXPECT_FALSE(model->reads().empty());
}

// Each 56 matches the first header byte, but the next byte is 56 again and never 54. So the hunt
// never gets past one matched byte. With no pause and no time limit, exactly maxHuntReads reads
// happen before DEV_TIMEOUT.
TEST_F(SPIKeyTransport, TheHuntEndsAfterItsReadCountWithoutPauses) {
    // No pause and no time limit given: the count still ends the hunt, and a
    // time-out of 0 does not end it at once.
    model->setIdleByte(0x56);  // forever the first header byte
    param.pollMs = 0;
    param.replyTimeoutMs = 0;
    param.maxHuntReads = 50;
    CmdSet_BinStream reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    EXPECT_EQ(COSRet::DEV_TIMEOUT, spi.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
    EXPECT_EQ(50u, model->reads().size());
}

TEST_F(SPIKeyTransport, ShortLengthFieldsAndBodiesAreInvalid) {
    model->setIdleByte(std::nullopt);
    // The first partial reply has the header and only one byte of the two-byte length. The second
    // announces 4 body bytes but carries 2 (90 00).
    for (const Bytes& partial : {hex("56 54 52 4E C0 00"), hex("56 54 52 4E C0 00 04 90 00")}) {
        model->queueRaw(partial);
        CmdSet_UKeyEx reply;
        ASSERT_EQ(COSRet::OK, reply.resetInData());
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, spi.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
    }
}

// The empty body gives a length of 0. The hunt makes five header reads, then one length read. The
// seventh read asks for zero bytes and gets none, and the reply is left with inLen 0.
TEST_F(SPIKeyTransport, AnEmptyStreamReplyReadsNoBody) {
    auto key = std::make_shared<SpiKeyModel>([](const Bytes&) { return Bytes{}; });
    connectTo(key);
    const Bytes bytes = hex("01");
    CmdSet_BinStream command;
    ASSERT_EQ(COSRet::OK, command.compose(bytes.data(), bytes.size()));
    CmdSet_BinStream reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, spi.sendCommand(handle, nullptr, nullptr, nullptr, &param, &command, &reply));
    EXPECT_EQ(0u, reply.inLen);
    const auto reads = key->reads();
    ASSERT_EQ(7u, reads.size());
    EXPECT_EQ(0u, reads.back().asked);
    EXPECT_EQ(0u, reads.back().delivered);
}

// DeviceIo codes come back as their SDK counterparts: TIMEOUT becomes DEV_TIMEOUT, and DEV_BUSY
// becomes DEV_BUSY.
TEST_F(SPIKeyTransport, DeviceIoFailuresComeBackAsSdkCodes) {
    CmdSet_UKeyEx reply;
    model->failNextWrite(DevRet::TIMEOUT);
    EXPECT_EQ(COSRet::DEV_TIMEOUT, sendApdu(reply));
    EXPECT_TRUE(model->reads().empty());  // no read after a failed write

    model->failNextRead(DevRet::DEV_BUSY);
    EXPECT_EQ(COSRet::DEV_BUSY, sendApdu(reply));
}

// Refused before any read: a null record, a length width of 0 or 5, and an empty reply header.
TEST_F(SPIKeyTransport, RecordsTheTransportCannotUseAreRefused) {
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    EXPECT_EQ(COSRet::ARGUMENTBAD, spi.sendInput(handle, nullptr, nullptr, nullptr, nullptr, &reply));
    for (uint64_t width : {uint64_t{0}, uint64_t{5}}) {
        ProtocalParam_SPIKey bad;
        bad.lengthBytes = width;
        EXPECT_EQ(COSRet::ARGUMENTBAD, spi.sendInput(handle, nullptr, nullptr, nullptr, &bad, &reply));
    }
    ProtocalParam_SPIKey noHeader;
    noHeader.replyHeader.clear();
    EXPECT_EQ(COSRet::ARGUMENTBAD, spi.sendInput(handle, nullptr, nullptr, nullptr, &noHeader, &reply));
    EXPECT_TRUE(model->reads().empty());
}

TEST_F(SPIKeyTransport, PausesAfterEachReply) {
    // Built with a 60 ms pause after each reply. The poll is set to 0 here, so the measured 60 ms
    // can only come from that pause.
    BaseAPIEx_SPIKey paced(60);
    param.pollMs = 0;
    const Clock::time_point start = Clock::now();
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, sendApdu(reply, &paced));
    EXPECT_GE(msBetween(start, Clock::now()), 60);
}

// If the write waited for the read in progress to finish, the hunt would run until its 5000 ms
// time-out. The 4000 ms bound at the end catches that.
TEST_F(SPIKeyTransport, AWriteIsNotHeldUpByAReadInProgress) {
    // One thread hunts for a reply that comes only once another thread's
    // write has reached the key.
    param.replyTimeoutMs = 5000;
    // Carries the reader thread's result back to the test thread.
    std::atomic<COSRet> hunted{COSRet::UNKOWN};
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    std::thread reader([&] {
        // The reader's own copy of the record, so the two threads do not share one record object.
        ProtocalParam_SPIKey own = param;
        hunted = spi.sendInput(handle, nullptr, nullptr, nullptr, &own, &reply);
    });
    const Clock::time_point start = Clock::now();
    // Waits until the hunt has made at least two reads, or until 2 s pass. This makes sure the
    // write overlaps a read in progress.
    while (model->reads().size() < 2 && msBetween(start, Clock::now()) < 2000) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    CmdSet_UKeyEx command;
    ASSERT_EQ(COSRet::OK, command.compose(0x00, 0x84, 0x00, 0x00, size_t{8}));
    EXPECT_EQ(COSRet::OK, spi.sendOutput(handle, nullptr, nullptr, nullptr, &param, &command));
    reader.join();
    EXPECT_EQ(COSRet::OK, hunted.load());
    EXPECT_EQ(hex("AB CD"), replyData(reply));
    EXPECT_LT(msBetween(start, Clock::now()), 4000);
}

// The search reports the first full match, or else a partial match that runs to the end of the
// buffer. Example: in "56 54 52 4E C1 56" the first attempt breaks at C1, and the trailing 56
// gives position 5 with 1 byte matched. When nothing matches, the result is DEV_DATA_NOT_FOUND and
// the outputs keep their sentinel value of 99.
TEST(SPIKeyHeaderSearch, FindsTheFirstWholeOrTrailingMatch) {
    const Bytes header = hex("56 54 52 4E C0");
    struct Case {
        Bytes buffer;
        COSRet result;
        size_t position;
        size_t matched;
    };
    const Case cases[] = {
        {hex("00 56 54 52 4E C0 11"), COSRet::OK, 1, 5},
        {hex("56 54 52 4E C0"), COSRet::OK, 0, 5},
        {hex("00 00 56 54"), COSRet::OK, 2, 2},
        {hex("56 54 52 4E C1 56"), COSRet::OK, 5, 1},
        {hex("56 54"), COSRet::OK, 0, 2},
        {hex("00 01 02"), COSRet::DEV_DATA_NOT_FOUND, 99, 99},
        {{}, COSRet::DEV_DATA_NOT_FOUND, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cryptotest::toHex(c.buffer));
        size_t position = 99;
        size_t matched = 99;
        const uint8_t none = 0;
        // An empty case passes a pointer to a dummy byte with length 0. This separates an empty
        // buffer from a null pointer, which is refused.
        const uint8_t* buffer = c.buffer.empty() ? &none : c.buffer.data();
        EXPECT_EQ(c.result, BaseAPIEx_SPIKey::input_header_search(header.data(), header.size(), buffer,
                                                                  c.buffer.size(), &position, &matched));
        EXPECT_EQ(c.position, position);
        EXPECT_EQ(c.matched, matched);
    }
    size_t position = 0;
    size_t matched = 0;
    const Bytes buffer = hex("56");
    // A zero header length, a null buffer, a null header and a null position output are each
    // refused with ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              BaseAPIEx_SPIKey::input_header_search(header.data(), 0, buffer.data(), 1, &position, &matched));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              BaseAPIEx_SPIKey::input_header_search(header.data(), 5, nullptr, 1, &position, &matched));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              BaseAPIEx_SPIKey::input_header_search(nullptr, 5, buffer.data(), 1, &position, &matched));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              BaseAPIEx_SPIKey::input_header_search(header.data(), 5, buffer.data(), 1, nullptr, &matched));
}

}  // namespace
