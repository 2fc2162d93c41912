/*
 * Serves a block disk held in memory to exchanges whose whole operation sits in the device
 * context, as a sub-command and a pointer to a record laid out as this side defines it. exchange
 * logs each size query and each read or write before checking its range, so operations() also
 * lists refused transfers. contents() returns a copy of the disk. One mutex guards the disk and
 * the log in every method.
 */
#include "CCoreBlockDisk.h"

#include <cstring>

namespace ccoreemu {

namespace {

// The records as the disk's firmware interface lays them out: native 64-bit
// words and pointers.
struct SizeRecord {
    uint64_t value;
};
struct TransferRecord {
    uint64_t startBlock;
    uint8_t* bytes;
    uint64_t byteCount;
};

}  // namespace

// The disk starts zero-filled at blocks * BLOCK bytes; sizeValue_ is reported as given and is not
// derived from the block count.
CCoreBlockDisk::CCoreBlockDisk(size_t blocks, uint64_t sizeValue) : disk_(blocks * BLOCK, 0), sizeValue_(sizeValue) {}

DevRet CCoreBlockDisk::exchange(const testdev::Exchange& e, std::vector<uint8_t>&) {
    std::lock_guard<std::mutex> lock(m_);
    if (e.context == nullptr || e.context->parameter == nullptr || !e.request.empty()) return DevRet::ARGUMENTBAD;
    const uint32_t sub = e.context->subCommand;
    if (sub == 2) {
        static_cast<SizeRecord*>(e.context->parameter)->value = sizeValue_;
        // A size query is logged with zero start block and byte count.
        ops_.push_back({sub, 0, 0});
        return DevRet::OK;
    }
    if (sub != 3 && sub != 4) return DevRet::ARGUMENTBAD;
    const TransferRecord& r = *static_cast<const TransferRecord*>(e.context->parameter);
    ops_.push_back({sub, r.startBlock, r.byteCount});
    const uint64_t blocks = disk_.size() / BLOCK;
    // The byte count need not be whole blocks. Example: with 8 blocks, start 6 allows up to 1024
    // bytes and start 8 allows 0; start 9 is refused.
    if (r.bytes == nullptr || r.startBlock > blocks || r.byteCount > (blocks - r.startBlock) * BLOCK) {
        return DevRet::ARGUMENTBAD;
    }
    uint8_t* at = disk_.data() + r.startBlock * BLOCK;
    // Sub-command 3 copies the caller's bytes onto the disk; 4 copies disk bytes into the caller's
    // buffer.
    if (sub == 3) {
        std::memcpy(at, r.bytes, r.byteCount);
    } else {
        std::memcpy(r.bytes, at, r.byteCount);
    }
    return DevRet::OK;
}

std::vector<CCoreBlockDisk::Operation> CCoreBlockDisk::operations() const {
    std::lock_guard<std::mutex> lock(m_);
    return ops_;
}

std::vector<uint8_t> CCoreBlockDisk::contents() const {
    std::lock_guard<std::mutex> lock(m_);
    return disk_;
}

}  // namespace ccoreemu
