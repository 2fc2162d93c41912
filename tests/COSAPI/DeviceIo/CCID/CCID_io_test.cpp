// The CCID transport against an emulated reader on the emulated USB bus:
// enumeration and paths, connect, the bulk messages byte for byte with their
// sequence numbers, reply checks, the on-demand claim, the interrupt thread's
// slot changes, and a reader that leaves in the middle of a transfer.
#include "CCID_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ccid_test_support.h"
#include "DevLibusb.h"
#include "DevTypeTable.h"
#include "DeviceIo.h"

namespace {

using namespace ccidtest;
using ccidemu::ReaderInterfaceOptions;
using usbemu::DeviceSpec;
using usbemu::EmulatedDevice;

// The paths of a multi-string.
std::vector<std::string> paths(const std::vector<char>& buffer, size_t length) {
    // Splits at each NUL, stopping at the empty string that closes the list or at length.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < length && buffer[at] != '\0') {
        out.emplace_back(&buffer[at]);
        at += out.back().size() + 1;
    }
    return out;
}

std::vector<std::string> enumerate(DevRet (*enumerator)(void*, char*, size_t*, size_t*)) {
    size_t length = 0;
    size_t count = 0;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, nullptr, &length, &count));
    std::vector<char> buffer(length + 1, 'x');
    size_t filled = length;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, buffer.data(), &filled, &count));
    // The second call fills exactly the length the size query reported.
    EXPECT_EQ(length, filled);
    const std::vector<std::string> found = paths(buffer, filled);
    EXPECT_EQ(found.size(), count);
    if (!found.empty()) {
        // Each path ends in its own NUL and the list ends in one more, so the last two bytes are
        // both NUL.
        EXPECT_EQ('\0', buffer[filled - 1]);
        EXPECT_EQ('\0', buffer[filled - 2]);
    }
    return found;
}

