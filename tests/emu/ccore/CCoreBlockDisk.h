#pragma once
// The CCore block disk as a device model of the DeviceIo test device type:
// its operations arrive in the device context alone, as a sub-command and a
// parameter record (read here with this side's own idea of the records):
// 2 stores the size value in a 64-bit field, 3 writes a byte count from a
// start block, 4 reads one. An exchange that carries bytes, another
// sub-command or a range past the disk is refused with ARGUMENTBAD.
#include <cstdint>
#include <mutex>
#include <vector>

#include "TestDevType.h"

namespace ccoreemu {

class CCoreBlockDisk : public testdev::DeviceModel {
public:
    static constexpr size_t BLOCK = 512;

    struct Operation {
        uint32_t subCommand;
        uint64_t startBlock;
        uint64_t byteCount;
    };

    CCoreBlockDisk(size_t blocks, uint64_t sizeValue);

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    std::vector<Operation> operations() const;
    std::vector<uint8_t> contents() const;

private:
    mutable std::mutex m_;
    std::vector<uint8_t> disk_;
    uint64_t sizeValue_;
    std::vector<Operation> ops_;
};

}  // namespace ccoreemu
