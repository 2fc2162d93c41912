/*
 * Sends each template-store item to the module as one module command through the shared
 * aux-command helper, on the link the family class supplies. Each public method first runs
 * guards(), then checks its own arguments. It then does one of three things: a slot read
 * (readBySlot: the slot byte alone, the reply handed out under the output rule), a slot write
 * (writeBySlot: the slot byte followed by the caller's bytes, with the buffer wiped after the
 * send), or a direct run() for commands not addressed by slot. Each call uses its own local reply
 * buffer, so calls share only the link and the parser.
 */
#include "QMXVAPI_FPModule.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "COSOutput.h"
#include "FPModuleAuxCommand.h"

namespace {

// An index record of a slot the module's one slot byte can name: a wider
// index would address the slot of its low eight bits.
bool isSlotRecord(const _COSAPI_FPRecord* record) {
    return record != nullptr && record->type == COSAPI_FPDATA_INDEX && record->index <= UINT8_MAX;
}

// The narrowing cast loses nothing only after isSlotRecord has capped the index at 255. Call this
// only on a record that passed that check.
uint8_t slotByte(const _COSAPI_FPRecord& record) { return static_cast<uint8_t>(record.index); }

}  // namespace

QMXVAPI_FPModule::QMXVAPI_FPModule(std::unique_ptr<FPModuleLink> link)
    : m_link(std::move(link)), m_parser(new (std::nothrow) RecvParser_SModule) {}

QMXVAPI_FPModule::~QMXVAPI_FPModule() = default;

// The link and parser go to the shared guard helper. Every public method stops on its non-OK
// result before any argument is checked.
COSRet QMXVAPI_FPModule::guards() const { return FPModuleAux_Guards(m_link.get(), m_parser.get()); }

COSRet QMXVAPI_FPModule::run(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data, size_t length,
                             CmdSet_SModule& in) {
    // Uses the helper's Once send mode, where TestAPI_FPModule uses Repeating.
    return FPModuleAux_Command(*m_link, FPModuleAuxSend::Once, devHandle, devCtx, code, data, length, in);
}

COSRet QMXVAPI_FPModule::readBySlot(void* devHandle, const void* devCtx, uint8_t code,
                                    const _COSAPI_FPRecord* record, uint8_t* out, size_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // out is not checked here. It goes with outLength to COSOutput_HandOut, which applies the
    // output rule.
    if (!isSlotRecord(record) || outLength == nullptr) return COSRet::ARGUMENTBAD;
    const uint8_t slot = slotByte(*record);
    CmdSet_SModule in;
    if ((r = run(devHandle, devCtx, code, &slot, 1, in)) != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

// Callers have already run guards() and passed the record through isSlotRecord, and data is
// non-null whenever length is non-zero. This method checks none of these.
COSRet QMXVAPI_FPModule::writeBySlot(void* devHandle, const void* devCtx, uint8_t code,
                                     const _COSAPI_FPRecord* record, const uint8_t* data, size_t length) {
    // Refused before anything is sized from it: no packet carries more,
    // and the slot byte added to a length near the top of size_t would
    // wrap the reservation below.
    if (length > SLOT_DATA_MAX) return COSRet::DATA_LEN_ERROR;
    std::vector<uint8_t> payload;
    try {
        // Once capacity reaches 1 + length, the push_back and insert below cannot reallocate. An
        // allocation failure can therefore only come from here, and it maps to HOST_MEMORY.
        payload.reserve(1 + length);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    // The slot byte goes first. For example, slot 3 with a 32-byte hash gives a 33-byte payload.
    payload.push_back(slotByte(*record));
    payload.insert(payload.end(), data, data + length);
    CmdSet_SModule in;
    // The result is held until after the wipe, so a failed send also clears the buffer.
    const COSRet r = run(devHandle, devCtx, code, payload.data(), payload.size(), in);
    // Templates and hashes are the partner's secrets: no copy stays behind.
    std::memset(payload.data(), 0, payload.size());
    return r;
}

COSRet QMXVAPI_FPModule::setSelfData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr) return COSRet::ARGUMENTBAD;
    // The length must be exactly 32. Both shorter and longer data give DATA_LEN_ERROR.
    if (length != SELF_DATA_SIZE) return COSRet::DATA_LEN_ERROR;
    CmdSet_SModule in;
    return run(devHandle, devCtx, CMD_SET_SELF_DATA, data, length, in);
}

COSRet QMXVAPI_FPModule::setTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record,
                                     const uint8_t* data, size_t length) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    // An empty template is refused here. The upper bound (SLOT_DATA_MAX) is enforced inside
    // writeBySlot.
    if (!isSlotRecord(record) || data == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    return writeBySlot(devHandle, devCtx, CMD_SET_TEMPLATE, record, data, length);
}

