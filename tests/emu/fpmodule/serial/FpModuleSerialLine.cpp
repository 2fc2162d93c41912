#include "FpModuleSerialLine.h"

#include "FpEmuWire.h"

namespace fpemu {

namespace {

// The module's answers to one packet, as bytes on the line.
serialemu::Answer onLine(const DeviceResponse& response) {
    serialemu::Answer answer;
    if (response.readFault != ReadFault::None)
        return answer;
    serialemu::Millis delay{response.delayMs};
    for (const Bytes& transfer : response.transfers) {
        // The module frames its packets for the USB pipe; the line carries
        // the packets alone.
        if (transfer.size() < wire::kFrameOverhead)
            continue;
        answer.push_back({Bytes(transfer.begin() + wire::kFrameOverhead, transfer.end()), delay});
        delay = serialemu::Millis{0};
    }
    return answer;
}

}  // namespace

FpModuleSerialLine::FpModuleSerialLine(int master, std::shared_ptr<FpModule> module)
    : module_(std::move(module)),
      model_(std::make_shared<serialemu::ModuleLineModel>(
          [m = module_](const serialemu::ModulePacket& packet, size_t) {
              return onLine(m->onHostData(wire::frame(packet.wire)));
          })),
      device_(master, model_) {}

}  // namespace fpemu
