// Enumeration, path matching, connect and the mapping of libusb results.
#include <map>
#include <set>

#include "UsbWbfFixture.h"

namespace usbwbf_test {
namespace {

// Each known libusb error code is checked against the DeviceIo code it maps to. Any other value
// falls to UNKOWN, whether it is an unlisted negative (-13) or a positive number such as 1 or 512.
TEST(UsbWbfCodes, LibusbResultsBecomeDeviceIoCodes) {
    struct Case {
        int libusbResult;
        DevRet code;
    };
    const Case cases[] = {
        {0, DevRet::OK},
        {-1, DevRet::COMMUNICATE_FAIL},    // IO
        {-2, DevRet::ARGUMENTBAD},         // INVALID_PARAM
        {-3, DevRet::PERMISSION_INVALID},  // ACCESS
        {-4, DevRet::COMMUNICATE_FAIL},    // NO_DEVICE
        {-5, DevRet::COMMUNICATE_FAIL},    // NOT_FOUND
        {-6, DevRet::DEV_BUSY},            // BUSY
        {-7, DevRet::TIMEOUT},             // TIMEOUT
        {-8, DevRet::UNKOWN},              // OVERFLOW
        {-9, DevRet::COMMUNICATE_FAIL},    // PIPE
        {-10, DevRet::COMMUNICATE_FAIL},   // INTERRUPTED
        {-11, DevRet::HOST_MEMORY},        // NO_MEM
        {-12, DevRet::CALL_NOT_SUPPORTED},  // NOT_SUPPORTED
        {-99, DevRet::UNKOWN},             // OTHER
        {-13, DevRet::UNKOWN},
        {1, DevRet::UNKOWN},
        {512, DevRet::UNKOWN},
    };
    // The streamed libusb value names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(c.code, USBWBF_Inner_Ret_Libusb2DeviceIo(c.libusbResult)) << c.libusbResult;
}

// The id arrays pair by index: vids[i] matches only pids[i], so a vendor and a product that are
// each known, but at different indexes, do not match.
TEST(UsbWbfIds, PairsMatchByIndex) {
    const uint16_t vids[] = {0x7c1e, 0x1c7a};
    const uint16_t pids[] = {0x0201, 0x1000};
    // The descriptor is zero-initialised once and reused by every case below, which overwrites
    // only idVendor and idProduct.
    libusb_device_descriptor d{};
    struct Case {
        uint16_t vid, pid;
        DevRet expected;
    };
    const Case cases[] = {
        {0x7c1e, 0x0201, DevRet::OK},
        {0x1c7a, 0x1000, DevRet::OK},
        {0x7c1e, 0x1000, DevRet::UNKOWN},  // both ids known, not as a pair
        {0x1c7a, 0x0201, DevRet::UNKOWN},
    };
    for (const Case& c : cases) {
        d.idVendor = c.vid;
        d.idProduct = c.pid;
        EXPECT_EQ(c.expected, USBWBF_Inner_IsEWalletDevice(&d, vids, pids, 2)) << std::hex << c.vid << ":" << c.pid;
    }
    // A pair count of 0 means no pair can match, so matching ids give UNKOWN here rather than an
    // argument error.
    EXPECT_EQ(DevRet::UNKOWN, USBWBF_Inner_IsEWalletDevice(&d, vids, pids, 0));
    // A null descriptor or id array is refused as ARGUMENTBAD even though the count is valid.
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_IsEWalletDevice(nullptr, vids, pids, 2));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_IsEWalletDevice(&d, nullptr, pids, 2));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_IsEWalletDevice(&d, vids, nullptr, 2));
}