class CcidTransport : public ReaderOnBus {
protected:
    void SetUp() override {
        // The eight file bytes the read command asks for; fileReply is these bytes followed by
        // status word 90 00.
        card->setFile({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    }

    _ccidDevice* connect(const EmulatedDevice& device, uint8_t interfaceNumber = 0) {
        void* handle = nullptr;
        // interfaceNumber picks the reader interface named in the path; the handle is the
        // transport's _ccidDevice record.
        EXPECT_EQ(DevRet::OK, CCID_Connect_Ex(pathOf(device, interfaceNumber).c_str(), nullptr, &handle));
        return static_cast<_ccidDevice*>(handle);
    }

    // One XfrBlock; the reply data (the card's data and status word) in *out.
    DevRet xfr(_ccidDevice* device, const Bytes& apdu, Bytes* out, const _deviceContext& ctx = contextOf(2000)) {
        // 0xEE filler; on failure the output is emptied so that filler is never taken for a reply.
        Bytes buffer(300, 0xEE);
        size_t length = buffer.size();
        const DevRet r = CCID_SendCmd_Ex(device, &ctx, apdu.data(), apdu.size(), buffer.data(), &length);
        buffer.resize(r == DevRet::OK ? length : 0);
        if (out != nullptr) *out = buffer;
        return r;
    }

    Bytes atrOf(_ccidDevice* device) {
        Bytes atr(64);
        size_t length = atr.size();
        const _deviceContext ctx = contextOf(2000);
        // The reset powers the card and returns its ATR, checked against the emulated card's.
        EXPECT_EQ(DevRet::OK, CCID_Reset_Ex(device, &ctx, atr.data(), &length));
        atr.resize(length);
        return atr;
    }

    // READ BINARY of 8 bytes at offset 0.
    const Bytes readFile = {0x00, 0xB0, 0x00, 0x00, 0x08};
    const Bytes fileReply = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x90, 0x00};
};

// ---------------------------------------------------------------------------
// Enumeration and paths

TEST_F(CcidTransport, EnumerationListsEveryReaderInterfaceWithItsString) {
    // A composite device whose reader is its second interface.
    DeviceSpec composite = ccidemu::readerDevice(kReaderVendor, kReaderProduct, [] {
        ReaderInterfaceOptions o;
        // The reader sits at interface 1, behind a vendor interface inserted at 0.
        o.number = 1;
        return o;
    }());
    usbemu::InterfaceSpec vendor;
    vendor.number = 0;
    vendor.endpoints = {{0x84, usbemu::EndpointType::Bulk, 512}, {0x05, usbemu::EndpointType::Bulk, 512}};
    composite.interfaces.insert(composite.interfaces.begin(), vendor);
    EmulatedDevice& a = bus.addDevice(composite, reader);
    // Two reader interfaces, the second without a string.
    DeviceSpec twoReaders = ccidemu::readerDevice(kReaderVendor, 0x0010);
    twoReaders.vendorId = 0x04e6;
    twoReaders.productId = 0x5720;
    ReaderInterfaceOptions second;
    second.number = 1;
    // An empty string, so this interface's path has no string part.
    second.name = "";
    twoReaders.interfaces.push_back(ccidemu::readerInterface(second));
    EmulatedDevice& b = bus.addDevice(twoReaders, std::make_shared<ccidemu::CcidReader>());
    // The loader, a reader of no listed pair, and a listed pair without a
    // reader interface.
    EmulatedDevice& loader =
        bus.addDevice(ccidemu::readerDevice(kLoaderVendor, kLoaderProduct), std::make_shared<ccidemu::CcidReader>());
    bus.addDevice(ccidemu::readerDevice(kReaderVendor, 0x0011), std::make_shared<ccidemu::CcidReader>());
    DeviceSpec noReader;
    noReader.vendorId = 0x23a4;
    noReader.productId = 0x020b;
    noReader.interfaces = {vendor};
    bus.addDevice(noReader, std::make_shared<ccidemu::CcidReader>());

    const std::vector<std::string> found = enumerate(CCID_EnumDevice_Ex);
    // Three paths: both interfaces of the two-reader device and interface 1 of the composite. The
    // loader, the unlisted product and the device without a reader interface are left out.
    EXPECT_EQ((std::set<std::string>{pathOf(a, 1, "Smart Card Reader"), pathOf(b, 0, "Smart Card Reader"),
                                     pathOf(b, 1)}),
              std::set<std::string>(found.begin(), found.end()));
    EXPECT_EQ(3u, found.size());
    // The loader appears only through its own enumerator.
    EXPECT_EQ((std::vector<std::string>{pathOf(loader, 0, "Smart Card Reader")}),
              enumerate(CCID_EnumDevice_THMLoader_Ex));
}

TEST_F(CcidTransport, EnumerationFollowsTheOutputRule) {
    // Both start at 99, so the zeroes below must have been written by the call.
    size_t length = 99;
    size_t count = 99;
    std::vector<char> buffer(8, 'x');
    EXPECT_EQ(DevRet::OK, CCID_EnumDevice_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(0u, length);  // nothing found, no closing NUL
    EXPECT_EQ(0u, count);

    addReader();
    length = buffer.size();
    // Eight bytes are too few: length comes back as the size needed, and nothing is written.
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, CCID_EnumDevice_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(13u + 17u + 2u, length);  // prefix, string, its NUL, the closing NUL
    EXPECT_EQ(1u, count);
    EXPECT_EQ('x', buffer[0]);
    // No device list, no entries and no buffer: refused.
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_Inner_EnumDevice_Ex(nullptr, nullptr, 0, nullptr, &length, &count));
}

TEST_F(CcidTransport, PathStaysWithinItsRecordWhateverTheInterfaceString) {
    // The longest string a USB descriptor can carry goes into the path whole.
    ReaderInterfaceOptions longest;
    longest.name = std::string(126, 'L');
    EmulatedDevice& device = addReader(longest);
    EXPECT_EQ((std::vector<std::string>{pathOf(device, 0, longest.name)}), enumerate(CCID_EnumDevice_Ex));

    // A string longer than the record is cut, never the fields that name the
    // interface, and the path still opens the reader.
    DeviceLookup lookup;
    libusb_device* usb = lookup.find(device);
    ASSERT_NE(nullptr, usb);
    const std::string huge(600, 'H');
    size_t needed = 0;
    // Size query: even a 600-character string asks for no more than DEV_PATH_SIZE.
    ASSERT_EQ(DevRet::OK, CCID_Inner_MakePath(usb, 0, huge.c_str(), nullptr, &needed));
    EXPECT_EQ(DEV_PATH_SIZE, needed);
    std::vector<char> path(DEV_PATH_SIZE);
    size_t length = path.size() - 1;
    // One byte short: refused, with the size needed reported.
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, CCID_Inner_MakePath(usb, 0, huge.c_str(), path.data(), &length));
    EXPECT_EQ(DEV_PATH_SIZE, length);
    length = path.size();
    ASSERT_EQ(DevRet::OK, CCID_Inner_MakePath(usb, 0, huge.c_str(), path.data(), &length));
    const std::string made(path.data());
    EXPECT_EQ(DEV_PATH_SIZE - 1, made.size());
    // Worked example: 13 prefix characters, plus the string cut to DEV_PATH_SIZE - 14 characters,
    // plus the NUL fill DEV_PATH_SIZE exactly.
    EXPECT_EQ(pathOf(device, 0, huge.substr(0, DEV_PATH_SIZE - 1 - 13)), made);
    void* handle = nullptr;
    // The cut path still connects, since only the leading fields are matched.
    ASSERT_EQ(DevRet::OK, CCID_Connect_Ex(made.c_str(), nullptr, &handle));
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(handle, nullptr));
}

