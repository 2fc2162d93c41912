#pragma once
// The transport of every device that speaks module packets over a serial
// line: the serial fingerprint modules of every kind, their loaders, and the
// smart keys behind a serial fingerprint module.
//
// A reply is found on the line by its sync bytes: bytes before them (noise,
// the rest of an earlier reply) are dropped. Writes and reads take separate
// locks, so that one thread can write (an abort, say) while another waits for
// a reply; whole commands are not serialised. Only the module-set form of
// sendCommand sends a command again: after a transfer failure (a time-out or
// a reply that would not decipher) and after a reply in which the module
// reports a damaged command.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "CmdSet_SModule.h"
#include "ProtocalParam_SerialFPModule.h"
#include "RecvParser_SModule.h"

class COSFeature_FPModule;

class BaseAPIEx_SerialFPModule : public BaseAPIEx {
public:
    // The bytes written before every frame while the low-power prefix is on:
    // they wake a module that sleeps between commands.
    static constexpr uint8_t WAKE_PREFIX[2] = {0xFF, 0xFF};
    // The most bytes the sync hunt drops before it gives up on a reply.
    static constexpr size_t MAX_SYNC_MISSES = 1024;
    // Resending: the most repeats after transfer failures, and after replies
    // that report a damaged command.
    static constexpr int MAX_TRANSFER_RETRIES = 4;
    static constexpr int MAX_CRC_RESENDS = 10;
    // The pause after a write, and after a good reply, in milliseconds.
    static constexpr int32_t PAUSE_MS = 5;

    BaseAPIEx_SerialFPModule();
    ~BaseAPIEx_SerialFPModule() override = default;

    void setLowPowerPrefix(bool on) { lowPowerPrefix = on; }

    // Frames and writes one command; reads nothing.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SerialFPModule* param, const CmdSet* out);
    // Finds, reads and unframes one reply. A line that brings no sync bytes
    // within the limit of the hunt ends with DEV_TIMEOUT; one that brings
    // more than MAX_SYNC_MISSES other bytes first, with RECEIVE_DATA_INVALID.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SerialFPModule* param, CmdSet* in);
    // sendOutput, a pause, sendInput, and a pause after a good reply.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SerialFPModule* param, const CmdSet* out, CmdSet* in);
    // The exchange of a module command, sent again up to MAX_TRANSFER_RETRIES
    // times after CRYPTO_FAIL or DEV_TIMEOUT and up to MAX_CRC_RESENDS times
    // after a reply whose status the parser maps to COMMAND_CRC_ERROR. It
    // returns OK whenever a reply was unframed, also one that still carries
    // that status: the caller maps the status itself.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SerialFPModule* param, const CmdSet_SModule* out, CmdSet_SModule* in,
                       RecvParser_SModule* parser);

    // The transport's own link-key record.
    CmdCryptParam cryptParam;
    // Link key in force (not owned): null while frames travel in plain; the
    // device classes point it at cryptParam once the module accepted a key.
    CmdCryptParam* activeCryptParam = nullptr;
    // The connection's feature set (not owned), stored by the device classes;
    // the transport never reads it.
    COSFeature_FPModule* moduleFeatures = nullptr;
    bool lowPowerPrefix = false;

private:
    // Reads bytes until the codec's sync bytes stand at the start of buffer.
    COSRet huntSync(void* dev, const _deviceContext& ctx, uint8_t* buffer, size_t syncLen);

    std::recursive_mutex outMutex;
    std::recursive_mutex inMutex;
};