// Every USB WBF row of the device-type table is served by this transport.
TEST(UsbWbfLists, EveryUsbWbfRowHasItsOwnEnumeratorAndTheSharedEntries) {
    // Each row's enumDevice pointer goes into this set. A failed insert, where .second is false,
    // means two rows share an enumerator.
    std::set<void*> enumerators;
    size_t rows = 0;
    // g_DevFuncLists is indexed by the same slot as g_DevTypeRows, so slot ties each row to its
    // function list.
    for (size_t slot = 0; slot < DEV_BUILTIN_ROWS; ++slot) {
        const DevTypeRow& row = g_DevTypeRows[slot];
        if (row.transport != DevTransport::UsbWbf) continue;
        ++rows;
        const DevFuncList* list = g_DevFuncLists[slot];
        ASSERT_NE(nullptr, list) << row.listName;
        EXPECT_EQ(list, row.list) << row.listName;
        EXPECT_EQ(&USBWBF_Connect_Ex, list->connect) << row.listName;
        EXPECT_EQ(&USBWBF_DisConnect_Ex, list->disConnect) << row.listName;
        EXPECT_EQ(&USBWBF_SendCmd_Ex, list->sendCmd) << row.listName;
        EXPECT_EQ(&USBWBF_Reset_Ex, list->reset) << row.listName;
        EXPECT_TRUE(enumerators.insert(reinterpret_cast<void*>(list->enumDevice)).second) << row.listName;
    }
    // The test pins the number of USB WBF rows, so adding or removing such a row in the table
    // means updating this count.
    EXPECT_EQ(49u, rows);
    // The two shared function lists keep their own enumerators, separate from those of the per-row
    // lists.
    EXPECT_EQ(&USBWBF_EnumDevice_Ex, g_USBWBF_FuncList.enumDevice);
    EXPECT_EQ(&USBWBF_EnumDevice_Common80_Ex, g_USBWBF_Common80_FuncList.enumDevice);
}

using UsbWbfEnum = UsbWbfTest;

TEST_F(UsbWbfEnum, NoDeviceGivesAnEmptyList) {
    char buffer[64];
    // The 'x' fill shows whether the enumerator wrote anything into the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    size_t length = sizeof buffer;
    // count starts nonzero, so the expected 0 proves the call resets it.
    size_t count = 7;
    EXPECT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, buffer, &length, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0u, length);
    EXPECT_EQ('x', buffer[0]);  // nothing written

    // A null buffer is accepted as a size query and reports the same empty result.
    count = 7;
    EXPECT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, nullptr, &length, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0u, length);
}

// Only devices with one of the type's VID:PID pairs and a vendor-specific
// interface are listed, each once, named by that interface.
TEST_F(UsbWbfEnum, ListsTheVendorInterfaceOfMatchingDevicesOnly) {
    // This is the only device with the right VID:PID pair and a vendor interface at interface 0.
    // The next three devices each lack one of those.
    EmulatedDevice& module = addModule();
    addModule(moduleSpec(kVendor, 0x0202));  // a HID loader's id
    addModule(moduleSpec(0x1c7a, kProduct));  // the product id under another vendor
    DeviceSpec standard = moduleSpec();
    standard.interfaces[0].interfaceClass = 0x03;
    addModule(standard);  // the right ids, no vendor interface

    // The vendor interface comes second, as alternate setting 1 of
    // interface 1: the path names interface 1.
    DeviceSpec second = moduleSpec();
    // The first interface is made non-vendor. The vendor interface is then added only as alternate
    // setting 1 of interface 1, behind an alternate setting 0 that has no endpoints.
    second.interfaces[0].interfaceClass = 0x03;
    InterfaceSpec off = moduleSpec().interfaces[0];
    off.number = 1;
    off.interfaceClass = 0x0a;
    off.endpoints.clear();
    InterfaceSpec vendor = moduleSpec().interfaces[0];
    vendor.number = 1;
    vendor.alternateSetting = 1;
    second.interfaces.push_back(off);
    second.interfaces.push_back(vendor);
    EmulatedDevice& twoInterfaces = addModule(second);

    char buffer[256];
    size_t length = sizeof buffer;
    size_t count = 0;
    ASSERT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, buffer, &length, &count));
    ASSERT_EQ(2u, count);
    // Each path is 12 characters plus its terminator, 13 bytes, and one more null byte closes the
    // list: 13 + 13 + 1 = 27.
    EXPECT_EQ(13u + 13u + 1u, length);
    // The last two bytes are the final path's terminator and the extra null that ends the list.
    EXPECT_EQ('\0', buffer[length - 1]);
    EXPECT_EQ('\0', buffer[length - 2]);
    // splitPaths yields the paths in list order. They are compared as a set because the test does
    // not depend on enumeration order.
    const std::vector<std::string> paths = splitPaths(buffer, count);
    EXPECT_EQ((std::set<std::string>{pathOf(module), pathOf(twoInterfaces, 1)}),
              std::set<std::string>(paths.begin(), paths.end()));
    EXPECT_EQ(12u, paths[0].size());
}