TEST_F(CcidTransport, OnlyTheFirstThreeFieldsOfAPathNameTheReader) {
    ReaderInterfaceOptions atOne;
    atOne.number = 1;
    EmulatedDevice& device = addReader(atOne);
    DeviceLookup lookup;
    libusb_device* usb = lookup.find(device);
    ASSERT_NE(nullptr, usb);

    struct Case {
        std::string path;
        DevRet expected;
    };
    const Case cases[] = {
        {pathOf(device, 1, "Smart Card Reader"), DevRet::OK},
        {pathOf(device, 1, "any other text: with colons"), DevRet::OK},
        {pathOf(device, 1), DevRet::OK},
        {pathOf(device, 0, "Smart Card Reader"), DevRet::ENUM_FAIL},  // no reader at interface 0
        {pathOf(device, 1).substr(0, 12), DevRet::DEVNAME_PARSE_FAIL},  // two colons
        {"", DevRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) {
        CCID_PathMatch match;
        // ComparePath judges the path against one device; Connect searches every device on the bus
        // with the same rule.
        EXPECT_EQ(c.expected, CCID_Inner_ComparePath(usb, c.path.c_str(), &match)) << c.path;
        void* handle = nullptr;
        const DevRet connected = CCID_Connect_Ex(c.path.c_str(), nullptr, &handle);
        // The connection lands on interface 1 whatever text follows the third colon.
        if (c.expected == DevRet::OK) {
            ASSERT_EQ(DevRet::OK, connected) << c.path;
            EXPECT_EQ(1, static_cast<_ccidDevice*>(handle)->interfaceNumber);
            EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(handle, nullptr));
        } else if (c.expected == DevRet::ARGUMENTBAD) {
            EXPECT_EQ(DevRet::ARGUMENTBAD, connected);
        } else {
            // No device matches: the connect finds none to open.
            EXPECT_EQ(DevRet::UNKOWN, connected) << c.path;
        }
    }
    void* handle = nullptr;
    // No place to store the handle: refused.
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_Connect_Ex(pathOf(device, 1).c_str(), nullptr, nullptr));
    // No device to compare against: refused.
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_Inner_ComparePath(nullptr, pathOf(device, 1).c_str(), nullptr));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(CcidTransport, ConnectTakesTheEndpointsTheStringAndTheClassDescriptor) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, device.stats().resets);  // a port reset at connect
    EXPECT_EQ(0, device.stats().claims);  // nothing claimed yet
    EXPECT_EQ(ccidemu::BULK_IN, record->bulkIn);
    EXPECT_EQ(ccidemu::BULK_OUT, record->bulkOut);
    EXPECT_EQ(ccidemu::INTERRUPT_IN, record->interruptEndpoint);
    EXPECT_EQ(kReaderVendor, record->vendorId);
    EXPECT_EQ(kReaderProduct, record->productId);
    EXPECT_STREQ("Smart Card Reader", record->interfaceString);
    EXPECT_EQ(pathOf(device, 0), record->path);
    // No kernel driver was detached at connect.
    EXPECT_EQ(CCID_NO_DETACHED_DRIVER, record->detachedDriver);
    // The first message will carry bSeq 0.
    EXPECT_EQ(0, record->sequence);
    const Bytes descriptor = ccidemu::classDescriptor();
    // The class descriptor is copied in full, CCID_CLASS_DESCRIPTOR_SIZE bytes.
    EXPECT_EQ(descriptor, Bytes(record->classDescriptor, record->classDescriptor + CCID_CLASS_DESCRIPTOR_SIZE));
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

