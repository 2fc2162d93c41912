// The transfer modes of one exchange, and the transport's answers to failed
// transfers.
#include <cerrno>
#include <functional>

#include "UsbWbfFixture.h"

namespace usbwbf_test {
namespace {

// Each test starts with one module connected. open() can be called again to add a module from
// another spec and point device and handle at it.
class UsbWbfSend : public UsbWbfTest {
protected:
    void SetUp() override { open(moduleSpec()); }
    void open(const DeviceSpec& spec) {
        device = &addModule(spec);
        handle = connect(*device);
        ASSERT_NE(nullptr, handle);
    }
    EmulatedDevice* device = nullptr;
    DevHandle* handle = nullptr;
};

TEST_F(UsbWbfSend, SendThenReceiveReturnsTheReply) {
    Bytes reply;
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("enroll"), reply));
    EXPECT_EQ(bytes("enroll"), reply);
    // Any mode other than 1, 2 and 4 writes then reads.
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(3), bytes("size:5"), reply));
    // size:5 makes the model reply with five bytes of its own instead of an echo.
    EXPECT_EQ((Bytes{1, 8, 15, 22, 29}), reply);
    // Without a context: no time-out, write then read.
    Bytes out(64);
    // A null context means write then read with no time-out.
    size_t length = out.size();
    const Bytes request = bytes("plain");
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, nullptr, request.data(), request.size(), out.data(), &length));
    EXPECT_EQ(request, Bytes(out.begin(), out.begin() + static_cast<long>(length)));
    // The three requests reached the model in order, and no transfer was discarded.
    EXPECT_EQ((std::vector<Bytes>{bytes("enroll"), bytes("size:5"), bytes("plain")}), model->received());
    EXPECT_EQ(0, device->stats().discards);
}

TEST_F(UsbWbfSend, WriteAndReadSeparately) {
    ASSERT_EQ(DevRet::OK, write(handle, "first"));
    ASSERT_EQ(DevRet::OK, write(handle, "second"));
    Bytes reply;
    ASSERT_EQ(DevRet::OK, read(handle, reply));
    EXPECT_EQ(bytes("first"), reply);
    ASSERT_EQ(DevRet::OK, read(handle, reply));
    EXPECT_EQ(bytes("second"), reply);

    // The largest frame goes out whole, and its echo comes in one read.
    Bytes frame(USBWBF_REPLY_BUFFER_SIZE);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
    const _deviceContext send = contextOf(DEV_MODE_SEND);
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &send, frame.data(), frame.size(), nullptr, nullptr));
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(DEV_MODE_RECEIVE), {}, reply, frame.size()));
    EXPECT_EQ(frame, reply);
    // Three out and three in transfers in all show that each frame, the largest one included, went
    // as one transfer each way.
    EXPECT_EQ(3, device->stats().outTransfers);
    EXPECT_EQ(3, device->stats().inTransfers);
}

TEST_F(UsbWbfSend, ZeroLengthWriteIsOneEmptyTransfer) {
    const uint8_t nothing = 0;
    const _deviceContext send = contextOf(DEV_MODE_SEND);
    // A zero length with a non-null pointer is taken, and the device gets one empty transfer.
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &send, &nothing, 0, nullptr, nullptr));
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{Bytes{}}, model->received());
    Bytes reply(8, 0xAA);
    size_t length = reply.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, nullptr, &nothing, 0, reply.data(), &length));
    // The exchange with no context echoes the empty request, so length comes back 0.
    EXPECT_EQ(0u, length);  // an empty echo
}

TEST_F(UsbWbfSend, InterruptReadDeliversTheDevicesEvent) {
    Bytes reply;
    // notify:finger is answered with ok on bulk and, as the next read shows, leaves finger on the
    // interrupt endpoint.
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("notify:finger"), reply));
    EXPECT_EQ(bytes("ok"), reply);
    ASSERT_EQ(DevRet::OK, read(handle, reply, 2000, DEV_MODE_RECEIVE_INTERRUPT));
    EXPECT_EQ(bytes("finger"), reply);
    // Nothing more on the interrupt endpoint: the wait times out.
    EXPECT_EQ(DevRet::TIMEOUT, read(handle, reply, 20, DEV_MODE_RECEIVE_INTERRUPT));
}

