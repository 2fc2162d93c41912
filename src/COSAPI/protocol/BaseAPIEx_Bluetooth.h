#pragma once
// The transport of the Bluetooth keyboard and printer: streams, caller-built module packets and module commands. A DeviceIo failure reaches the caller as the SDK's code of the same meaning (the platform's Bluetooth entries answer NOT_SUPPORTED).
#include "BaseAPIEx_FramedExchange.h"
#include "CmdProtocal_Bluetooth.h"
#include "ProtocalParam_Bluetooth.h"

class BaseAPIEx_Bluetooth : public BaseAPIEx_FramedTransport<CmdProtocal_Bluetooth, ProtocalParam_Bluetooth> {
public:
    BaseAPIEx_Bluetooth();
    ~BaseAPIEx_Bluetooth() override;
};