TEST_F(UsbWbfEnum, BufferSizeIsReportedAndAShortBufferRefused) {
    EmulatedDevice& a = addModule();
    // The second device is plugged on bus 3, and the bus number leads its path, as the next check
    // shows.
    EmulatedDevice& b = addModule(moduleSpec(), usbemu::PlugOptions{3});
    const std::string expectedA = pathOf(a);
    EXPECT_EQ("0003:", pathOf(b).substr(0, 5));

    size_t length = 0;
    size_t count = 0;
    // A null buffer makes the call a size query: two 13-byte paths plus the closing null give 27.
    ASSERT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, nullptr, &length, &count));
    EXPECT_EQ(27u, length);
    EXPECT_EQ(2u, count);

    std::vector<char> buffer(64, 'x');
    // 26 is one byte short of the 27 needed.
    length = 26;
    count = 0;
    // A short buffer is refused, but length and count still report the full need (27 bytes, 2
    // paths) and the buffer stays untouched.
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, USBWBF_EnumDevice_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(27u, length);
    EXPECT_EQ(2u, count);
    EXPECT_EQ('x', buffer[0]);

    length = 27;
    ASSERT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(27u, length);
    const std::vector<std::string> paths = splitPaths(buffer.data(), count);
    EXPECT_EQ((std::set<std::string>{expectedA, pathOf(b)}), std::set<std::string>(paths.begin(), paths.end()));
    // Exactly length bytes are written: byte 27, just past the list, keeps its fill.
    EXPECT_EQ('x', buffer[27]);
}

TEST_F(UsbWbfEnum, MissingArgumentsAreRefused) {
    const uint16_t vids[] = {kVendor};
    const uint16_t pids[] = {kProduct};
    size_t length = 0;
    size_t count = 0;
    // The vendor and product arrays, length and count are required. Null for the argument in the
    // third position and for the buffer is accepted, as the last call shows.
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_EnumDevice_Ex(nullptr, pids, nullptr, 1, nullptr, nullptr, &length, &count));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_EnumDevice_Ex(vids, nullptr, nullptr, 1, nullptr, nullptr, &length, &count));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_EnumDevice_Ex(vids, pids, nullptr, 1, nullptr, nullptr, nullptr, &count));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_EnumDevice_Ex(vids, pids, nullptr, 1, nullptr, nullptr, &length, nullptr));
    EXPECT_EQ(DevRet::OK, USBWBF_Inner_EnumDevice_Ex(vids, pids, nullptr, 1, nullptr, nullptr, &length, &count));
}

// A device with the ids of each USB WBF row (both ends of every id range) is
// listed by the dispatcher under exactly the USB WBF types that hold its ids.
TEST_F(UsbWbfEnum, EveryRowListsTheDevicesOfItsIds) {
    // The ids to test are the first and last product id of every range in every USB WBF row, with
    // duplicates merged by the set.
    std::set<std::pair<uint16_t, uint16_t>> ids;
    for (const DevTypeRow& row : g_DevTypeRows) {
        if (row.transport != DevTransport::UsbWbf) continue;
        for (size_t i = 0; i < row.usbIds.count; ++i) {
            const DevIdRange& r = row.usbIds.ranges[i];
            ids.insert({r.vendorId, r.firstProductId});
            ids.insert({r.vendorId, r.lastProductId});
        }
    }
    ids.insert({kVendor, 0x0f30});  // between two rows' ranges: nobody's
    std::map<std::string, std::pair<uint16_t, uint16_t>> deviceAt;
    uint8_t busNumber = 1;
    size_t onBus = 0;
    for (const auto& id : ids) {
        // Addresses run out at 126 per bus.
        if (++onBus > 100) {
            ++busNumber;
            onBus = 1;
        }
        EmulatedDevice& device = addModule(moduleSpec(id.first, id.second), usbemu::PlugOptions{busNumber});
        deviceAt[pathOf(device)] = id;
    }

    // The expected set comes from acceptsUsbId, so a device whose ids fall in several rows' ranges
    // is expected once under each of those types.
    std::set<std::pair<int32_t, std::string>> expected;
    for (const auto& entry : deviceAt) {
        for (const DevTypeRow& row : g_DevTypeRows) {
            if (row.transport == DevTransport::UsbWbf && row.acceptsUsbId(entry.second.first, entry.second.second)) {
                expected.insert({row.type, entry.first});
            }
        }
    }

    // Each enumeration opens a libusb context per device type: list once.
    std::vector<DevEnumElement> elements(4 * ids.size());
    // count goes in as the capacity of elements and comes back as the number of entries filled.
    size_t count = elements.size();
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    // Trimming to the returned count drops the unfilled entries.
    elements.resize(count);
    std::set<std::pair<int32_t, std::string>> listed;
    for (const DevEnumElement& e : elements) {
        // Entries of other transports, or of types that are not built in, are ignored. Only USB
        // WBF listings are compared.
        const DevTypeRow* row = DevType_FindBuiltin(e.devType);
        if (row != nullptr && row->transport == DevTransport::UsbWbf) listed.insert({e.devType, e.devName});
    }
    EXPECT_EQ(expected, listed);
    // There must be more listed pairs than the 49 USB WBF rows. This keeps two empty or near-empty
    // sets from passing the equality check above.
    EXPECT_GT(expected.size(), 49u);
}