TEST_F(UsbWbfSend, InterruptReadWithoutEndpoint83ReturnsNothingAtOnce) {
    // With the interrupt endpoint at 0x84, the connection's interruptIn stays 0. An interrupt read
    // then returns OK with length 0, makes no transfer and leaves the 0x84 queue as it was.
    open(moduleSpec(kVendor, kProduct, 0x84));
    EXPECT_EQ(0, connectionOf(handle).endpoints().interruptIn);
    device->queueIn(0x84, bytes("unused"));
    Bytes out(16, 0xAA);
    size_t length = out.size();
    const _deviceContext context = contextOf(DEV_MODE_RECEIVE_INTERRUPT, std::nullopt);
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &context, nullptr, 0, out.data(), &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0, device->stats().inTransfers);
    EXPECT_EQ(1u, device->queuedReplies(0x84));

    // A module with no interrupt endpoint at all gives the same empty result.
    open(moduleSpec(kVendor, kProduct, std::nullopt));
    length = out.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &context, nullptr, 0, out.data(), &length));
    EXPECT_EQ(0u, length);
}

// A reply longer than the caller's buffer is dropped whole; the caller learns
// its length, and the next read gets the next reply.
TEST_F(UsbWbfSend, ReplyThatDoesNotFitIsDropped) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool nullOutput;
        size_t capacity;
    };
    // Each case has the device answer with 64 bytes. Capacities of 16 and 63 are too small, and a
    // null buffer holds nothing, so each gets BUFFER_TOO_SMALL with length 64 and an untouched
    // buffer. In read mode the request is written first; in write-then-read mode this call sends
    // it.
    const Case cases[] = {
        {"read", DEV_MODE_RECEIVE, false, 16},
        {"write then read", 0, false, 16},
        {"one byte short", DEV_MODE_RECEIVE, false, 63},
        {"no buffer", DEV_MODE_RECEIVE, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes request = bytes("size:64");
        if (c.mode == DEV_MODE_RECEIVE) {
            ASSERT_EQ(DevRet::OK, write(handle, "size:64"));
        }
        Bytes out(c.capacity, 0xAA);
        size_t length = c.capacity;
        const _deviceContext context = contextOf(c.mode);
        EXPECT_EQ(DevRet::BUFFER_TOO_SMALL,
                  DeviceIo_SendCmd_Ex(handle, &context, request.data(), request.size(),
                                      c.nullOutput ? nullptr : out.data(), &length));
        EXPECT_EQ(64u, length);
        EXPECT_EQ(Bytes(c.capacity, 0xAA), out);

        // The dropped reply is gone and the link still works: a fresh echo comes back next.
        ASSERT_EQ(DevRet::OK, write(handle, "next"));
        Bytes reply;
        ASSERT_EQ(DevRet::OK, read(handle, reply));
        EXPECT_EQ(bytes("next"), reply);
    }
    // A reply that fits exactly is delivered.
    ASSERT_EQ(DevRet::OK, write(handle, "size:64"));
    Bytes reply;
    // 64 bytes into a 64-byte buffer, one more than the short case, is delivered.
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(DEV_MODE_RECEIVE), {}, reply, 64));
    EXPECT_EQ(64u, reply.size());
}

TEST_F(UsbWbfSend, MissingArgumentsAreRefusedBeforeAnyTransfer) {
    uint8_t in[4] = {'p', 'i', 'n', 'g'};
    uint8_t out[16];
    size_t length = sizeof out;
    struct Case {
        const char* name;
        uint32_t mode;
        const uint8_t* input;
        uint8_t* output;
        size_t* outputLength;
    };
    // Each case leaves out one pointer its mode needs: input for send and exchange, output for
    // exchange, and the length for every mode that reads.
    const Case cases[] = {
        {"write without data", DEV_MODE_SEND, nullptr, out, &length},
        {"read without length", DEV_MODE_RECEIVE, in, out, nullptr},
        {"interrupt read without length", DEV_MODE_RECEIVE_INTERRUPT, in, out, nullptr},
        {"exchange without data", 0, nullptr, out, &length},
        {"exchange without buffer", 0, in, nullptr, &length},
        {"exchange without length", 0, in, out, nullptr},
    };
    for (const Case& c : cases) {
        const _deviceContext context = contextOf(c.mode);
        EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_SendCmd_Ex(handle, &context, c.input, sizeof in, c.output,
                                                           c.outputLength))
            << c.name;
    }
    // A null handle is refused as well. None of these calls made or discarded an out transfer, and
    // a reset afterwards still returns OK.
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_SendCmd_Ex(nullptr, nullptr, in, sizeof in, out, &length));
    EXPECT_EQ(0, device->stats().outTransfers);
    EXPECT_EQ(0, device->stats().discards);
    EXPECT_EQ(DevRet::OK, DeviceIo_Reset_Ex(handle, nullptr, out, &length));
}