TEST_F(CcidTransport, ShortClassDescriptorIsTakenAsFarAsItGoes) {
    struct Case {
        size_t length;
    };
    // A 20-byte descriptor and a missing one.
    for (const Case c : {Case{20}, Case{0}}) {
        ReaderInterfaceOptions options;
        options.classDescriptorLength = c.length;
        EmulatedDevice& device = addReader(options);
        DeviceLookup lookup;
        CCID_PathMatch match;
        ASSERT_EQ(DevRet::OK, CCID_Inner_ComparePath(lookup.find(device), pathOf(device, 0).c_str(), &match));
        Bytes expected = ccidemu::classDescriptor();
        expected.resize(c.length);
        // The short descriptor's first byte is its own length, and everything past it is zero in
        // the copy.
        if (!expected.empty()) expected[0] = static_cast<uint8_t>(c.length);
        expected.resize(CCID_CLASS_DESCRIPTOR_SIZE, 0);
        EXPECT_EQ(expected, Bytes(match.classDescriptor, match.classDescriptor + CCID_CLASS_DESCRIPTOR_SIZE))
            << c.length;
        // Removed before the next case adds its own reader.
        bus.removeDevice(device);
    }
}

TEST_F(CcidTransport, ReaderNeedsBothBulkEndpointsButNoInterruptEndpoint) {
    struct Case {
        const char* what;
        bool bulkIn;
        bool bulkOut;
        bool interrupt;
        DevRet connect;
    };
    const Case cases[] = {
        {"no bulk IN", false, true, true, DevRet::UNKOWN},
        {"no bulk OUT", true, false, true, DevRet::UNKOWN},
        {"no interrupt", true, true, false, DevRet::OK},
    };
    for (const Case& c : cases) {
        ReaderInterfaceOptions options;
        options.bulkIn = c.bulkIn;
        options.bulkOut = c.bulkOut;
        options.interruptIn = c.interrupt;
        EmulatedDevice& device = addReader(options);
        void* handle = nullptr;
        ASSERT_EQ(c.connect, CCID_Connect_Ex(pathOf(device, 0).c_str(), nullptr, &handle)) << c.what;
        if (handle != nullptr) {
            // Without an interrupt endpoint the field is 0 and no thread is started, yet reset
            // still works.
            _ccidDevice* record = static_cast<_ccidDevice*>(handle);
            EXPECT_EQ(0, record->interruptEndpoint);
            EXPECT_EQ(nullptr, record->thread);  // nothing to listen to
            EXPECT_EQ(card->atr(), atrOf(record));
            EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(handle, nullptr));
        }
        bus.removeDevice(device);
    }
}

// ---------------------------------------------------------------------------
// Messages

TEST_F(CcidTransport, MessagesAreByteExactAndCountTheirSequence) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    // The reset sends IccPowerOn with bSeq 0.
    EXPECT_EQ(card->atr(), atrOf(record));
    Bytes reply;
    ASSERT_EQ(DevRet::OK, xfr(record, readFile, &reply));
    EXPECT_EQ(fileReply, reply);
    const _deviceContext ctx = contextOf(2000);
    ASSERT_EQ(DevRet::OK, CCID_Inner_GetSlotStatus(record, &ctx));
    ASSERT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, &ctx));

    // message() builds the expected bytes from a message type, bSeq and payload.
    const std::vector<Bytes> sent = reader->messages();
    const std::vector<Bytes> expected = {
        message(0x62, 0),            // IccPowerOn, automatic voltage
        message(0x6F, 1, readFile),  // XfrBlock
        message(0x65, 2),            // GetSlotStatus
        message(0x63, 3),            // IccPowerOff at disconnect
    };
    EXPECT_EQ(expected, sent);
    EXPECT_TRUE(reader->protocolErrors().empty());
    // Disconnect powered the card off.
    EXPECT_FALSE(reader->powered());
}

TEST_F(CcidTransport, SequenceNumberWrapsAfter256Messages) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    const _deviceContext ctx = contextOf(2000);
    // 258 messages run past 255, so bSeq must roll from 255 back to 0 and then on to 1.
    for (int i = 0; i < 258; ++i) ASSERT_EQ(DevRet::OK, CCID_Inner_GetSlotStatus(record, &ctx)) << i;
    const std::vector<Bytes> sent = reader->messages();
    ASSERT_EQ(258u, sent.size());
    // Byte 6 of each message is bSeq.
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(i), sent[i][6]) << i;
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

