#pragma once
// The road of one module command between a fingerprint-operations object and
// its match-on-chip module: the transport of the module's family frames the
// command, writes it, reads the reply and unframes it.
//
// The operations shared by the match-on-chip families are written once over
// this interface; a family supplies only its own link (USB WBF, and later
// the serial and HID transports).
#include "COSReturnCode.h"
#include "DevCommon.h"

class COSFeature_FPModule;
class CmdSet_SModule;

class FPModuleLink {
public:
    virtual ~FPModuleLink() = default;
    FPModuleLink(const FPModuleLink&) = delete;
    FPModuleLink& operator=(const FPModuleLink&) = delete;

    // Whether there is a transport to carry commands at all.
    virtual bool hasTransport() const = 0;
    // One exchange of `command` with the connection's session key in force.
    // On success `reply` holds the module's status byte, unmapped, and the
    // reply data (only when its buffer was prepared with resetInData).
    virtual COSRet exchange(void* devHandle, const _cosDeviceContext* ctx, const CmdSet_SModule& command,
                            CmdSet_SModule& reply) = 0;
    // The connection's feature set; NULL until the device class stored it.
    virtual const COSFeature_FPModule* features() const = 0;

protected:
    FPModuleLink() = default;
};
