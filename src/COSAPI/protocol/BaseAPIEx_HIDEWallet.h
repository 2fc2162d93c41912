#pragma once
// The transport of the HID e-wallets: the reports of the HID key transport
// with a channel byte in place of the id byte. Plain commands go out on the
// transport's plain channel; while a link key is in force, on the key
// record's channel. A device that refuses a command with an error report
// (0xBF at the channel position) makes the transport switch its plain
// channel (0xD0 <-> 0xC0) and send the same frame once more; the new channel
// stays for later commands.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDBase.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_HIDEWallet.h"

class BaseAPIEx_HIDEWallet : public BaseAPIEx_HIDBase {
public:
    static constexpr uint8_t PLAIN_CHANNEL_A = 0xD0;
    static constexpr uint8_t PLAIN_CHANNEL_B = 0xC0;
    // The channel byte of a report that refuses the command.
    static constexpr uint8_t ERROR_REPORT = 0xBF;

    BaseAPIEx_HIDEWallet();
    // Every later sendCommand sets its parameter's readTrailingReport to
    // this value.
    explicit BaseAPIEx_HIDEWallet(uint8_t trailingReport);
    ~BaseAPIEx_HIDEWallet() override = default;

    // One complete exchange, with one repeat on the other plain channel when
    // the device refuses the command; ctl is not read.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_HIDEWallet* param, const CmdSet* out, CmdSet* in);
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_HIDEWallet* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_HIDEWallet* param, CmdSet* in);

    // Turns the plain channel from 0xD0 to 0xC0 or back.
    COSRet switchPalinChannelID();

    // The report layer of sendCommand. Transfers always use the record's
    // time-out, whatever the caller's context says.
    COSRet write_report(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                        const ProtocalParam_HIDEWallet* param, const uint8_t* frame, size_t len);
    COSRet read_report(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                       const ProtocalParam_HIDEWallet* param, uint8_t* reply, size_t* len);

    // The channel byte of plain exchanges.
    uint8_t plainChannelId = PLAIN_CHANNEL_A;
};