TEST_F(CcidTransport, ResetDeliversTheAtrByTheOutputRule) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    const Bytes atr = card->atr();
    const _deviceContext ctx = contextOf(2000);

    size_t length = 0;
    // No buffer: only the ATR length comes back, though the reader is still asked.
    EXPECT_EQ(DevRet::OK, CCID_Reset_Ex(record, &ctx, nullptr, &length));
    EXPECT_EQ(atr.size(), length);
    Bytes small(atr.size() - 1, 0xEE);
    length = small.size();
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, CCID_Reset_Ex(record, &ctx, small.data(), &length));
    EXPECT_EQ(atr.size(), length);
    // The short buffer is left untouched.
    EXPECT_EQ(Bytes(small.size(), 0xEE), small);
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_Reset_Ex(record, &ctx, small.data(), nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_Reset_Ex(nullptr, &ctx, small.data(), &length));
    EXPECT_EQ(2u, reader->messages().size());  // the refused calls sent nothing

    // An empty slot: the reader's failure comes back as a failed command.
    reader->removeCard();
    length = small.size();
    EXPECT_EQ(DevRet::DEV_COMMAND_FAIL, CCID_Reset_Ex(record, &ctx, small.data(), &length));
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

TEST_F(CcidTransport, FaultyRepliesAreRefusedAndTheConnectionGoesOn) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    atrOf(record);

    struct Case {
        const char* what;
        ccidemu::ReplyFault fault;
        DevRet expected;
    };
    // Builds a ReplyFault with whatever fields the lambda passed in sets.
    const auto fault = [](auto set) {
        ccidemu::ReplyFault f;
        set(f);
        return f;
    };
    // The reply holds 10 bytes: the 8 file bytes and the status word. So 9 bytes is shorter than
    // the 10-byte header. dwLength 11 claims one byte more than the 10 sent. Truncating at 15
    // keeps the header and only 5 of the 10 data bytes. Time-extension replies are skipped, and
    // the real reply after them is taken.
    const Case cases[] = {
        {"bError", fault([](ccidemu::ReplyFault& f) { f.error = 0xFE; }), DevRet::DEV_COMMAND_FAIL},
        {"9 bytes", fault([](ccidemu::ReplyFault& f) { f.truncate = 9; }), DevRet::RECEIVE_DATA_INVALID},
        {"dwLength beyond the data", fault([](ccidemu::ReplyFault& f) { f.length = 11; }),
         DevRet::RECEIVE_DATA_INVALID},
        {"data cut short", fault([](ccidemu::ReplyFault& f) { f.truncate = 15; }), DevRet::RECEIVE_DATA_INVALID},
        {"time extensions first", fault([](ccidemu::ReplyFault& f) { f.timeExtensions = 3; }), DevRet::OK},
    };
    for (const Case& c : cases) {
        reader->addReplyFault(c.fault);
        Bytes out(300, 0xEE);
        size_t length = out.size();
        const _deviceContext ctx = contextOf(2000);
        EXPECT_EQ(c.expected, CCID_SendCmd_Ex(record, &ctx, readFile.data(), readFile.size(), out.data(), &length))
            << c.what;
        if (c.expected == DevRet::OK) {
            out.resize(length);
            EXPECT_EQ(fileReply, out) << c.what;
        } else {
            EXPECT_EQ(300u, length) << c.what;  // no data delivered
            EXPECT_EQ(0xEE, out[0]) << c.what;
        }
        // The next exchange works.
        Bytes reply;
        ASSERT_EQ(DevRet::OK, xfr(record, readFile, &reply)) << c.what;
        EXPECT_EQ(fileReply, reply) << c.what;
    }
    // The sequence counted on through every failure.
    const std::vector<Bytes> sent = reader->messages();
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(i), sent[i][6]) << i;
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

TEST_F(CcidTransport, ReplyOfAnotherSequenceNumberIsNotTakenForTheAnswer) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    atrOf(record);
    // Gives GET DATA an answer distinct from the file reply, so the two cannot be mixed up.
    card->setObject({0xA1, 0xA2});

    // The reader answers the first command only after the host gave up on
    // it; the late reply reaches the host ahead of the next command's.
    ccidemu::ReplyFault late;
    late.late = true;
    reader->addReplyFault(late);
    Bytes reply;
    // A 100 ms time-out: the host gives up before the late reply arrives.
    EXPECT_EQ(DevRet::TIMEOUT, xfr(record, readFile, &reply, contextOf(100)));
    const Bytes getData = {0x00, 0xCA, 0x00, 0x01};
    ASSERT_EQ(DevRet::OK, xfr(record, getData, &reply));
    EXPECT_EQ((Bytes{0x61, 0x02}), reply);  // GET DATA's own answer, not the file

    // A reader that only ever answers with a wrong bSeq gets no answer taken.
    ccidemu::ReplyFault wrong;
    wrong.sequence = 0x77;
    reader->addReplyFault(wrong);
    // The reply carries bSeq 0x77, matching no command, so the exchange times out.
    EXPECT_EQ(DevRet::TIMEOUT, xfr(record, readFile, &reply, contextOf(100)));
    // With that fault spent, the next exchange matches again.
    ASSERT_EQ(DevRet::OK, xfr(record, readFile, &reply));
    EXPECT_EQ(fileReply, reply);
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

