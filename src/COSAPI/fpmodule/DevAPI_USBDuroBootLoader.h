#pragma once
// The ROM boot loader of the module's Duro sensor chip, on the USB WBF
// transport. It speaks raw packets of its own, without frame or checksum:
// open, the region the image goes to, the image in write packets of at most
// 4096 bytes laid out from the region's start, and close. Each packet but
// close is answered 00 00 when it was taken.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"
#include "FPModuleLink.h"

class BaseAPIEx_WBFKey;

class DevAPI_USBDuroBootLoader : public DevAPI {
public:
    // Where the image goes, and the room there.
    static constexpr uint32_t REGION_START = 0x80000000u;
    static constexpr uint32_t REGION_LENGTH = 0x00100000u;
    // Image bytes in one write packet, and the packet's own bytes before them.
    static constexpr size_t WRITE_DATA_MAX = 4096;
    static constexpr size_t WRITE_HEADER_SIZE = 10;
    // The one packet buffer of a download.
    static constexpr size_t PACKET_BUFFER_SIZE = 102400;

    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_USBDuroBootLoader(BaseAPIEx_WBFKey* transport);
    ~DevAPI_USBDuroBootLoader() override;

    // No field.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // (image, length, progress, argument): downloadFPModuleCOS.
    COSRet downloadCOS(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a ready module packet.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // Kind 1 as sendCommand, kind 2 a byte stream the codec frames.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // Writes the image into the boot loader. The progress callback (may be
    // null) hears 0 first, the share sent after each whole write packet, and
    // 100 at the end; nothing after a failure.
    COSRet downloadFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                               COSAPI_ProgressCallback progress, void* progressArgument);

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;

private:
    COSRet passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                       const DevAPIArgs_PassThrough& args);
    // Sends one packet; DEV_RUN_COMMAND_FAIL unless the reply opens with 00 00.
    COSRet sendPacket(void* devHandle, void* devCtx, const uint8_t* packet, size_t length, bool judgeReply);

    std::unique_ptr<FPModuleLink> m_link;
};
