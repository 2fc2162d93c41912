#pragma once
// The plain device class of the USB WBF match-on-chip modules: device
// information, the switch to loader mode, the firmware erase, the raw
// pass-through and USB selective suspend, without a connect set-up (so
// without a link session and with an empty feature set).
//
// Device information runs under a 2000 ms time-out of its own whatever the
// caller's context says; the module reports its own record capacity, first
// record index, press count and chip id.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_WBFKey;

class DevAPI_WBFMOCFPModulePure : public DevAPI_FPModule {
public:
    // The time-out of device-information reads and of the connect set-up.
    static constexpr uint64_t OWN_TIMEOUT_MS = 2000;

    // The transport is shared with the connection's other objects, never
    // owned. The switch to loader mode awaits the module's status.
    explicit DevAPI_WBFMOCFPModulePure(BaseAPIEx_WBFKey* transport);
    // loaderWaitsReply: non-zero, the switch to loader mode awaits the
    // module's status (a line reset before it counts as switched); 0, the
    // switch is only written, since the module restarts before answering.
    DevAPI_WBFMOCFPModulePure(BaseAPIEx_WBFKey* transport, uint8_t loaderWaitsReply);
    ~DevAPI_WBFMOCFPModulePure() override;

    // Starts the transport's idle monitor, which closes the USB handle after
    // idleMs without an exchange; a monitor already running keeps its time.
    COSRet setUSBSelectiveSuspend(void* devHandle, void* devCtx, size_t idleMs) override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }
    uint8_t loaderWaitsReply() const { return m_loaderWaitsReply; }

    static FPModuleProfile profile(uint8_t loaderWaitsReply);

protected:
    BaseAPIEx_WBFKey* m_transport;
    uint8_t m_loaderWaitsReply;
};
