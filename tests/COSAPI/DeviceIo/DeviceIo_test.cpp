/*
 * Drives the DeviceIo dispatch layer through TestDeviceType, a device type registered at run time
 * whose devices are added by path, each backed by a DeviceModel. EchoModel answers each exchange
 * with the path, a colon and the request, and counts connects and disconnects, so a test can tell
 * which device and which type a handle reached. Fixture tests take base, the number of devices
 * other rows already list, and expect the test type's devices after them. The user-type tests add,
 * replace and delete rows in the run-time slots and check that open connections keep working
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceIo.h"
#include "TestDevType.h"

namespace {

using testdev::DeviceModel;
using testdev::Exchange;
using testdev::FunctionModel;
using testdev::TestDeviceType;

// Answers every exchange with its path and the bytes written, and counts
// what the host did.
class EchoModel : public DeviceModel {
public:
    // Results handed back from connect and disconnect; tests set them to make the device refuse a
    // connection or keep a handle open.
    DevRet connectResult = DevRet::OK;
    DevRet disconnectResult = DevRet::OK;
    // Counted before the set result is returned, so a refused disconnect and its retry count as
    // two.
    int connects = 0;
    int disconnects = 0;
    // Every exchange the model served, in order, with the context pointer and mode it arrived
    // with.
    std::vector<Exchange> seen;

    DevRet onConnect(const _deviceContext*) override {
        ++connects;
        return connectResult;
    }
    DevRet onDisconnect(const _deviceContext*) override {
        ++disconnects;
        return disconnectResult;
    }
    DevRet exchange(const Exchange& exchange, std::vector<uint8_t>& reply) override {
        seen.push_back(exchange);
        // Reply is path, colon, request: for "dev-a" and a three-byte frame that is 6 + 3 = 9
        // bytes, the length a short buffer is told below.
        reply.assign(exchange.path.begin(), exchange.path.end());
        reply.push_back(':');
        reply.insert(reply.end(), exchange.request.begin(), exchange.request.end());
        return DevRet::OK;
    }
    DevRet onReset(const _deviceContext*, std::vector<uint8_t>& answer) override {
        // Fixed four-byte answer that the reset test reads back by its length and first byte.
        answer = {0x3b, 0x02, 0x14, 0x50};
        return DevRet::OK;
    }
};

// Devices that other device types list on this machine (none until their
// transports are built, ports or keys of the host after that). The test
// type lies in a slot after every built-in row, so its devices come last.
size_t otherDevices() {
    size_t count = 0;
    // A null array with count 0 asks for the number only and must return OK rather than
    // BUFFER_TOO_SMALL.
    EXPECT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    return count;
}

std::vector<DevEnumElement> enumerate(size_t capacity, DevRet expected, size_t expectedCount) {
    // One element beyond capacity, filled with 0xAA, lets untouched() show that nothing was
    // written past the count the call was given.
    std::vector<DevEnumElement> elements(capacity + 1);
    std::memset(elements.data(), 0xAA, elements.size() * sizeof(DevEnumElement));
    // count is in and out: the capacity goes in, the number listed or needed comes back.
    size_t count = capacity;
    EXPECT_EQ(expected, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    EXPECT_EQ(expectedCount, count);
    return elements;
}

// True only if every byte still holds the 0xAA fill, so any write, even of zeros, counts as a
// touch.
bool untouched(const DevEnumElement& element) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&element);
    for (size_t i = 0; i < sizeof element; ++i) {
        if (bytes[i] != 0xAA) return false;
    }
    return true;
}

// The element holds the path and zeros after its terminator.
void expectElement(const DevEnumElement& element, int32_t type, const std::string& path) {
    EXPECT_EQ(type, element.devType);
    EXPECT_EQ(path, std::string(element.devName));
    // Checks the whole DEV_PATH_SIZE field, so leftover 0xAA fill after the terminator would show
    // up here.
    for (size_t i = path.size(); i < DEV_PATH_SIZE; ++i) {
        ASSERT_EQ(0, element.devName[i]) << "byte " << i << " of " << path.size() << "-character path";
    }
}

class DeviceIoDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the test type registers or holds any device, so later counts are base plus
        // the test's own devices.
        base = otherDevices();
        ASSERT_EQ(DevRet::OK, devices.registration());
    }

    DevHandle* connect(const std::string& path, DevRet expected = DevRet::OK) {
        const DevEnumElement element = devices.element(path);
        // Seeded non-null so a failed connect is seen to clear the handle instead of leaving it
        // alone.
        DevHandle* handle = reinterpret_cast<DevHandle*>(0x1);
        EXPECT_EQ(expected, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        if (expected != DevRet::OK) {
            EXPECT_EQ(nullptr, handle);
        }
        return handle;
    }

    size_t base = 0;
    TestDeviceType devices;
};

TEST_F(DeviceIoDispatch, NoDeviceOfTheTypeAddsNothing) {
    // A capacity of base + 4 still returns OK, and count shrinks to base since the test type has
    // no devices yet.
    size_t count = base + 4;
    std::vector<DevEnumElement> elements(count);
    EXPECT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    EXPECT_EQ(base, count);
}

TEST_F(DeviceIoDispatch, TwoDevicesAreListedInOrderWithTheirType) {
    devices.addDevice("dev-a", std::make_shared<EchoModel>());
    devices.addDevice("dev-b", std::make_shared<EchoModel>());

    const auto elements = enumerate(base + 2, DevRet::OK, base + 2);
    // The test type's slot lies after every built-in row, so its devices start at index base.
    expectElement(elements[base], devices.type(), "dev-a");
    expectElement(elements[base + 1], devices.type(), "dev-b");
    EXPECT_TRUE(untouched(elements[base + 2]));

    // Without an array only the number comes back, whatever capacity is given.
    size_t count = 0;
    EXPECT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    EXPECT_EQ(base + 2, count);
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_EnumDevice_Ex(nullptr, nullptr, nullptr));
}

TEST_F(DeviceIoDispatch, ShortArrayIsFilledAsFarAsItGoes) {
    devices.addDevice("dev-a", std::make_shared<EchoModel>());
    devices.addDevice("dev-b", std::make_shared<EchoModel>());

    // With room for base + 1, "dev-a" is still written, the result turns into BUFFER_TOO_SMALL and
    // count reports the base + 2 needed.
    const auto elements = enumerate(base + 1, DevRet::BUFFER_TOO_SMALL, base + 2);
    expectElement(elements[base], devices.type(), "dev-a");
    EXPECT_TRUE(untouched(elements[base + 1]));
}

TEST_F(DeviceIoDispatch, PathsUpTo511CharactersFitAnElement) {
    // 511 characters plus the terminator fill the 512-byte name field exactly; 512 characters
    // leave no room for the terminator.
    const std::string longest(511, 'p');
    const std::string tooLong(512, 'q');

    devices.addDevice(longest, std::make_shared<EchoModel>());
    auto elements = enumerate(base + 1, DevRet::OK, base + 1);
    expectElement(elements[base], devices.type(), longest);

    devices.addDevice(tooLong, std::make_shared<EchoModel>());
    size_t count = base + 2;
    elements.resize(count);
    // With room for both, the 512-character path is reached and refused as too long.
    EXPECT_EQ(DevRet::DEVNAME_TOO_LONG, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));

    // A path that lands beyond the array, or a count without an array, is
    // not written and so not measured.
    elements = enumerate(base + 1, DevRet::BUFFER_TOO_SMALL, base + 2);
    count = 0;
    EXPECT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    EXPECT_EQ(base + 2, count);
}

// What the walk makes of an enumerator's multi-string.
TEST_F(DeviceIoDispatch, MalformedMultiStringsStopTheEnumeration) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t count;
        DevRet expected;
        std::vector<std::string> listed;
    };
    using namespace std::string_literals;
    // count is the number of devices announced; the walk takes that many NUL-terminated paths,
    // fails when a path would start at or past the end of the bytes, and accepts a missing closing
    // NUL or an unterminated last path once the count is reached.
    const Case cases[] = {
        {"devices but no bytes", ""s, 2, DevRet::DEVNAME_PARSE_FAIL, {}},
        {"fewer paths than announced", "one\0"s, 2, DevRet::DEVNAME_PARSE_FAIL, {}},
        {"second path past the end", "one\0two\0"s, 3, DevRet::DEVNAME_PARSE_FAIL, {}},
        {"well formed", "one\0two\0\0"s, 2, DevRet::OK, {"one", "two"}},
        {"no closing NUL", "one\0two\0"s, 2, DevRet::OK, {"one", "two"}},
        {"empty path", "\0two\0\0"s, 2, DevRet::OK, {"", "two"}},
        {"unterminated last path", "one"s, 1, DevRet::OK, {"one"}},
        {"no devices, stray bytes", "junk\0\0"s, 0, DevRet::OK, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devices.setRawEnumeration(c.bytes, c.count);
        std::vector<DevEnumElement> elements(base + 4);
        size_t count = elements.size();
        EXPECT_EQ(c.expected, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
        // Only the OK cases have their elements checked.
        if (c.expected != DevRet::OK) continue;
        // The other rows still list their devices first, so count is base plus the parsed paths.
        ASSERT_EQ(base + c.listed.size(), count);
        for (size_t i = 0; i < c.listed.size(); ++i) expectElement(elements[base + i], devices.type(), c.listed[i]);
    }
}

TEST_F(DeviceIoDispatch, FailingEnumeratorDropsOnlyItsOwnDevices) {
    // A second test type in a later slot, whose enumeration keeps working.
    TestDeviceType others(0x7e02);
    ASSERT_EQ(DevRet::OK, others.registration());
    others.addDevice("other", std::make_shared<EchoModel>());
    devices.addDevice("mine", std::make_shared<EchoModel>());
    // base + 2 elements are offered and base + 1 come back: "mine" is dropped and "other" moves up
    // to index base.
    devices.setRawEnumeration("mine\0\0", 1, DevRet::ENUM_FAIL);

    const auto elements = enumerate(base + 2, DevRet::OK, base + 1);
    expectElement(elements[base], 0x7e02, "other");
}

TEST_F(DeviceIoDispatch, TwoTypesAreListedInSlotOrderAndConnectToTheirOwnDevices) {
    TestDeviceType second(0x7e02);
    ASSERT_EQ(DevRet::OK, second.registration());
    auto first = std::make_shared<EchoModel>();
    auto other = std::make_shared<EchoModel>();
    // The same path under two types, so only the element's devType can pick the model.
    devices.addDevice("same-path", first);
    second.addDevice("same-path", other);

    const auto elements = enumerate(base + 2, DevRet::OK, base + 2);
    expectElement(elements[base], devices.type(), "same-path");
    expectElement(elements[base + 1], 0x7e02, "same-path");

    DevHandle* handle = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&elements[base + 1], nullptr, &handle));
    // The handle records the type it was opened through, here the second one.
    EXPECT_EQ(0x7e02u, handle->devType);
    EXPECT_EQ(0, first->connects);
    EXPECT_EQ(1, other->connects);
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
    // Disconnect goes back through the second type, so its count of open connections returns to 0.
    EXPECT_EQ(0u, second.openConnections());
}

TEST_F(DeviceIoDispatch, ExchangesReachTheModelOfTheirConnection) {
    auto a = std::make_shared<EchoModel>();
    auto b = std::make_shared<EchoModel>();
    devices.addDevice("dev-a", a);
    devices.addDevice("dev-b", b);
    DevHandle* ha = connect("dev-a");
    DevHandle* hb = connect("dev-b");
    ASSERT_NE(nullptr, ha);
    ASSERT_NE(nullptr, hb);
    EXPECT_EQ(2u, devices.openConnections());

    // The context pointer and its mode must reach the model unchanged, checked through b->seen
    // below.
    _deviceContext context{};
    context.mode = DEV_MODE_SEND;
    context.timeoutFlag = 1;
    context.timeoutMs = 128;
    const uint8_t frame[] = {0xEF, 0x01, 0x02};
    uint8_t out[16] = {};
    size_t outLength = sizeof out;
    EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(hb, &context, frame, sizeof frame, out, &outLength));
    // Only hb's model answers, so the reply starts with "dev-b:" and a's record stays empty.
    EXPECT_EQ(std::string("dev-b:\xEF\x01\x02"), std::string(reinterpret_cast<char*>(out), outLength));
    ASSERT_EQ(1u, b->seen.size());
    EXPECT_EQ(&context, b->seen[0].context);
    EXPECT_EQ(DEV_MODE_SEND, b->seen[0].mode);
    EXPECT_TRUE(a->seen.empty());

    // A reply longer than the buffer: the needed length comes back.
    outLength = 4;
    // A null context is accepted; the 9-byte reply of "dev-a" does not fit in 4 bytes.
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, DeviceIo_SendCmd_Ex(ha, nullptr, frame, sizeof frame, out, &outLength));
    EXPECT_EQ(9u, outLength);

    uint8_t atr[8] = {};
    size_t atrLength = sizeof atr;
    // The 4-byte answer goes into an 8-byte buffer, so atrLength shrinks to 4.
    EXPECT_EQ(DevRet::OK, DeviceIo_Reset_Ex(ha, nullptr, atr, &atrLength));
    EXPECT_EQ(4u, atrLength);
    EXPECT_EQ(0x3b, atr[0]);

    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(ha, nullptr));
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(hb, nullptr));
    EXPECT_EQ(0u, devices.openConnections());
}

TEST_F(DeviceIoDispatch, ConnectFailuresLeaveNoHandle) {
    auto refusing = std::make_shared<EchoModel>();
    refusing->connectResult = DevRet::PERMISSION_INVALID;
    devices.addDevice("refusing", refusing);

    // "absent" was never added, so the connect reaches the test type and fails there.
    connect("absent", DevRet::CONNECT_FAIL);          // the transport's own code
    connect("refusing", DevRet::PERMISSION_INVALID);  // passed through unchanged
    EXPECT_EQ(0u, devices.openConnections());

    DevEnumElement element = devices.element("refusing");
    DevHandle* handle = reinterpret_cast<DevHandle*>(0x1);
    element.devType = 0x0e;  // no row holds it
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    EXPECT_EQ(nullptr, handle);

    handle = reinterpret_cast<DevHandle*>(0x1);
    element.devType = 0;  // matches the first free slot, which has no list
    EXPECT_EQ(DevRet::DEV_FUNC_INVALID, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    EXPECT_EQ(nullptr, handle);

    handle = reinterpret_cast<DevHandle*>(0x1);
    // A null element is refused before any lookup and the handle output is still cleared; a null
    // handle output is refused as well.
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_Connect_Ex(nullptr, nullptr, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_Connect_Ex(&element, nullptr, nullptr));

    // A name that does not end within its 512 bytes never reaches a transport.
    devices.addDevice(std::string(DEV_PATH_SIZE, 'n'), std::make_shared<EchoModel>());
    element.devType = devices.type();
    std::memset(element.devName, 'n', DEV_PATH_SIZE);
    handle = reinterpret_cast<DevHandle*>(0x1);
    EXPECT_EQ(DevRet::DEVNAME_TOO_LONG, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(0u, devices.openConnections());
}

TEST_F(DeviceIoDispatch, FailedDisconnectKeepsTheHandleForAnotherTry) {
    auto sticky = std::make_shared<EchoModel>();
    sticky->disconnectResult = DevRet::DEV_BUSY;
    devices.addDevice("sticky", sticky);
    DevHandle* handle = connect("sticky");
    ASSERT_NE(nullptr, handle);

    // The model refuses, so the handle is kept and one connection stays open.
    EXPECT_EQ(DevRet::DEV_BUSY, DeviceIo_DisConnect_Ex(handle, nullptr));
    EXPECT_EQ(1u, devices.openConnections());
    // Still a live connection (ASan would catch a freed handle here).
    size_t length = 0;
    // The echo reply "sticky:" is 7 bytes against a length of 0, so BUFFER_TOO_SMALL shows the
    // call reached the model through the kept handle.
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, DeviceIo_SendCmd_Ex(handle, nullptr, nullptr, 0, nullptr, &length));

    sticky->disconnectResult = DevRet::OK;
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
    // Both the refused and the successful attempt reached the model.
    EXPECT_EQ(2, sticky->disconnects);
    EXPECT_EQ(0u, devices.openConnections());
}

TEST(DeviceIoHandle, NullHandlesAndMissingEntries) {
    uint8_t out[4] = {};
    size_t length = sizeof out;
    // Each call with a null handle is refused before any entry is looked up.
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_SendCmd_Ex(nullptr, nullptr, out, 1, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_Reset_Ex(nullptr, nullptr, out, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_DisConnect_Ex(nullptr, nullptr));

    // A type whose list offers only enumerate and connect.
    TestDeviceType devices;
    ASSERT_EQ(DevRet::OK, devices.registration());
    devices.addDevice("partial", std::make_shared<EchoModel>());
    // Zero-initialised, then only connect is copied from the test type, so every other entry of
    // this list is null.
    DevFuncList partial{};
    partial.connect = devices.functionList().connect;
    const int32_t partialType = 0x7e10;
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(partialType, &partial));

    DevEnumElement element = devices.element("partial");
    // The element keeps the test type's path but is dispatched through the partial type.
    element.devType = partialType;
    DevHandle* handle = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    EXPECT_EQ(DevRet::DEV_FUNC_INVALID, DeviceIo_SendCmd_Ex(handle, nullptr, out, 1, out, &length));
    EXPECT_EQ(DevRet::DEV_FUNC_INVALID, DeviceIo_Reset_Ex(handle, nullptr, out, &length));
    // Disconnect is refused too, so the handle stays open and has to be closed by hand below.
    EXPECT_EQ(DevRet::DEV_FUNC_INVALID, DeviceIo_DisConnect_Ex(handle, nullptr));

    // A type with no connect entry cannot be opened.
    partial.connect = nullptr;
    // Re-adding the same type replaces its list in its slot, now with connect null as well.
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(partialType, &partial));
    DevHandle* none = reinterpret_cast<DevHandle*>(0x1);
    EXPECT_EQ(DevRet::DEV_FUNC_INVALID, DeviceIo_Connect_Ex(&element, nullptr, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(partialType));

    // The half-usable connection is closed through the test type's own entry.
    EXPECT_EQ(DevRet::OK, devices.functionList().disConnect(handle->transportHandle, nullptr));
    delete handle;
}

// --- device types at run time ---

size_t slotOf(int32_t type) {
    // Linear search over all slots: gives the lowest slot holding the type, or DEV_TYPE_SLOTS when
    // none does.
    for (size_t slot = 0; slot < DEV_TYPE_SLOTS; ++slot) {
        if (g_DevTypeList[slot] == type) return slot;
    }
    return DEV_TYPE_SLOTS;
}

// Enumerator for lists that must exist but offer no devices: it reports a count of 0 and touches
// no buffer.
DevRet noEnumerate(void*, char*, size_t*, size_t* count) {
    *count = 0;
    return DevRet::OK;
}

TEST(DeviceIoUserTypes, AddFindsTheFirstFreeSlotAndDeleteFreesIt) {
    // The slot checks below assume the first free slot is DEV_BUILTIN_ROWS, so a row left by
    // another test stops this one.
    ASSERT_EQ(0, g_DevTypeList[DEV_BUILTIN_ROWS]) << "the table is not as at start";
    const DevFuncList list{noEnumerate, nullptr, nullptr, nullptr, nullptr};

    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x7e20, &list));
    EXPECT_EQ(DEV_BUILTIN_ROWS, slotOf(0x7e20));
    // A private copy: the caller's list may go away.
    EXPECT_NE(&list, g_DevFuncLists[DEV_BUILTIN_ROWS]);
    DevFuncList copy{};
    // The copy holds the stored entries: enumDevice as given and connect null as given; a null
    // output only asks whether the type is held.
    EXPECT_EQ(DevRet::OK, DeviceIo_GetUserDevFuncList(0x7e20, &copy));
    EXPECT_EQ(&noEnumerate, copy.enumDevice);
    EXPECT_EQ(nullptr, copy.connect);
    EXPECT_EQ(DevRet::OK, DeviceIo_GetUserDevFuncList(0x7e20, nullptr));

    // Adding it again replaces the list in the same slot.
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x7e21, &list));
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x7e20, &list));
    EXPECT_EQ(DEV_BUILTIN_ROWS, slotOf(0x7e20));
    EXPECT_EQ(DEV_BUILTIN_ROWS + 1, slotOf(0x7e21));

    EXPECT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(0x7e20));
    // Deleting puts the slot back to type 0 and no list, so a second delete or lookup finds
    // nothing.
    EXPECT_EQ(0, g_DevTypeList[DEV_BUILTIN_ROWS]);
    EXPECT_EQ(nullptr, g_DevFuncLists[DEV_BUILTIN_ROWS]);
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_DeleteUserDeviceType(0x7e20));
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_GetUserDevFuncList(0x7e20, nullptr));
    EXPECT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(0x7e21));
}

TEST(DeviceIoUserTypes, ArgumentsAndAFullRange) {
    const DevFuncList list{noEnumerate, nullptr, nullptr, nullptr, nullptr};
    // 0 is the value of a free slot and is refused as a type; a null list is refused too.
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_AddUserDeviceType(0, &list));
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_AddUserDeviceType(0x7e30, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_DeleteUserDeviceType(0));
    EXPECT_EQ(DevRet::ARGUMENTBAD, DeviceIo_GetUserDevFuncList(0, nullptr));
    // Types of the lower slots are out of reach.
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_GetUserDevFuncList(0x1e, nullptr));
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_DeleteUserDeviceType(0x1e));

    const size_t freeSlots = DEV_TYPE_SLOTS - DEV_BUILTIN_ROWS;
    // Fills every run-time slot with 0x7f00, 0x7f01 and so on until none is left.
    for (size_t i = 0; i < freeSlots; ++i) {
        ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x7f00 + static_cast<int32_t>(i), &list));
    }
    // A new type without a free slot fails with DEVTYPE_INVALID, not with an argument error.
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, DeviceIo_AddUserDeviceType(0x7eff, &list));
    // A type already held still gets its list replaced.
    EXPECT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x7f00, &list));
    for (size_t i = 0; i < freeSlots; ++i) {
        EXPECT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(0x7f00 + static_cast<int32_t>(i)));
    }
}

TEST(DeviceIoUserTypes, BuiltinTypeBelowTheRangeGetsASecondRowThatConnectionsNeverUse) {
    auto model = std::make_shared<EchoModel>();
    {
        TestDeviceType helper;  // provides entries that reach `model`
        ASSERT_EQ(DevRet::OK, helper.registration());
        helper.addDevice("reader", model);

        // 0x0d is a built-in type in slot 0, so adding it takes a new slot instead of replacing
        // slot 0.
        ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(0x0d, &helper.functionList()));
        EXPECT_EQ(0u, slotOf(0x0d));
        size_t second = DEV_TYPE_SLOTS;
        // Searches from DEV_USER_SLOT_FIRST, so slot 0 is skipped, and keeps the last match.
        for (size_t slot = DEV_USER_SLOT_FIRST; slot < DEV_TYPE_SLOTS; ++slot) {
            if (g_DevTypeList[slot] == 0x0d) second = slot;
        }
        EXPECT_EQ(DEV_BUILTIN_ROWS + 1, second);  // after the helper's own slot

        DevEnumElement element = helper.element("reader");
        element.devType = 0x0d;
        DevHandle* handle = nullptr;
        const DevRet r = DeviceIo_Connect_Ex(&element, nullptr, &handle);
        // Slot 0 answers, whatever its transport makes of the path.
        EXPECT_EQ(0, model->connects);
        // Whatever slot 0's connect returns, a handle it opened is closed again.
        if (r == DevRet::OK) DeviceIo_DisConnect_Ex(handle, nullptr);

        EXPECT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(0x0d));
        // Deleting 0x0d removes only the added row; slot 0 still points at its built-in list.
        EXPECT_EQ(g_DevTypeRows[0].list, g_DevFuncLists[0]);
    }
}

TEST(DeviceIoUserTypes, BuiltinRowInTheRangeIsReplacedInPlace) {
    const size_t slot = DEV_USER_SLOT_FIRST;  // 0x26, TF cards
    ASSERT_EQ(0x26, g_DevTypeList[slot]);
    auto model = std::make_shared<EchoModel>();
    {
        TestDeviceType cards(0x26);
        ASSERT_EQ(DevRet::OK, cards.registration());
        // A type already held in the run-time range is registered by reusing its own slot.
        EXPECT_EQ(slot, slotOf(0x26));
        EXPECT_NE(nullptr, g_DevFuncLists[slot]);
        cards.addDevice("card", model);
        DevHandle* handle = nullptr;
        const DevEnumElement element = cards.element("card");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EXPECT_EQ(1, model->connects);
        EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
    }
    // Put back for later connections, in the same slot.
    EXPECT_EQ(slot, slotOf(0x26));
    EXPECT_EQ(DevRet::OK, DeviceIo_GetUserDevFuncList(0x26, nullptr));
    // The lower slots refuse a test type.
    TestDeviceType lower(0x1e);
    // 0x1e is a built-in type in slot 26, below DEV_USER_SLOT_FIRST, so registering it is refused.
    EXPECT_EQ(DevRet::DEVTYPE_INVALID, lower.registration());
}

// A connection keeps the entries it was opened with when its type is
// replaced or deleted meanwhile.
TEST(DeviceIoUserTypes, OpenConnectionOutlivesItsType) {
    auto model = std::make_shared<EchoModel>();
    TestDeviceType devices;
    ASSERT_EQ(DevRet::OK, devices.registration());
    devices.addDevice("dev", model);
    const int32_t type = 0x7e40;
    // The same entries are also added under 0x7e40, so connections can be opened through it while
    // the test type keeps its own slot.
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(type, &devices.functionList()));

    DevEnumElement element = devices.element("dev");
    element.devType = type;
    DevHandle* first = nullptr;
    DevHandle* second = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &first));
    const DevFuncList other{noEnumerate, nullptr, nullptr, nullptr, nullptr};
    // first was opened with the test type's entries, but the slot now holds a list without send or
    // disconnect.
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(type, &other));  // replaced
    ASSERT_EQ(DevRet::OK, DeviceIo_AddUserDeviceType(type, &devices.functionList()));
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &second));
    ASSERT_EQ(DevRet::OK, DeviceIo_DeleteUserDeviceType(type));  // and gone

    uint8_t out[8];
    size_t length = sizeof out;
    // Still OK because the handle keeps the entries it was opened with; the 4-byte reply "dev:"
    // fits in 8.
    EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(first, nullptr, nullptr, 0, out, &length));
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(first, nullptr));
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(second, nullptr));
    // Both connections closed through the test type's entries even though 0x7e40 no longer exists.
    EXPECT_EQ(2, model->disconnects);
}

// Types come and go while another thread enumerates and connects.
TEST(DeviceIoUserTypes, ChangesWhileAnotherThreadEnumerates) {
    TestDeviceType devices;
    ASSERT_EQ(DevRet::OK, devices.registration());
    devices.addDevice("dev", std::make_shared<FunctionModel>([](const Exchange&, std::vector<uint8_t>&) {
                          return DevRet::OK;
                      }));
    const int32_t type = 0x7e50;
    // Atomic because the reader thread polls it while the main thread sets it.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        DevEnumElement element = devices.element("dev");
        element.devType = type;
        while (!stop.load()) {
            size_t count = 0;
            // Results are ignored because the type may vanish at any moment; only a connection
            // that did open must then send and close.
            DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count);
            DevHandle* handle = nullptr;
            if (DeviceIo_Connect_Ex(&element, nullptr, &handle) == DevRet::OK) {
                // The model's function leaves the reply empty, so no reply buffer or length is
                // needed for OK.
                EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, nullptr, nullptr, 0, nullptr, nullptr));
                EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Results are ignored; the rounds only have to keep the slot changing under the reader.
        DeviceIo_AddUserDeviceType(type, &devices.functionList());
        DeviceIo_DeleteUserDeviceType(type);
    }
    stop = true;
    reader.join();
    // Every connection the reader opened was closed again, whatever the slot held at the time.
    EXPECT_EQ(0u, devices.openConnections());
}

}  // namespace
