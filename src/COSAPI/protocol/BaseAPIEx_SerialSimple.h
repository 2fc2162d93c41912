#pragma once
// The transport of the raw serial line: a command is written as it is, and
// a reply of a length fixed in advance (the reply set's inLen) is read back
// in one piece. It neither locks, pauses, retries nor enciphers.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_SerialSimple.h"

class BaseAPIEx_SerialSimple : public BaseAPIEx {
public:
    BaseAPIEx_SerialSimple();
    ~BaseAPIEx_SerialSimple() override = default;

    // Writes the set's bytes; an empty stream is refused by the serial layer.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SerialSimple* param, const CmdSet* out);
    // Reads exactly in->inLen bytes (1 to 102400) as the reply; a length
    // beyond what one read takes gives BUFFER_TOO_SMALL before any read.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SerialSimple* param, CmdSet* in);
    // sendOutput, then at once sendInput.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SerialSimple* param, const CmdSet* out, CmdSet* in);

    // Nothing fills or reads these on this line.
    CmdCryptParam cryptParam;
    CmdCryptParam* activeCryptParam = nullptr;
};