// The steps below connect, on a device libusb lists.
TEST_F(UsbWbfEnum, PathStepsSizeTheirOutputAndCheckTheirArguments) {
    EmulatedDevice& module = addModule();
    libusb_context* raw = nullptr;
    // A separate libusb context is opened so the path helpers can be called on a raw
    // libusb_device.
    ASSERT_EQ(0, libusb_init(&raw));
    USBWBF_Context context(raw);
    libusb_device** list = nullptr;
    // libusb_get_device_list returns the device count, here exactly one: the module just added.
    ASSERT_EQ(1, libusb_get_device_list(raw, &list));
    USBWBF_DeviceList owned(list);
    libusb_device* device = list[0];

    // The path names interface 2. MakePath formats it whatever interfaces the device has.
    const std::string path = pathOf(module, 2);
    size_t length = 0;
    // A null buffer asks only for the size: 12 characters plus the terminator.
    ASSERT_EQ(DevRet::OK, USBWBF_Inner_MakePath(device, 2, nullptr, &length));
    EXPECT_EQ(13u, length);
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    // 12 is one byte short of the 13 needed.
    length = 12;
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, USBWBF_Inner_MakePath(device, 2, buffer, &length));
    EXPECT_EQ(13u, length);
    EXPECT_EQ('x', buffer[0]);
    // The refused call above set length back to 13, so this call, with the same buffer, succeeds.
    ASSERT_EQ(DevRet::OK, USBWBF_Inner_MakePath(device, 2, buffer, &length));
    EXPECT_EQ(path, std::string(buffer));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_MakePath(nullptr, 2, buffer, &length));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_MakePath(device, 2, buffer, nullptr));

    USBWBF_PathMatch match;
    // The module's own path, at interface 0, matches and fills match with the endpoints found on
    // that interface.
    ASSERT_EQ(DevRet::OK, USBWBF_Inner_ComparePath(device, pathOf(module).c_str(), &match));
    EXPECT_EQ(kBulkOut, match.bulkOut);
    // A well-formed path naming an interface the device lacks is a mismatch (ENUM_FAIL), not an
    // argument error.
    EXPECT_EQ(DevRet::ENUM_FAIL, USBWBF_Inner_ComparePath(device, path.c_str(), &match));
    // An empty path is refused as an argument error, unlike the mismatch above.
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_ComparePath(device, "", &match));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_ComparePath(device, nullptr, &match));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_ComparePath(nullptr, path.c_str(), &match));

    uint8_t detached = 0;
    // Every claim, release and transfer helper refuses a null handle before doing any work.
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_claim_interface(nullptr, 0, &detached));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_release_interface(nullptr, 0, &detached));
    uint8_t data[4] = {};
    size_t got = 0;
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_sendcmd_out(nullptr, nullptr, data, sizeof data, 0));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_sendcmd_in(nullptr, nullptr, data, &got, 0));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Inner_sendcmd_interrupt_in(nullptr, nullptr, data, &got, 0));
}

using UsbWbfConnect = UsbWbfTest;

