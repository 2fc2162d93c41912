#pragma once
// The transport of every device reached through the USB WBF bulk and
// interrupt endpoints: the fingerprint modules and their loaders, the boot
// loader, the download tool, the pass-through device, the USB lock module,
// and the smart keys on USB and behind a UART bridge.
//
// Writes and reads take separate locks, so that one thread can write (an
// abort, say) while another waits for a reply. An exchange whose read fails
// at the transfer level is written again, up to 4 times in all; a time-out,
// an invalid reply or a device status ends it at once. In cascade mode every
// frame travels in chunks of at most 53 bytes for a device behind a slow
// bridge, and the reply is put together from chunks.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_WBFKey.h"

class COSFeature_FPModule;

// The chunk headers and size of cascade mode.
class CascadeConfig {
public:
    // Opens every chunk that another one follows: "VTRN" 0xC1.
    std::vector<uint8_t> moreHeader{'V', 'T', 'R', 'N', 0xC1};
    size_t moreLenBytes = 2;  // big-endian length after moreHeader
    // Opens the last (or only) chunk: "VTRN" 0xC0.
    std::vector<uint8_t> lastHeader{'V', 'T', 'R', 'N', 0xC0};
    size_t lastLenBytes = 2;
    size_t chunkSize = 53;  // the most payload bytes in one chunk
};

class BaseAPIEx_WBFKey : public BaseAPIEx {
public:
    // The buffer of one write or read.
    static constexpr size_t TRANSFER_BUFFER_SIZE = 102400;
    // The most writes of one command while its read fails at the transfer
    // level.
    static constexpr int MAX_ROUNDS = 4;
    // So sendCommand may write a command again (BaseAPIEx_RepeatsCommands).
    static constexpr bool REPEATS_COMMANDS = MAX_ROUNDS > 1;

    BaseAPIEx_WBFKey();
    // sleepMs: pause after each successful write and each successful read.
    explicit BaseAPIEx_WBFKey(size_t sleepMs);
    ~BaseAPIEx_WBFKey() override = default;

    void set_cascade_communicate(bool on) { cascadeCommunicate = on; }
    void set_wait_interrupt_before_input(bool on) { waitInterruptBeforeInput = on; }

    // Frames and writes one command. param's delay is taken after the write,
    // still holding the write lock (a null param: no delay).
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_WBFKey* param, const CmdSet* out);
    // Reads and unframes one reply into in.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_WBFKey* param, CmdSet* in);
    // One whole exchange. Neither lock is held between the write and the
    // read.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_WBFKey* param, const CmdSet* out, CmdSet* in);

    CascadeConfig cascadeConfig;
    bool cascadeCommunicate = false;
    bool waitInterruptBeforeInput = false;
    // Link key in force (not owned): null while frames travel in plain; the
    // device classes point it at cryptParam once the module accepted a key.
    CmdCryptParam* activeCryptParam = nullptr;
    CmdCryptParam cryptParam;
    // The connection's feature set (not owned), stored by the device classes;
    // the transport never reads it.
    COSFeature_FPModule* moduleFeatures = nullptr;
    size_t sleepMs = 0;

private:
    COSRet writeFrame(void* dev, const _deviceContext& ctx, const uint8_t* frame, size_t n);
    COSRet readReply(void* dev, const _deviceContext& ctx, uint8_t* reply, size_t* n);
    COSRet readCascadeReply(void* dev, const _deviceContext& ctx, uint8_t* reply, size_t* n);
    COSRet transfer(void* dev, _deviceContext ctx, uint32_t mode, const uint8_t* data, size_t n, uint8_t* reply,
                    size_t* replyLen);
    void pause() const;

    std::recursive_mutex outMutex;
    std::recursive_mutex inMutex;
};
