#pragma once
// The transport of the fingerprint lock modules on a serial line, of their
// second version and of its loader. A reply must start with the packet's two
// start bytes EF 01; the header, then the rest of the packet, are read behind
// them. The transport holds no lock and keeps no state between exchanges: the
// serial layer locks each single transfer.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_SerialLockFPModule.h"

class BaseAPIEx_SerialLockFPModule : public BaseAPIEx {
public:
    // The pause after a write, and after a good reply, in milliseconds.
    static constexpr int32_t PAUSE_MS = 5;

    BaseAPIEx_SerialLockFPModule();
    ~BaseAPIEx_SerialLockFPModule() override = default;

    // Frames and writes one command.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SerialLockFPModule* param, const CmdSet* out);
    // Reads and unframes one reply; a reply that does not start with EF 01
    // gives RECEIVE_DATA_INVALID after its first two bytes.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SerialLockFPModule* param, CmdSet* in);
    // sendOutput, a pause, sendInput, and a pause after a good reply.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SerialLockFPModule* param, const CmdSet* out, CmdSet* in);

    // The transport's own link-key record; nothing fills it on this line.
    CmdCryptParam cryptParam;
    // Never set: the API classes pass it on, and the codec does not read it.
    CmdCryptParam* activeCryptParam = nullptr;
};
