#pragma once
// The device class of the fingerprint disk's loader, which writes the
// disk's flash. Every command is one SCSI command block FC, the command
// code, its parameter bytes (numbers little-endian) and zeros, followed for
// a write by the data:
//   C0 04 00 "ZIR" 00          handshake, 4 bytes read: the loader's model tag
//   C1 00 00 00 00             start the user firmware
//   C3 00 00 addr(4) mode(2)   erase (mode 0 one sector, 2 the user firmware)
//   C4 len(2) addr(4)          read flash, len bytes
//   C5 len(2) addr(4) + data   write flash
// Nothing is framed, checksummed or enciphered and no status comes back.
#include <cstdio>

#include "BaseAPIEx_SimpleDisk.h"
#include "DevAPI.h"

class DevAPI_FPDiskLoader : public DevAPI {
public:
    static constexpr size_t BLOCK_SIZE = 0x8000;
    static constexpr uint32_t SERIAL_ADDRESS = 0x79000;
    static constexpr uint32_t PARAM_SECTOR = 0x7F000;
    static constexpr uint32_t ERASE_STEP = 0x1000;
    static constexpr uint32_t ERASE_LAST = 0x20000;
    static constexpr int UPDATE_TAG = 2;

    explicit DevAPI_FPDiskLoader(BaseAPIEx_SimpleDisk* baseAPI);
    ~DevAPI_FPDiskLoader() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    // The slots the facade reaches hand over one image without a flash
    // address (image, length, progress callback, its argument, and a mode
    // for the update). The loader cannot place such an image: both answer
    // NOT_SUPPORTED and send nothing. Images go through the overloads below.
    COSRet downloadCOS(void* devHandle, void* devCtx, ...) override;
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;

    // Three images, each written at its base, then the user firmware is
    // started. A missing image is refused before anything is sent.
    COSRet downloadCOS(void* devHandle, void* devCtx, const uint8_t* data1, size_t len1, size_t base1,
                       const uint8_t* data2, size_t len2, size_t base2, const uint8_t* data3, size_t len3,
                       size_t base3);
    // The erase, two images written at their bases, then the user firmware
    // is started. The type tag must be 2.
    COSRet updateCOS(void* devHandle, void* devCtx, const uint8_t* data1, size_t len1, size_t base1,
                     const uint8_t* data2, size_t len2, size_t base2, COSAPI_ProgressCallback progress,
                     void* progressArg, int tag);

    COSRet handshake(void* devHandle, void* devCtx);
    COSRet clearUserCOS(void* devHandle, void* devCtx);
    COSRet eraseFlashData(void* devHandle, void* devCtx, uint32_t address);
    COSRet switchToUserCOS(void* devHandle, void* devCtx);
    COSRet downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* data, size_t len, size_t base);
    COSRet updateCOSFile(void* devHandle, void* devCtx, const uint8_t* data, size_t len, size_t base,
                         COSAPI_ProgressCallback progress, void* progressArg);
    // Reads a whole image file for a caller (size query with a null buffer).
    static COSRet readFileData(FILE* file, uint8_t* buffer, size_t* length);

private:
    COSRet run(void* devHandle, void* devCtx, uint8_t code, const uint8_t* params, size_t paramsLen,
               const uint8_t* data, size_t dataLen);

    BaseAPIEx_SimpleDisk* m_baseAPI;
};