COSRet QMXVAPI_FPModule::getTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                                     size_t* outLength) {
    return readBySlot(devHandle, devCtx, CMD_GET_TEMPLATE, record, out, outLength);
}

COSRet QMXVAPI_FPModule::setHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                                 size_t length) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!isSlotRecord(record) || data == nullptr) return COSRet::ARGUMENTBAD;
    if (length != HASH_SIZE) return COSRet::DATA_LEN_ERROR;
    return writeBySlot(devHandle, devCtx, CMD_SET_HASH, record, data, length);
}

COSRet QMXVAPI_FPModule::getHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                                 size_t* outLength) {
    return readBySlot(devHandle, devCtx, CMD_GET_HASH, record, out, outLength);
}

COSRet QMXVAPI_FPModule::setFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record,
                                       const char* name) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!isSlotRecord(record) || name == nullptr) return COSRet::ARGUMENTBAD;
    const size_t n = std::strlen(name);
    // A length of 96 or more is refused so that the field always keeps a zero. A 95-byte name
    // fills bytes 0 to 94 and leaves byte 95 zero.
    if (n >= NAME_FIELD_SIZE) return COSRet::DATA_LEN_ERROR;
    // The field is zero-filled, and the full 96 bytes are always sent whatever the name's length.
    uint8_t field[NAME_FIELD_SIZE] = {};
    std::memcpy(field, name, n);
    return writeBySlot(devHandle, devCtx, CMD_SET_FINGER_NAME, record, field, sizeof field);
}

COSRet QMXVAPI_FPModule::getFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                                       size_t* nameLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (!isSlotRecord(record) || nameLength == nullptr) return COSRet::ARGUMENTBAD;
    const uint8_t slot = slotByte(*record);
    CmdSet_SModule in;
    if ((r = run(devHandle, devCtx, CMD_GET_FINGER_NAME, &slot, 1, in)) != COSRet::OK) return r;
    const uint8_t* text = in.inData.get();
    // An empty reply counts as having no zero byte, and memchr is not called on it.
    const void* end = in.inLen != 0 ? std::memchr(text, 0, in.inLen) : nullptr;
    if (end == nullptr) return COSRet::RECEIVE_DATA_INVALID;
    // The count includes the zero, and anything after the first zero is dropped. For example,
    // "abc" followed by zero padding gives n = 4.
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - text) + 1;
    return COSOutput_HandOut(text, n, reinterpret_cast<uint8_t*>(name), nameLength);
}

COSRet QMXVAPI_FPModule::sendFidoCommand(void* devHandle, void* devCtx, const uint8_t* message, size_t length,
                                         uint8_t* out, size_t* outLength) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // An empty message is refused. out may be null and is left to the output rule.
    if (message == nullptr || length == 0 || outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule in;
    if ((r = run(devHandle, devCtx, CMD_FIDO, message, length, in)) != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet QMXVAPI_FPModule::setMultiFingerFlag(void* devHandle, void* devCtx, uint8_t flag) {
    const COSRet r = guards();
    if (r != COSRet::OK) return r;
    // Any non-zero flag sends MULTI_FINGER_ON, and zero sends MULTI_FINGER_OFF.
    const uint8_t value = flag != 0 ? MULTI_FINGER_ON : MULTI_FINGER_OFF;
    CmdSet_SModule in;
    return run(devHandle, devCtx, CMD_SET_MULTI_FINGER, &value, 1, in);
}

COSRet QMXVAPI_FPModule::getMultiFingerFlag(void* devHandle, void* devCtx, uint8_t* flag) {
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (flag == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule in;
    // The query carries no data, and only the reply's first byte is read.
    if ((r = run(devHandle, devCtx, CMD_GET_MULTI_FINGER, nullptr, 0, in)) != COSRet::OK) return r;
    if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    *flag = in.inData[0] == MULTI_FINGER_ON ? 1 : 0;
    return COSRet::OK;
}
