#pragma once
// The device class of the Vudi disks. At connect the host reads a random
// number from the disk, reverses it into a session key and writes the
// identification block under that key (AES-256-ECB); only a disk that takes
// it gets the host connection. Disk commands, the disk information read and
// the host connection travel under the transport's link key.
//
// Command blocks (byte 8 = 01, byte 14 = 4F):
//   3C 06 01  random (512 bytes read, the number at bytes 2-33)
//   3B 07 01  identification block (512 bytes written under the session key)
//   3C 05 01  disk information (512 bytes read under the link key)
//   3B 03 05  host connect AA 55 / disconnect 55 AA (byte 13 = 01, byte 8 = 00)
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DevAPI.h"
#include "RecvParser_Merrow.h"

// The disk information block.
struct _Vudi_DiskInfo {
    uint16_t word1;         // reply bytes 0-1, little-endian
    uint16_t word2;         // reply bytes 2-3, little-endian
    char text1[9];          // reply bytes 4-11
    char text2[17];         // reply bytes 12-27
    char text3[21];         // reply bytes 28-47
};

class DevAPI_VudiDisk : public DevAPI {
public:
    static constexpr uint32_t SUPPORTED_MASK = 0x18;
    static constexpr size_t RANDOM_SIZE = 32;
    // The identification block: a marker text (bytes 0-31), the length of
    // the name text with its zero (byte 32) and the name text (33-64).
    static constexpr char AUTH_MARKER[] = "VELTRANE VUDI HOST";
    static constexpr char AUTH_NAME[] = "vt209";

    explicit DevAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI);
    ~DevAPI_VudiDisk() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet uninitdevice(void* devHandle, void* devCtx) override;

    COSRet genRandom(void* devHandle, void* devCtx, uint8_t* out, size_t* len);
    COSRet devAuth(void* devHandle, void* devCtx, const uint8_t* key, size_t keyLen);
    COSRet connectThirdParty(void* devHandle, void* devCtx);
    COSRet disconnectThirdParty(void* devHandle, void* devCtx);
    COSRet getDiskInfo(void* devHandle, void* devCtx, _Vudi_DiskInfo* info);

    bool thirdPartyConnected() const { return m_thirdPartyConnected; }

private:
    COSRet hostLink(void* devHandle, void* devCtx, bool open);

    BaseAPIEx_Vudi* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    bool m_thirdPartyConnected = false;
};
