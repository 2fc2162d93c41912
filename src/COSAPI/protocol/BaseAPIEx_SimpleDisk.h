#pragma once
// The transport of the fingerprint-disk loader: vendor commands in the SCSI
// command block, over the USB Bulk-Only transport. Its callers drive each
// write and each read themselves; there is no combined exchange. It neither
// locks, retries nor enciphers (the Bulk-Only transport locks each command).
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_SimpleDisk.h"

class BaseAPIEx_SimpleDisk : public BaseAPIEx {
public:
    // The buffer of one write or read, and the most a read may ask for.
    static constexpr size_t TRANSFER_BUFFER_SIZE = 102400;

    BaseAPIEx_SimpleDisk();
    ~BaseAPIEx_SimpleDisk() override;

    // Runs the set's command with its data block (if any) going to the disk.
    // The link key and control record are not used.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SimpleDisk* param, const CmdSet* out);
    // Runs the set's command reading param->replyLen bytes from the disk into
    // the same set. A replyLen beyond TRANSFER_BUFFER_SIZE gives
    // BUFFER_TOO_SMALL before the disk hears of it.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SimpleDisk* param, CmdSet* in);
    // NOT_SUPPORTED: the callers write and read one at a time.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SimpleDisk* param, const CmdSet* out, CmdSet* in);
};