TEST_F(CcidTransport, SubCommandsAndMissingArgumentsAreRefusedBeforeAnythingIsWritten) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    Bytes out(32);
    size_t length = out.size();
    // Each of these sub-commands in the context is refused as not supported.
    for (uint32_t sub : {6u, 7u, 1u}) {
        const _deviceContext ctx = contextOf(2000, sub);
        EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED,
                  CCID_SendCmd_Ex(record, &ctx, readFile.data(), readFile.size(), out.data(), &length))
            << sub;
    }
    const _deviceContext ctx = contextOf(2000);
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_SendCmd_Ex(record, &ctx, nullptr, 0, out.data(), &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_SendCmd_Ex(record, &ctx, readFile.data(), readFile.size(), nullptr, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_SendCmd_Ex(record, &ctx, readFile.data(), readFile.size(), out.data(), nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_SendCmd_Ex(nullptr, &ctx, readFile.data(), readFile.size(), out.data(), &length));
    EXPECT_EQ(DevRet::CALL_NOT_SUPPORTED, CCID_Inner_Spec_Ex(record, &ctx));
    EXPECT_TRUE(reader->messages().empty());
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, CCID_DisConnect_Ex(nullptr, nullptr));
}

TEST_F(CcidTransport, FirstWriteTakesTheInterfaceFromTheKernelDriverAndDisconnectGivesItBack) {
    EmulatedDevice& device = addReader();
    // A kernel driver holds the interface before connect.
    device.bindKernelDriver(0, "usbemu-ccid");
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);

    EXPECT_EQ(card->atr(), atrOf(record));
    const usbemu::DeviceStats taken = device.stats();
    // The first write found the interface busy and detached the driver once.
    EXPECT_EQ(1, taken.driverDetaches);
    // Once the driver is gone, the reader's interrupt thread may reach the
    // interface first, and usbfs then claims it on that read without an
    // explicit claim: either way it was claimed at most once.
    EXPECT_LE(taken.claims, 1);
    // detachedDriver now holds 0 instead of CCID_NO_DETACHED_DRIVER, and disconnect below
    // reattaches the driver.
    EXPECT_EQ(0, record->detachedDriver);
    // The refused write never reached the reader; the retry kept its bSeq.
    EXPECT_EQ((std::vector<Bytes>{message(0x62, 0)}), reader->messages());

    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
    EXPECT_EQ(1, device.stats().driverAttaches);
    EXPECT_TRUE(device.kernelDriverBound(0));
}

// ---------------------------------------------------------------------------
// Slot changes and the interrupt thread

TEST(CcidSlotChanges, EachChangedSlotIsPrintedOnce) {
    struct Case {
        Bytes message;
        std::string printed;
    };
    // Each byte after the 0x50 type covers four slots, two bits per slot: the low bit means
    // present and the high bit means changed, and only changed slots print. Worked example: 0xB2
    // reads 10 11 00 10 from slot 3 down to slot 0. So slot 0 changed and is absent, slot 1 is
    // untouched, slot 2 changed and is present, and slot 3 changed and is absent. The second byte
    // starts at slot 4, so its 0x80 is slot 7.
    const Case cases[] = {
        {{0x50, 0x03}, "slot 0 connected\n"},
        {{0x50, 0x02}, "slot 0 disconnected\n"},
        {{0x50, 0x0C}, "slot 1 connected\n"},  // slot 0 present, unchanged
        {{0x50, 0x01}, ""},
        {{0x50, 0xB2}, "slot 0 disconnected\nslot 2 connected\nslot 3 disconnected\n"},
        {{0x50, 0x00, 0x80}, "slot 7 disconnected\n"},
        {{0x51, 0x03}, ""},  // not a NotifySlotChange
        {{0x50}, ""},
    };
    for (const Case& c : cases) {
        // The report goes to stdout, which is captured for each case.
        testing::internal::CaptureStdout();
        CCID_Inner_ReportSlotChanges(c.message.data(), c.message.size());
        EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
    }
}

