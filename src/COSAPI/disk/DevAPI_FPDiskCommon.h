#pragma once
// What the device classes of the fingerprint disks (DevAPI_FPDiskBase and
// its types) and of the customer disk (DevAPI_FPDiskRZKT) have in common:
// device information, format, the challenge and the external
// authentication, the ISO area, the host connection and the switch to the
// loader. The link key of the control blocks and disk commands is the
// class's: none, or the transport's own.
//
// Control blocks written raw (the link key enciphers them when given):
//   3B 01            "BOOTROM", zeros            switch to the loader
//   3B 03 05 ... 01 4F  AA 55 / 55 AA, zeros     host connect / disconnect
//   3B 07 01 k       R, AES-256(key k, C ^ R)    external authentication
// Raw reads, always plain: 3C 03 serial number, 3C 05 01 version and
// product text, 3C 06 01 challenge, 3C 02 00 ISO sectors; the ISO write
// 3B 05 00 is plain too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BaseAPIEx_SimpleDisk.h"
#include "DevAPI_SectorDiskOps.h"

class DevAPI_FPDiskCommon : public DevAPI_SectorDiskOps<BaseAPIEx_VudiVT> {
public:
    static constexpr uint32_t SUPPORTED_MASK = 0x98018;
    static constexpr uint8_t CMD_FORMAT = 0x55;
    static constexpr uint8_t CMD_VERSION_TEXT = 0x7F;
    static constexpr uint8_t CMD_INFO_BLOCK = 0x7E;

    ~DevAPI_FPDiskCommon() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // The three arguments are not used.
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    COSRet uninitdevice(void* devHandle, void* devCtx) override;

    COSRet connectThirdParty(void* devHandle, void* devCtx);
    COSRet disconnectThirdParty(void* devHandle, void* devCtx);

    bool thirdPartyConnected() const { return m_thirdPartyConnected; }
    // The pause after the host connection at connect time (tests and tools
    // may shorten it).
    void setConnectPause(int32_t ms) { m_connectPauseMs = ms; }

protected:
    DevAPI_FPDiskCommon(BaseAPIEx_VudiVT* baseAPI, bool useCrypt, int32_t connectPauseMs);

    // Opens the host connection and waits before the first command.
    COSRet connectAndPause(void* devHandle, void* devCtx);
    COSRet formatCommand(void* devHandle, void* devCtx);

    // Not used by any operation: the test firmware's restart goes through
    // its own class.
    std::unique_ptr<BaseAPIEx_SimpleDisk> m_simpleDiskAPI;
    bool m_thirdPartyConnected = false;
    // The link key of the disk commands and control blocks.
    const CmdCryptParam* m_cryptParam;
    int32_t m_connectPauseMs;
};
