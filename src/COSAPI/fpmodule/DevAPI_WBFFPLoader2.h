#pragma once
// The second-generation loader of the USB WBF modules: the mode a module
// enters after the switch to its loader, in which the module firmware is
// written anew. The loader speaks APDUs (two-byte lengths, no marker) in the
// transport's "VTRN" frames and answers each with a status word.
//
// The update writes the image in 4096-byte blocks, each followed by the sum
// of its bytes; a last, shorter piece is padded with 0xFF to a whole block.
// Begin, the blocks, end and finish go in that order; the module restarts
// into the new firmware after finish.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "DevAPI.h"
#include "FPModuleLink.h"
#include "RecvParser_SModule.h"

class BaseAPIEx_WBFKey;
class CmdSet_UKeyEx2;

// The loader's commands.
enum class FPLoaderCommand : uint8_t {
    Begin,        // opens the write of a new image
    Block,        // one block record: 4096 image bytes and their sum
    End,          // no further block
    Finish,       // check and install the image, then restart into it
    SerialRead,   // the module's serial number
    VersionRead,  // the loader's version bytes
    Clear,        // removes the loader's COS
};

class DevAPI_WBFFPLoader2 : public DevAPI {
public:
    static constexpr size_t BLOCK_SIZE = 4096;
    // A block and its sum, high byte first.
    static constexpr size_t BLOCK_RECORD_SIZE = BLOCK_SIZE + 2;

    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_WBFFPLoader2(BaseAPIEx_WBFKey* transport);
    ~DevAPI_WBFFPLoader2() override;

    // Serial number (0x8) and version (0x10).
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Reads no argument; clearLoaderCOS.
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    // (image, length, progress, argument, marker): the marker must be 1.
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a ready module packet.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a byte stream the codec frames, whatever the kind.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // Writes the image through the loader. The progress callback (may be
    // null) hears the share of the image sent, in percent, before each block
    // and 100 once the loader took the finish; nothing after a failure.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument);
    COSRet clearLoaderCOS(void* devHandle, void* devCtx);
    // The sum of the bytes modulo 65536; ARGUMENTBAD for null bytes (the sum
    // is then left as it was).
    static COSRet calc_add_sum(const uint8_t* bytes, size_t length, uint16_t& sum);

    COSRet sendCommand(void* devHandle, void* devCtx, const uint8_t* command, size_t commandLength, uint8_t* out,
                       size_t* outLength);
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, const uint8_t* command,
                         size_t commandLength, uint8_t* out, size_t* outLength);

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    // One loader command with its status word mapped; `in` holds the reply
    // data afterwards.
    COSRet runCommand(void* devHandle, void* devCtx, FPLoaderCommand command, const uint8_t* data, size_t length,
                      CmdSet_UKeyEx2& in);

    BaseAPIEx_WBFKey* m_transport;
    // Owned; missing only when memory ran out at construction, and the
    // operations that map a reply then fail.
    std::unique_ptr<RecvParser_SModule> m_parser;

private:
    COSRet readSerialNumber(void* devHandle, void* devCtx, _COSAPI_DevInfo* info);
    COSRet readVersion(void* devHandle, void* devCtx, _COSAPI_DevInfo* info);
    COSRet sendBlock(void* devHandle, void* devCtx, uint8_t* record, CmdSet_UKeyEx2& in);

    std::unique_ptr<FPModuleLink> m_link;
};
