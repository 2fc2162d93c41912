#pragma once
// The framing records of the sector-disk transports: which command block a
// transfer uses, whether a module-command set travels without the sector
// frame, and how much a read asks for. The transport sets toDevice for each
// transfer; the codec reads it.
#include <cstddef>
#include <cstdint>

#include "ProtocalParam.h"

class ProtocalParam_SectorDisk : public ProtocalParam {
public:
    // 1: "CMDSET_MERROW" data travel without the sector frame, and replies
    // to that set are handed back whole.
    uint8_t raw = 0;
    // The bytes a read asks for (see the transport for when it applies).
    uint64_t replyLen = 0;
    // The command block of the transfer (not owned) and its length.
    const uint8_t* cdb = nullptr;
    uint64_t cdbLen = 0;
    // 1 during a write, 0 during a read.
    uint8_t toDevice = 0;

protected:
    ProtocalParam_SectorDisk() = default;
};

// The Vudi disks, the fingerprint disks and the tax disk: a read asks for
// replyLen bytes only when hasReplyLen is set, else for one sector.
class ProtocalParam_Vudi : public ProtocalParam_SectorDisk {
public:
    uint8_t hasReplyLen = 0;
};

// The safe disks: a read always asks for replyLen bytes.
class ProtocalParam_SafeDisk : public ProtocalParam_SectorDisk {};
