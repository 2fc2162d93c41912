#pragma once
// The transport of the customer's match-on-chip module that presents itself
// as a USB mass-storage device (the SCSI generic device type 0x22). A command
// is two SCSI exchanges: sendOutput writes the command in a vendor block
// (EF 01), sendInput asks for the answer (EF 02) and unframes it.
//
// The transport holds no lock of its own: the SCSI layer serialises each
// exchange on the device node, but nothing keeps another user of the node
// out between a command's write and its read.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_BrennModule.h"

class COSFeature_FPModule;

class BaseAPIEx_BrennModule : public BaseAPIEx {
public:
    // A read asks for this many bytes unless the framing record says more.
    static constexpr size_t DEFAULT_READ_LEN = 1000;
    // The most a read may ask for: the room of the reply buffer.
    static constexpr size_t MAX_READ_LEN = 102400;

    BaseAPIEx_BrennModule();
    ~BaseAPIEx_BrennModule() override = default;

    // Writes one command (EF 01 with the command's data); reads nothing.
    // ctl is not read; param may be NULL (zeros).
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      const ProtocalParam_BrennModule* param, const CmdSet* out);
    // Asks for the module's answer (EF 02) and unframes it into `in`. A
    // read longer than MAX_READ_LEN is refused (BUFFER_TOO_SMALL) before the
    // device is asked.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     const ProtocalParam_BrennModule* param, CmdSet* in);
    // sendOutput, then, when it succeeded, sendInput.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       const ProtocalParam_BrennModule* param, const CmdSet* out, CmdSet* in);

    // The transport's own link-key record.
    CmdCryptParam cryptParam;
    // Link key in force (not owned): null while commands travel in clear;
    // the device class points it at cryptParam once the module took a key.
    CmdCryptParam* activeCryptParam = nullptr;
    // The connection's feature set (not owned), stored by the device class.
    COSFeature_FPModule* moduleFeatures = nullptr;
    // Stored by the device class when it sets the connection up; the
    // transport never reads it.
    void* apiContext = nullptr;
};
