/*
 * Serves module exchanges through vendor SCSI blocks. A write block hands its data to the module,
 * framed as on USB, and queues each reply packet with the time it becomes ready. A read block pops
 * the next queued answer and reports any time still left as the result's delay, rather than
 * blocking. command and both accessors take m_ around the answer queue and the read log.
 */
#include "FpModuleScsiTarget.h"

#include "FpEmuWire.h"

namespace fpemu {

FpModuleScsiTarget::FpModuleScsiTarget(std::shared_ptr<FpModule> module) : module_(std::move(module)) {}

std::vector<size_t> FpModuleScsiTarget::readLengths() const {
    std::lock_guard<std::mutex> lock(m_);
    return readLengths_;
}

size_t FpModuleScsiTarget::queuedAnswers() const {
    std::lock_guard<std::mutex> lock(m_);
    return answers_.size();
}

scsiemu::ScsiResult FpModuleScsiTarget::command(const scsiemu::ScsiCommand& cmd) {
    using scsiemu::Direction;
    using scsiemu::ScsiResult;
    // A vendor block needs at least two CDB bytes, the mark and the operation; anything shorter
    // falls through to illegal request.
    const bool vendor = cmd.cdb.size() >= 2 && cmd.cdb[0] == kCommandMark;
    if (vendor && cmd.cdb[1] == kWriteBlock && cmd.direction == Direction::ToDevice) {
        // The module takes packets in the frames of its USB pipe; the SCSI
        // block carries the packet alone.
        const DeviceResponse response = module_->onHostData(wire::frame(cmd.dataOut));
        // All transfers of one response share the same ready time, offset by the module's reply
        // delay.
        const auto readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.delayMs);
        std::lock_guard<std::mutex> lock(m_);
        // A fault is queued ahead of any packets of the same response, so the next read meets it
        // first.
        if (response.readFault != ReadFault::None) {
            answers_.push_back({{}, response.readFault, readyAt});
        }
        for (const Bytes& transfer : response.transfers) {
            // A transfer too short to hold the USB framing carries no packet and is dropped.
            if (transfer.size() < wire::kFrameOverhead) continue;
            answers_.push_back({Bytes(transfer.begin() + wire::kFrameOverhead, transfer.end()), ReadFault::None, readyAt});
        }
        return ScsiResult::good();
    }
    if (vendor && cmd.cdb[1] == kReadBlock && cmd.direction == Direction::FromDevice) {
        std::lock_guard<std::mutex> lock(m_);
        readLengths_.push_back(cmd.dataInCapacity);
        // A read with nothing queued still succeeds, with no data; its room is logged all the
        // same.
        if (answers_.empty()) return ScsiResult::good();
        Pending next = std::move(answers_.front());
        answers_.pop_front();
        // A stall maps to a hardware error sense and any other fault to a medium error, both with
        // an ASC of 0.
        ScsiResult result = next.fault == ReadFault::None
                                ? ScsiResult::good(std::move(next.packet))
                                : ScsiResult::check(next.fault == ReadFault::Stall ? scsiemu::kSenseHardwareError
                                                                                   : scsiemu::kSenseMediumError,
                                                    0x00);
        const auto now = std::chrono::steady_clock::now();
        if (next.readyAt > now) {
            result.delayMs = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next.readyAt - now).count());
        }
        return result;
    }
    // Any other block, including a known operation sent in the wrong direction, is rejected as an
    // invalid opcode.
    return ScsiResult::check(scsiemu::kSenseIllegalRequest, scsiemu::kAscInvalidOpcode);
}

}  // namespace fpemu