TEST_F(UsbWbfSend, ReadTimesOutWithoutReopening) {
    Bytes reply;
    EXPECT_EQ(DevRet::TIMEOUT, read(handle, reply, 30));
    // A timed-out read and a timed-out exchange each discard one transfer, and the handle stays
    // the one first opened.
    EXPECT_EQ(DevRet::TIMEOUT, exchange(handle, contextOf(0, 30), bytes("silent"), reply));
    EXPECT_EQ(1, device->stats().opens);
    EXPECT_EQ(2, device->stats().discards);
}

// Without the time-out flag a read waits until the device answers.
TEST_F(UsbWbfSend, ReadWithoutTimeOutWaitsForTheReply) {
    ASSERT_EQ(DevRet::OK, write(handle, "silent"));
    // The read starts before any reply exists and completes once the device queues late on bulk
    // in.
    auto reader = waitingRead(handle, *device);
    device->queueIn(kBulkIn, bytes("late"));
    const auto result = reader.get();
    EXPECT_EQ(DevRet::OK, result.first);
    EXPECT_EQ(bytes("late"), result.second);
}

// A write that fails is sent whole once more; a second failure closes and
// reopens the handle and sends it again; then the caller hears the result.
TEST_F(UsbWbfSend, FailedWriteIsSentAgainAndThenOverAReopenedHandle) {
    struct Case {
        int failures;
        DevRet expected;
        int opens;
    };
    // A write may be tried twice, then the handle is reopened and it may be tried twice more. One
    // failure: the resend succeeds on the same handle. Two: both first tries fail, and after the
    // reopen the third try succeeds. Three: the fourth try succeeds. Four: every try fails, giving
    // COMMUNICATE_FAIL after one reopen.
    const Case cases[] = {
        {1, DevRet::OK, 1},
        {2, DevRet::OK, 2},
        {3, DevRet::OK, 2},
        {4, DevRet::COMMUNICATE_FAIL, 2},
    };
    int opensBefore = device->stats().opens;
    size_t received = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        device->failNextTransfers(kBulkOut, c.failures, -EPROTO);
        EXPECT_EQ(c.expected, write(handle, "frame"));
        const int opens = device->stats().opens;
        // opens - opensBefore + 1 is the number of handles the write used: 1 with no reopen, 2
        // with one.
        EXPECT_EQ(c.opens, opens - opensBefore + 1);
        opensBefore = opens;
        if (c.expected == DevRet::OK) {
            ASSERT_TRUE(model->waitReceived(++received));
            Bytes reply;
            ASSERT_EQ(DevRet::OK, read(handle, reply));
            EXPECT_EQ(bytes("frame"), reply);
        }
    }
    EXPECT_EQ(received, model->received().size());
    // The reopened handle claimed the interface again.
    EXPECT_EQ(device->stats().opens, device->stats().claims);
    // Each reopen closed the old handle, so one handle stays open.
    EXPECT_TRUE(device->waitForOpenHandles(1, 2s));
}

// A write that the device does not take in time is sent once more; two
// time-outs give TIMEOUT without a reopen.
TEST_F(UsbWbfSend, WriteThatTimesOutIsSentOnceMore) {
    // The one held write times out, is sent once more and gets through.
    device->holdNextWrites(kBulkOut, 1);
    EXPECT_EQ(DevRet::OK, write(handle, "slow", 30));
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{bytes("slow")}, model->received());

    device->holdNextWrites(kBulkOut, 2);
    EXPECT_EQ(DevRet::TIMEOUT, write(handle, "lost", 30));
    // Both held tries time out, adding two discards to the earlier one for 3, and the handle is
    // not reopened.
    EXPECT_EQ(1, device->stats().opens);
    EXPECT_EQ(3, device->stats().discards);
    // The write-then-read mode sends once more too, and reports the time-out.
    device->holdNextWrites(kBulkOut, 2);
    Bytes reply;
    EXPECT_EQ(DevRet::TIMEOUT, exchange(handle, contextOf(0, 30), bytes("lost"), reply));
    // The exchange's two timed-out sends bring the discards to 5, and no new request reached the
    // model.
    EXPECT_EQ(5, device->stats().discards);
    EXPECT_EQ(1u, model->received().size());
}

