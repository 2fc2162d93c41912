// The fingerprint disks' loader (COS type 23) through the facade: a
// Bulk-Only device on the emulated USB bus whose vendor commands reach the
// emulated loader, which checks the handshake's model tag and keeps its
// flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BulkOnlyDevice.h"
#include "COSAPI.h"
#include "FingerprintDisk.h"
#include "UsbBus.h"
#include "facade_bus_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using busfacade::FacadeConnection;

// The loader behind the Bulk-Only transport: each command block goes to the
// loader as the SCSI layer would hand it over.
bulkonlyemu::Response toLoader(scsiemu::DiskLoaderModel& loader, const bulkonlyemu::Command& c) {
    scsiemu::ScsiCommand cmd;
    cmd.cdb = c.cdb;
    const bool in = (c.flags & 0x80) != 0;
    cmd.direction = c.dataLength == 0 ? scsiemu::Direction::None
                    : in              ? scsiemu::Direction::FromDevice
                                      : scsiemu::Direction::ToDevice;
    cmd.dataOut = c.dataOut;
    cmd.dataInCapacity = in ? c.dataLength : 0;
    cmd.timeoutMs = 5000;
    const scsiemu::ScsiResult r = loader.command(cmd);
    bulkonlyemu::Response response;
    response.status = r.status == scsiemu::kStatusGood ? 0 : 1;
    response.dataIn = r.dataIn;
    return response;
}

TEST(DiskLoaderFacade, HandshakeAtConnectAndTheSerialRecord) {
    usbemu::UsbBus bus;
    auto loader = std::make_shared<scsiemu::DiskLoaderModel>();
    Bytes record(32, 0);
    record[0] = 5;
    std::copy_n("L-123", 5, record.begin() + 1);
    loader->setFlash(0x79000, record);
    auto device = std::make_shared<bulkonlyemu::BulkOnlyDevice>(
        [loader](const bulkonlyemu::Command& c) { return toLoader(*loader, c); });
    bus.addDevice(bulkonlyemu::bulkOnlySpec(0x706b, 0x807a), device);

    FacadeConnection f(23);
    ASSERT_EQ(COSRet::OK, f.result);
    // The connection shook hands with the loader.
    size_t hellos = 0;
    for (const auto& c : loader->commands()) hellos += c.code == 0xC0 ? 1 : 0;
    EXPECT_EQ(1u, hellos);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(f.handle, &f.ctx, COSAPI_DEVINFO_SERIALNUMBER, &info));
    EXPECT_STREQ("L-123", reinterpret_cast<const char*>(info.pbSerialNumber));
    size_t count = 0;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetFPList(f.handle, &f.ctx, nullptr, &count));
    EXPECT_EQ(0u, device->badWrappers());
}

// The loader writes images at flash addresses of their own (three for a
// download, two after an erase for an update), which the facade's download
// and update, one image without an address, cannot name: both answer
// NOT_SUPPORTED and write, erase and report nothing.
TEST(DiskLoaderFacade, TheFacadesSingleImageIsNotTaken) {
    usbemu::UsbBus bus;
    auto loader = std::make_shared<scsiemu::DiskLoaderModel>();
    auto device = std::make_shared<bulkonlyemu::BulkOnlyDevice>(
        [loader](const bulkonlyemu::Command& c) { return toLoader(*loader, c); });
    bus.addDevice(bulkonlyemu::bulkOnlySpec(0x706b, 0x807a), device);
    FacadeConnection f(23);
    ASSERT_EQ(COSRet::OK, f.result);

    const Bytes image(0x9000, 0x11);
    int calls = 0;
    const COSAPI_ProgressCallback progress = [](void* argument, size_t) { ++*static_cast<int*>(argument); };
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              COSAPI_FPModule_DownloadCOS(f.handle, &f.ctx, image.data(), image.size(), progress, &calls));
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              COSAPI_FPModule_UpdateCOS(f.handle, &f.ctx, image.data(), image.size(), progress, &calls));
    EXPECT_EQ(0, calls);
    const auto commands = loader->commands();
    ASSERT_EQ(1u, commands.size());  // the connection's handshake alone
    EXPECT_EQ(0xC0, commands[0].code);
    EXPECT_EQ(Bytes(0x100, 0xFF), loader->flash(0, 0x100));
}

}  // namespace
