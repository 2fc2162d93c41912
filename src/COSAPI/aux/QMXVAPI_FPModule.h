#pragma once
// The partner template store of the match-on-chip modules that carry one:
// the host's 32-byte self data, per-slot templates, hashes and finger names,
// a pass-through for FIDO messages and the multi-finger switch. Every item
// is one module command addressed by the slot of an enrolled finger (an
// index record; its low 8 bits travel). The families differ only in the link
// they are sent on.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CmdProtocal.h"
#include "FPModuleLink.h"
#include "QMXVAPI.h"
#include "RecvParser_SModule.h"

class QMXVAPI_FPModule : public QMXVAPI {
public:
    static constexpr uint8_t CMD_SET_SELF_DATA = 0x50;
    static constexpr uint8_t CMD_SET_TEMPLATE = 0x51;
    static constexpr uint8_t CMD_GET_TEMPLATE = 0x52;
    static constexpr uint8_t CMD_SET_HASH = 0x53;
    static constexpr uint8_t CMD_GET_HASH = 0x54;
    static constexpr uint8_t CMD_SET_FINGER_NAME = 0x55;
    static constexpr uint8_t CMD_GET_FINGER_NAME = 0x56;
    static constexpr uint8_t CMD_FIDO = 0x5F;
    static constexpr uint8_t CMD_GET_MULTI_FINGER = 0xA5;
    static constexpr uint8_t CMD_SET_MULTI_FINGER = 0xA6;
    static constexpr uint8_t MULTI_FINGER_ON = 0x55;
    static constexpr uint8_t MULTI_FINGER_OFF = 0xFF;
    static constexpr size_t SELF_DATA_SIZE = 32;
    static constexpr size_t HASH_SIZE = 32;
    // The name field of the module: the name and at least one zero byte.
    static constexpr size_t NAME_FIELD_SIZE = 96;
    // The most bytes one slot write carries: the module packet holds the
    // command code and the slot byte besides them.
    static constexpr size_t SLOT_DATA_MAX = CmdProtocal::MODULE_PACKET_PAYLOAD_MAX - 2;

    ~QMXVAPI_FPModule() override;

    COSRet setSelfData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) override;
    COSRet setTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                       size_t length) override;
    COSRet getTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                       size_t* outLength) override;
    COSRet setHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                   size_t length) override;
    COSRet getHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                   size_t* outLength) override;
    // A name of at most 95 bytes, else DATA_LEN_ERROR.
    COSRet setFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const char* name) override;
    // The name with its terminating zero. A reply without a zero byte is
    // refused (RECEIVE_DATA_INVALID): the module always sends its field.
    COSRet getFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                         size_t* nameLength) override;
    COSRet sendFidoCommand(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                           size_t* outLength) override;
    // Any non-zero value switches on.
    COSRet setMultiFingerFlag(void* devHandle, void* devCtx, uint8_t flag) override;
    // 1 when on, 0 otherwise.
    COSRet getMultiFingerFlag(void* devHandle, void* devCtx, uint8_t* flag) override;

protected:
    explicit QMXVAPI_FPModule(std::unique_ptr<FPModuleLink> link);

private:
    COSRet guards() const;
    // One command; the reply's mapped status is the result.
    COSRet run(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data, size_t length,
               CmdSet_SModule& in);
    // A command whose data is the slot byte alone, its reply data handed out.
    COSRet readBySlot(void* devHandle, const void* devCtx, uint8_t code, const _COSAPI_FPRecord* record,
                      uint8_t* out, size_t* outLength);
    // A command whose data is the slot byte and the caller's bytes.
    COSRet writeBySlot(void* devHandle, const void* devCtx, uint8_t code, const _COSAPI_FPRecord* record,
                       const uint8_t* data, size_t length);

    std::unique_ptr<FPModuleLink> m_link;
    std::unique_ptr<RecvParser_SModule> m_parser;
};
