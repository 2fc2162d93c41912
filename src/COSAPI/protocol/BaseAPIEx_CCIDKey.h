#pragma once
// The transport of cards and chips behind a CCID reader: plain APDUs and raw
// byte streams, one reader exchange each (the CCID device types of DeviceIo
// wrap them in reader messages), with the two T=0 follow-ups a card asks
// for when it cannot hand its answer over at once:
// - SW1 0x6C: the Le was wrong and SW2 holds the right one; the command is
//   sent once more with its last byte (the Le of a short APDU) set to SW2.
// - SW1 0x61: SW2 bytes wait on the card; GET RESPONSE (00 C0 00 00 SW2)
//   fetches them, as long as the card keeps answering 61 xx.
// The same holds for raw streams whose reply ends in 6C xx or 61 xx.
//
// The transport keeps no state between commands and takes no lock: the
// reader transport serialises access to the reader.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_CCIDKey.h"

class BaseAPIEx_CCIDKey : public BaseAPIEx {
public:
    // The largest frame and reply of one command.
    static constexpr size_t BUFFER_SIZE = 102400;
    // GET RESPONSE rounds of one command at the most: enough to fill the
    // reply buffer 256 bytes at a time. A card that goes on announcing data
    // beyond that gives RECEIVE_DATA_INVALID.
    static constexpr size_t MAX_GET_RESPONSE_ROUNDS = BUFFER_SIZE / 256;

    BaseAPIEx_CCIDKey();
    ~BaseAPIEx_CCIDKey() override;

    // Powers the card behind the reader and returns its answer to reset
    // (DeviceIo_Reset_Ex with the caller's context, buffer and length: a NULL
    // buffer asks for the length).
    COSRet resetReader(void* dev, const void* cosCtx, uint8_t* atr, size_t* atrLen);

    // One command and its T=0 follow-ups; crypt and ctl are not read (callers
    // pass NULL). A reply of fewer than 2 bytes is RECEIVE_DATA_INVALID, a
    // DeviceIo failure of any exchange ends the command with its code.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_CCIDKey* param, const CmdSet* out, CmdSet* in);
    // A reader exchange is always a command and its reply: NOT_SUPPORTED.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_CCIDKey* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_CCIDKey* param, CmdSet* in);

    // Nothing on the reader's road fills or reads it.
    CmdCryptParam cryptParam;
};
