#pragma once
// The loaders of the second serial fingerprint modules and of the second
// lock module: one protocol on two lines. The image is written in 4096-byte
// blocks, each enciphered with triple DES under the loaders' working key and
// sent as a firmware record (loader command 0xEE); a closing record carries
// the SHA-256 digest of the plain image, by which the loader checks what it
// received. The loader reports its version as text.
//
// Firmware record: E0 02, the part (0 first block, 1 further block, 2 last
// shorter block, 3 digest), 00 in block records and 01 in the digest record,
// 00, the length n of the rest (low byte first), n bytes.
//
// The image is checked before the first block goes out: one shorter than a
// block cannot fill the first block, which is always a whole one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DevAPI_SerialTool.h"

class BaseAPIEx_SerialFPModule;
class BaseAPIEx_SerialLockFPModule;

class DevAPI_SerialBlockLoader : public DevAPI_SerialTool {
public:
    static constexpr size_t BLOCK_SIZE = 4096;
    // Every exchange waits at most this long for its reply.
    static constexpr uint64_t COMMAND_TIMEOUT_MS = 1000;

    ~DevAPI_SerialBlockLoader() override;

    // The version string (0x8000): the reply without its last two bytes.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Makes the transport's command lock from the device name.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;

    // Writes the image block by block and closes with its digest. The
    // progress callback (may be null) hears the share of the image sent
    // before each block and 100 once the loader took the digest; nothing
    // after a failure. An empty image sends the digest alone; one shorter
    // than a block is DATA_LEN_ERROR before anything is sent.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument) override;

    // The working key of the blocks (24 bytes: the 16-byte key deciphered
    // from the settings, then its first 8 bytes again).
    static COSRet workingKey(uint8_t key[24]);

protected:
    DevAPI_SerialBlockLoader(std::unique_ptr<FPModuleLink> link, const DevAPI_ToolRoutes& routes);

private:
    COSRet sendRecord(void* devHandle, const void* devCtx, uint8_t part, uint8_t kind, const uint8_t* body,
                      size_t bodyLength, std::vector<uint8_t>& record);
};

// COS type 227, on the serial fingerprint-module line.
class DevAPI_SerialFP2Loader : public DevAPI_SerialBlockLoader {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialFP2Loader(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialFP2Loader() override;
};

// COS type 213, on the lock-module line, which frames the same module
// commands in its own packets. Its pass-through takes a ready lock package
// nowhere: a caller-built module packet is not a set this line carries
// (CMDSET_NOT_SUPPORT), a byte stream goes bare.
class DevAPI_SerialLock2Loader : public DevAPI_SerialBlockLoader {
public:
    explicit DevAPI_SerialLock2Loader(BaseAPIEx_SerialLockFPModule* transport);
    ~DevAPI_SerialLock2Loader() override;
};