TEST_F(CcidTransport, SlotChangesWhileConnectedArePrinted) {
    EmulatedDevice& device = addReader();
    // Captures stdout, where the interrupt thread prints, before connect starts the thread.
    StdoutPipe out;
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    // Connect started the interrupt thread, since this reader has an interrupt endpoint.
    EXPECT_TRUE(record->threadRunning.load());

    // Removing and then inserting the card each send a slot change of their own; the 0x0C
    // notification then reports slot 1 as present and changed.
    reader->removeCard();
    reader->notify({0x42, 0x03});  // not a slot change: ignored
    reader->insertCard(card);
    reader->notify({0x50, 0x0C});
    EXPECT_EQ("slot 0 disconnected\nslot 0 connected\nslot 1 connected\n", out.waitForLines(3));

    // The card put back works once powered.
    EXPECT_EQ(card->atr(), atrOf(record));
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
    // All device handles close within two seconds of disconnect.
    EXPECT_TRUE(device.waitForOpenHandles(0, std::chrono::seconds(2)));
}

TEST_F(CcidTransport, DisconnectStopsTheThreadOfAnIdleReader) {
    EmulatedDevice& device = addReader();
    // Three rounds, so each connect starts a fresh thread on the same device.
    for (int i = 0; i < 3; ++i) {
        _ccidDevice* record = connect(device);
        ASSERT_NE(nullptr, record);
        // Let the thread be in the middle of a read.
        ASSERT_TRUE(device.waitForPendingTransfers(ccidemu::INTERRUPT_IN, 1, std::chrono::seconds(2)));
        EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
        // Disconnect cancelled the thread's outstanding read before returning.
        EXPECT_EQ(0, device.pendingTransfers(ccidemu::INTERRUPT_IN));
    }
    EXPECT_TRUE(device.waitForOpenHandles(0, std::chrono::seconds(2)));
}

TEST_F(CcidTransport, ReaderLeavingDuringATransferEndsTheTransferAndTheThread) {
    EmulatedDevice& device = addReader();
    _ccidDevice* record = connect(device);
    ASSERT_NE(nullptr, record);
    atrOf(record);

    ccidemu::ReplyFault silent;
    silent.silent = true;
    // The reader stays silent, so the host's read can end only when the device leaves.
    reader->addReplyFault(silent);
    std::atomic<bool> done{false};
    DevRet result = DevRet::OK;
    std::thread host([&] {
        // No time-out: only the reader's leaving ends the wait.
        result = xfr(record, readFile, nullptr, contextOf(0));
        done = true;
    });
    // Unplug only once the host's bulk IN read is really pending.
    ASSERT_TRUE(device.waitForPendingTransfers(ccidemu::BULK_IN, 1, std::chrono::seconds(5)));
    device.unplug();
    host.join();
    EXPECT_TRUE(done.load());
    // Any failure code will do; what matters is that the read returned.
    EXPECT_NE(DevRet::OK, result);

    // The interrupt thread notices on its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (record->threadRunning.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(record->threadRunning.load());
    // Later exchanges fail at once; the disconnect still frees everything.
    EXPECT_NE(DevRet::OK, xfr(record, readFile, nullptr, contextOf(0)));
    EXPECT_EQ(DevRet::OK, CCID_DisConnect_Ex(record, nullptr));
}

// ---------------------------------------------------------------------------
// Through the dispatcher

TEST_F(CcidTransport, DispatcherReachesTheReaderThroughItsDeviceType) {
    EmulatedDevice& device = addReader();
    size_t count = 0;
    // Size query, then fill; the bus carries only this one reader.
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    std::vector<DevEnumElement> elements(count);
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    ASSERT_EQ(1u, count);
    // The reader is listed as type 0x0d, with its full path as the name.
    EXPECT_EQ(0x0d, elements[0].devType);
    EXPECT_EQ(pathOf(device, 0, "Smart Card Reader"), elements[0].devName);

    DevHandle* handle = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&elements[0], nullptr, &handle));
    const _deviceContext ctx = contextOf(2000);
    Bytes atr(64);
    size_t length = atr.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_Reset_Ex(handle, &ctx, atr.data(), &length));
    atr.resize(length);
    EXPECT_EQ(card->atr(), atr);
    Bytes out(64);
    length = out.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &ctx, readFile.data(), readFile.size(), out.data(), &length));
    out.resize(length);
    EXPECT_EQ(fileReply, out);
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, &ctx));

    // Every CCID row of the table must point at the four CCID functions.
    for (const DevTypeRow& row : g_DevTypeRows) {
        if (row.transport != DevTransport::CCID) continue;
        ASSERT_NE(nullptr, row.list) << row.listName;
        EXPECT_EQ(&CCID_Connect_Ex, row.list->connect);
        EXPECT_EQ(&CCID_DisConnect_Ex, row.list->disConnect);
        EXPECT_EQ(&CCID_SendCmd_Ex, row.list->sendCmd);
        EXPECT_EQ(&CCID_Reset_Ex, row.list->reset);
    }
}

