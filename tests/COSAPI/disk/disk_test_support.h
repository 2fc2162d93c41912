#pragma once
// One emulated disk as a SCSI logical unit, opened through DeviceIo, for the
// disk classes' tests. The pauses the classes keep for real disks are
// shortened by the tests themselves where they matter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_SectorDisk.h"
#include "COSAPIDef.h"
#include "DeviceIo.h"
#include "FingerprintDisk.h"
#include "ScsiBed.h"

namespace disktest {

using Bytes = std::vector<uint8_t>;

class DiskBus : public ::testing::Test {
protected:
    // Adds a unit served by `target` and opens it (in place of the unit
    // opened before, if any).
    void open(std::shared_ptr<scsiemu::ScsiTarget> target) {
        TearDown();
        DevEnumElement element{};
        element.devType = 0x6c;
        const std::string hctl = "2:0:0:" + std::to_string(m_units++);
        const std::string node = bed.addDevice({hctl, 0, "VTRN"}, std::move(target));
        std::strncpy(element.devName, node.c_str(), sizeof element.devName - 1);
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &dev), DevRet::OK);
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 5000;
    }
    // A disk of the family, opened.
    scsiemu::FingerprintDisk& start(scsiemu::DiskFamily family) {
        disk = std::make_unique<scsiemu::FingerprintDisk>(family);
        open(disk->target());
        return *disk;
    }
    void TearDown() override {
        if (dev != nullptr) DeviceIo_DisConnect_Ex(dev, nullptr);
        dev = nullptr;
    }
    // The raw command blocks of one opcode pair seen so far.
    std::vector<scsiemu::RawCommand> rawOf(uint8_t op0, uint8_t op1) const {
        std::vector<scsiemu::RawCommand> out;
        for (const auto& c : disk->rawCommands()) {
            if (c.cdb.size() >= 2 && c.cdb[0] == op0 && c.cdb[1] == op1) out.push_back(c);
        }
        return out;
    }

    scsiemu::ScsiBed bed;
    int m_units = 0;
    std::unique_ptr<scsiemu::FingerprintDisk> disk;
    DevHandle* dev = nullptr;
    _cosDeviceContext ctx{};
};

inline Bytes sectorOf(std::initializer_list<uint8_t> head) {
    Bytes s(512, 0);
    std::copy(head.begin(), head.end(), s.begin());
    return s;
}

}  // namespace disktest