// How a failed read ends: a broken line closes and reopens the handle (the
// caller reads again); other failures come back as they are.
TEST_F(UsbWbfSend, FailedReadsAndTheirAftermath) {
    struct Case {
        const char* name;
        std::function<void(EmulatedDevice&)> fault;
        DevRet expected;
        bool reopened;
    };
    // A protocol error, a submission refused with EIO and a stall give COMMUNICATE_FAIL, with a
    // reopen and a fresh claim. An overflow gives UNKOWN and ENOMEM gives HOST_MEMORY, both on the
    // same handle.
    const Case cases[] = {
        {"line error", [](EmulatedDevice& d) { d.failNextTransfers(kBulkIn, 1, -EPROTO); }, DevRet::COMMUNICATE_FAIL,
         true},
        {"refused submission", [](EmulatedDevice& d) { d.failNextSubmits(kBulkIn, 1, EIO); },
         DevRet::COMMUNICATE_FAIL, true},
        {"babble", [](EmulatedDevice& d) { d.failNextTransfers(kBulkIn, 1, -EOVERFLOW); }, DevRet::UNKOWN, false},
        {"no memory", [](EmulatedDevice& d) { d.failNextSubmits(kBulkIn, 1, ENOMEM); }, DevRet::HOST_MEMORY, false},
        {"stall", [](EmulatedDevice& d) { d.stall(kBulkIn); }, DevRet::COMMUNICATE_FAIL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int opens = device->stats().opens;
        const int claims = device->stats().claims;
        // The request goes out before the fault is set, so only the read meets the fault.
        ASSERT_EQ(DevRet::OK, write(handle, c.name));
        c.fault(*device);
        Bytes reply;
        EXPECT_EQ(c.expected, read(handle, reply));
        EXPECT_EQ(opens + (c.reopened ? 1 : 0), device->stats().opens);
        EXPECT_EQ(claims + (c.reopened ? 1 : 0), device->stats().claims);
        EXPECT_TRUE(connectionOf(handle).handleOpen());
        if (device->stalled(kBulkIn)) break;  // nothing in this transport clears a halt
        // The reply is still there for the caller's next read.
        ASSERT_EQ(DevRet::OK, read(handle, reply));
        EXPECT_EQ(bytes(c.name), reply);
    }
}

TEST_F(UsbWbfSend, InterruptReadFailureReopensTheHandle) {
    // A failed interrupt read reopens the handle as a failed bulk read does, and the next
    // interrupt read works.
    device->failNextTransfers(kIntIn, 1, -EPROTO);
    Bytes reply;
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, read(handle, reply, 2000, DEV_MODE_RECEIVE_INTERRUPT));
    EXPECT_EQ(2, device->stats().opens);
    device->queueIn(kIntIn, bytes("event"));
    ASSERT_EQ(DevRet::OK, read(handle, reply, 2000, DEV_MODE_RECEIVE_INTERRUPT));
    EXPECT_EQ(bytes("event"), reply);
}

// The write-then-read mode sends once more after a failed write but never
// reopens the handle.
TEST_F(UsbWbfSend, ExchangeFailuresDoNotReopen) {
    Bytes reply;
    device->failNextTransfers(kBulkOut, 1, -EPROTO);
    // One failed send in an exchange is sent again, and the reply arrives.
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("again"), reply));
    EXPECT_EQ(bytes("again"), reply);

    device->failNextTransfers(kBulkOut, 2, -EPROTO);
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, exchange(handle, contextOf(0), bytes("lost"), reply));
    device->failNextTransfers(kBulkIn, 1, -EPROTO);
    // A failed read in an exchange gives COMMUNICATE_FAIL without a reopen. The request had gone
    // out, so its echo waits for the next read, which also shows that lost never reached the
    // model.
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, exchange(handle, contextOf(0), bytes("unread"), reply));
    EXPECT_EQ(1, device->stats().opens);
    ASSERT_EQ(DevRet::OK, read(handle, reply));
    EXPECT_EQ(bytes("unread"), reply);
}

}  // namespace
}  // namespace usbwbf_test