// A connection takes the context of its listing and nothing else: the device
// list is gone before the context changes hands, so a connection that fails
// later and exits the context leaves no list to be freed after it.
TEST_F(CcidTransport, AConnectionTakesTheContextWithoutTheDeviceList) {
    DevLibusb_Listing listing;
    // The lambda maps libusb results: 0 to OK, anything else to UNKOWN.
    ASSERT_EQ(DevRet::OK, DevLibusb_ListDevices(listing, [](int r) { return r == 0 ? DevRet::OK : DevRet::UNKOWN; }));
    ASSERT_NE(listing.list, nullptr);
    // The context moves out and the listing is left empty, its list already gone, so nothing is
    // left to free twice.
    DevLibusb_Context context = DevLibusb_TakeContext(listing);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(listing.context, nullptr);
    EXPECT_EQ(listing.list, nullptr);
    EXPECT_EQ(listing.size, 0);
}

TEST(CcidSteps, LibusbResultsMapToDeviceIoCodes) {
    // NO_DEVICE, NOT_FOUND, OVERFLOW, PIPE and OTHER all map to UNKOWN, as do an unlisted negative
    // code and a positive value.
    const std::pair<int, DevRet> cases[] = {
        {LIBUSB_SUCCESS, DevRet::OK},
        {LIBUSB_ERROR_IO, DevRet::COMMUNICATE_FAIL},
        {LIBUSB_ERROR_INVALID_PARAM, DevRet::ARGUMENTBAD},
        {LIBUSB_ERROR_ACCESS, DevRet::PERMISSION_INVALID},
        {LIBUSB_ERROR_NO_DEVICE, DevRet::UNKOWN},
        {LIBUSB_ERROR_NOT_FOUND, DevRet::UNKOWN},
        {LIBUSB_ERROR_BUSY, DevRet::DEV_BUSY},
        {LIBUSB_ERROR_TIMEOUT, DevRet::TIMEOUT},
        {LIBUSB_ERROR_OVERFLOW, DevRet::UNKOWN},
        {LIBUSB_ERROR_PIPE, DevRet::UNKOWN},
        {LIBUSB_ERROR_INTERRUPTED, DevRet::DEV_COMMUNICATE_INTER},
        {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
        {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
        {LIBUSB_ERROR_OTHER, DevRet::UNKOWN},
        {-100, DevRet::UNKOWN},
        {3, DevRet::UNKOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, CCID_Inner_Ret_Libusb2DeviceIo(c.first)) << c.first;
}

TEST(CcidSteps, ReplyStatusChecksLengthAndError) {
    // A 12-byte RDR_to_PC_DataBlock: type 0x80, dwLength 2 little-endian in bytes 1 to 4, bError 0
    // at byte 8, then 90 00.
    Bytes reply = {0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x90, 0x00};
    EXPECT_EQ(DevRet::OK, CCID_Inner_Ret_CCID2DeviceIo_Status(reply.data(), reply.size()));
    // 11 bytes hold the 10-byte header but only one of the two data bytes.
    EXPECT_EQ(DevRet::RECEIVE_DATA_INVALID, CCID_Inner_Ret_CCID2DeviceIo_Status(reply.data(), 11));
    // 9 bytes fall short of the header itself.
    EXPECT_EQ(DevRet::RECEIVE_DATA_INVALID, CCID_Inner_Ret_CCID2DeviceIo_Status(reply.data(), 9));
    reply[4] = 0x80;  // dwLength 0x80000002 must not wrap past the check
    EXPECT_EQ(DevRet::RECEIVE_DATA_INVALID, CCID_Inner_Ret_CCID2DeviceIo_Status(reply.data(), reply.size()));
    reply[4] = 0x00;
    // A nonzero bError means the reader carried out the transfer but the command failed.
    reply[8] = 0x01;
    EXPECT_EQ(DevRet::DEV_COMMAND_FAIL, CCID_Inner_Ret_CCID2DeviceIo_Status(reply.data(), reply.size()));
}

}  // namespace
