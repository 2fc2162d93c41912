#pragma once
// The transport of every device family that talks through fixed-size HID
// reports: HID fingerprint modules and their loaders, HID lock modules,
// smart keys and SKF keys on HID, the module key, the FIDO key, the
// multi-card reader, the HID keyboard and the e-wallet loader.
//
// One command is framed by CmdProtocal_HIDKey, cut into reports as the
// command's ProtocalParam_HIDKey says, written, and its reply put together
// from reports and unframed, all under the command lock of the device (once
// initCommunicateMutex has made it), so that a command and its reply are
// never interleaved with another command to the same device.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDBase.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_HIDKey.h"

class BaseAPIEx_HIDKey : public BaseAPIEx_HIDBase {
public:
    BaseAPIEx_HIDKey();
    // Every later sendCommand sets its parameter's readTrailingReport to
    // this value.
    explicit BaseAPIEx_HIDKey(uint8_t trailingReport);
    ~BaseAPIEx_HIDKey() override = default;

    // One complete exchange; ctl is not read.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_HIDKey* param, const CmdSet* out, CmdSet* in);
    // Offered for the shape of a transport; a half exchange has no meaning
    // on these devices.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_HIDKey* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_HIDKey* param, CmdSet* in);

    // The report layer of sendCommand.
    COSRet write_report(void* dev, const void* cosCtx, const ProtocalParam_HIDKey* param, const uint8_t* frame,
                        size_t len);
    COSRet read_report(void* dev, const void* cosCtx, const ProtocalParam_HIDKey* param, uint8_t* reply,
                       size_t* len);
};