TEST_F(UsbWbfConnect, OpensThePathClaimsTheInterfaceAndFindsTheEndpoints) {
    EmulatedDevice& device = addModule();
    DevHandle* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    // The handle carries the test's device type and the shared USB WBF function list.
    EXPECT_EQ(static_cast<uint32_t>(kType), handle->devType);
    EXPECT_EQ(&g_USBWBF_FuncList, handle->funcList);
    const USB_WBF_LIBUSB_DEVICE& connection = connectionOf(handle);
    EXPECT_EQ(pathOf(device), connection.path());
    EXPECT_EQ(kVendor, connection.endpoints().vendorId);
    EXPECT_EQ(kProduct, connection.endpoints().productId);
    EXPECT_EQ(kBulkIn, connection.endpoints().bulkIn);
    EXPECT_EQ(kBulkOut, connection.endpoints().bulkOut);
    EXPECT_EQ(kIntIn, connection.endpoints().interruptIn);
    EXPECT_TRUE(connection.handleOpen());
    EXPECT_FALSE(connection.monitorRunning());
    // The two shared locks are named by a prefix followed by the device path, one for writes and
    // one for reads.
    EXPECT_TRUE(USB_WBF_LIBUSB_DEVICE::sharedLockExists("USBWBF_Lock_out_" + pathOf(device)));
    EXPECT_TRUE(USB_WBF_LIBUSB_DEVICE::sharedLockExists("USBWBF_Lock_in_" + pathOf(device)));
    EXPECT_EQ(1, device.openHandles());
    EXPECT_EQ(1, device.stats().claims);

    disconnect(handle);
    // The open-handle count is waited on for up to 2 s rather than read once.
    EXPECT_TRUE(device.waitForOpenHandles(0, 2s));
    // The named locks go away with the last connection on the path.
    EXPECT_FALSE(USB_WBF_LIBUSB_DEVICE::sharedLockExists("USBWBF_Lock_out_" + pathOf(device)));
    EXPECT_FALSE(USB_WBF_LIBUSB_DEVICE::sharedLockExists("USBWBF_Lock_in_" + pathOf(device)));
}

TEST_F(UsbWbfConnect, PathsWithoutAUsableInterfaceAreRefused) {
    DeviceSpec standard = moduleSpec();
    standard.interfaces[0].interfaceClass = 0x03;
    EmulatedDevice& noVendor = addModule(standard);
    DeviceSpec inOnly = moduleSpec();
    // The vendor interface keeps only its bulk IN and interrupt IN endpoints, so it has no bulk
    // OUT.
    inOnly.interfaces[0].endpoints = {{kBulkIn, EndpointType::Bulk, 512}, {kIntIn, EndpointType::Interrupt, 64, 1}};
    EmulatedDevice& noBulkOut = addModule(inOnly);

    // The device without bulk OUT is listed all the same.
    size_t length = 0;
    size_t count = 0;
    ASSERT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, nullptr, &length, &count));
    // Only the device without bulk OUT is listed. The one with no vendor interface is not, so
    // enumeration does not check for bulk OUT.
    EXPECT_EQ(1u, count);

    struct Case {
        std::string path;
        DevRet expected;
    };
    const Case cases[] = {
        {pathOf(noVendor), DevRet::UNKOWN},
        {pathOf(noBulkOut), DevRet::UNKOWN},
        {pathOf(noBulkOut, 1), DevRet::UNKOWN},  // no such interface
        {"0009:0001:00", DevRet::UNKOWN},        // no such device
        {"garbage", DevRet::UNKOWN},
    };
    for (const Case& c : cases) {
        const DevEnumElement element = elementOf(c.path);
        // handle is preset to a non-null value so the check below proves a failed connect sets it
        // to null.
        DevHandle* handle = reinterpret_cast<DevHandle*>(0x1);
        EXPECT_EQ(c.expected, DeviceIo_Connect_Ex(&element, nullptr, &handle)) << c.path;
        EXPECT_EQ(nullptr, handle) << c.path;
    }
    // transport is preset so the check below proves argument errors leave the output untouched.
    void* transport = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Connect_Ex(nullptr, nullptr, &transport));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Connect_Ex("", nullptr, &transport));
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_Connect_Ex(pathOf(noBulkOut).c_str(), nullptr, nullptr));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), transport);
    EXPECT_EQ(DevRet::ARGUMENTBAD, USBWBF_DisConnect_Ex(nullptr, nullptr));
    // Neither device was ever opened, so every refused connect failed before opening a handle.
    EXPECT_EQ(0, noVendor.stats().opens);
    EXPECT_EQ(0, noBulkOut.stats().opens);
}

