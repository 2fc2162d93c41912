#pragma once
// The transport of the TMC text line: a command is one line, and the reply
// is read byte by byte up to its line feed. It neither locks, pauses, retries
// nor enciphers.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_SerialTMC.h"

class BaseAPIEx_SerialTMC : public BaseAPIEx {
public:
    // The longest reply line, line feed included.
    static constexpr size_t MAX_LINE = 102400;

    BaseAPIEx_SerialTMC();
    ~BaseAPIEx_SerialTMC() override = default;

    // Frames and writes one command line.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SerialTMC* param, const CmdSet* out);
    // Reads one reply line and unframes it. A line without its line feed in
    // MAX_LINE bytes gives RECEIVE_DATA_INVALID; one that does not end
    // within the time limit of the whole line, DEV_TIMEOUT.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SerialTMC* param, CmdSet* in);
    // sendOutput, then at once sendInput.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SerialTMC* param, const CmdSet* out, CmdSet* in);
};