// The interface of a module that a kernel driver holds is taken over at
// connect, and the driver gets it back at disconnect.
TEST_F(UsbWbfConnect, BusyInterfaceIsTakenFromTheKernelDriverAndGivenBack) {
    EmulatedDevice& device = addModule();
    // A kernel driver holds interface 0, so the first claim at connect is refused.
    device.bindKernelDriver(0, "vtfp");
    DevHandle* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    EXPECT_FALSE(device.kernelDriverBound(0));
    usbemu::DeviceStats s = device.stats();
    // The sequence is one refused claim, one driver detach, then one successful claim.
    EXPECT_EQ(1, s.claimsRefused);
    EXPECT_EQ(1, s.driverDetaches);
    EXPECT_EQ(1, s.claims);
    Bytes reply;
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("ping"), reply));
    EXPECT_EQ(bytes("ping"), reply);

    disconnect(handle);
    // The kernel driver is bound again after disconnect, once the interface has been released.
    EXPECT_TRUE(device.kernelDriverBound(0));
    s = device.stats();
    EXPECT_EQ(1, s.releases);
    EXPECT_EQ(1, s.driverAttaches);
}

// A claim that fails for good does not fail the connect; the interface is
// taken at the first transfer.
TEST_F(UsbWbfConnect, RefusedClaimStillConnects) {
    EmulatedDevice& device = addModule();
    // Both claim attempts made at connect are refused, as the counts below show, yet connect still
    // returns a handle.
    device.failNextClaims(2);
    DevHandle* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(2, device.stats().claimsRefused);
    EXPECT_EQ(0, device.stats().claims);
    Bytes reply;
    // The exchange succeeds, so the interface is claimed on this transfer, not at connect.
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("ping"), reply));
    EXPECT_EQ(bytes("ping"), reply);
}

TEST_F(UsbWbfConnect, TwoDevicesAreConnectedApart) {
    EmulatedDevice& first = addModule();
    // model refers to the model of the most recently added module, so it is saved after each
    // addModule.
    auto firstModel = model;
    EmulatedDevice& second = addModule();
    auto secondModel = model;
    DevHandle* a = connect(first);
    DevHandle* b = connect(second);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // Different paths get different write locks, and each device's model receives only its own
    // command.
    EXPECT_NE(connectionOf(a).writeLock(), connectionOf(b).writeLock());
    Bytes reply;
    ASSERT_EQ(DevRet::OK, exchange(a, contextOf(0), bytes("to-a"), reply));
    EXPECT_EQ(bytes("to-a"), reply);
    ASSERT_EQ(DevRet::OK, exchange(b, contextOf(0), bytes("to-b"), reply));
    EXPECT_EQ(bytes("to-b"), reply);
    EXPECT_EQ(std::vector<Bytes>{bytes("to-a")}, firstModel->received());
    EXPECT_EQ(std::vector<Bytes>{bytes("to-b")}, secondModel->received());
}

// Connections of one path share one lock pair, which lives until the last
// of them is gone.
TEST_F(UsbWbfConnect, ConnectionsOfOnePathShareTheirLocks) {
    EmulatedDevice& device = addModule();
    DevHandle* first = connect(device);
    DevHandle* second = connect(device);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(connectionOf(first).writeLock(), connectionOf(second).writeLock());
    EXPECT_EQ(connectionOf(first).readLock(), connectionOf(second).readLock());
    // Within one path, the write lock and the read lock are two distinct locks.
    EXPECT_NE(connectionOf(first).writeLock(), connectionOf(first).readLock());

    const std::string outName = "USBWBF_Lock_out_" + pathOf(device);
    disconnect(first);
    // The lock named by the path stays while the second connection is open, and that connection
    // still works.
    EXPECT_TRUE(USB_WBF_LIBUSB_DEVICE::sharedLockExists(outName));
    Bytes reply;
    ASSERT_EQ(DevRet::OK, exchange(second, contextOf(0), bytes("still"), reply));
    EXPECT_EQ(bytes("still"), reply);
    disconnect(second);
    EXPECT_FALSE(USB_WBF_LIBUSB_DEVICE::sharedLockExists(outName));
}

}  // namespace
}  // namespace usbwbf_test
