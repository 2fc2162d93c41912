/*
 * Drives a match-on-chip fingerprint module over a link. Each operation checks its arguments,
 * packs slots and counts big-endian into a short payload, and sends one command through command(),
 * which picks the exchange the policy asks for and turns the module's status into a COSRet.
 * Enrolment and verification are started by one call and finished by later state polls, which
 * report through virtual hooks (recordSlot, prepareEnrollment, enrollmentAccepted,
 * enrollmentCompleted, matchFound) that derived modules can replace. m_runningSlot, set when an
 * enrolment start is accepted, is read by the completing poll. m_abortRequested is shared between
 * abortFP and the chunked image read.
 */
#include "FPAPI_MOCModule.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <vector>

#include "BaseAPIEx.h"
#include "COSAPIRecord.h"
#include "COSFeature_FPModule.h"
#include "CmdSet_SModule.h"
#include "CommTime.h"
#include "RecvParser_SModule.h"

namespace {

constexpr size_t SLOT_MAX = 0xFFFF;       // slots and counts travel as 16 bits
constexpr size_t SHORT_SLOT_MAX = 0xFF;   // slot lists and comparisons carry one byte per slot
constexpr size_t LIST_MAX = SHORT_SLOT_MAX + 1;  // so a list names at most this many slots
constexpr size_t PRESS_COUNT_MAX = 0xFF;  // the press count travels as one byte
constexpr size_t VERIFY_REPLY_BYTES = 4;  // matched slot, score

// Enrolment option flags: bit 2, 1 and 0 for the message's three option bytes.
uint8_t optionFlags(const _COSAPI_EnrollFPMessage& m) {
    // Example: option1 and option0 set, option2 zero gives 2 | 1 = 3.
    return static_cast<uint8_t>((m.option2 != 0 ? 4 : 0) | (m.option1 != 0 ? 2 : 0) | (m.option0 != 0 ? 1 : 0));
}

size_t setBits(uint8_t b) {
    size_t n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: 0x0B becomes 0x0A,
    // then 0x08, then 0, giving 3.
    for (; b != 0; b &= static_cast<uint8_t>(b - 1)) ++n;
    return n;
}

// The answers by which the module says the image is not ready yet: it is
// still capturing, waits for a finger, for the whole finger, or for the
// finger to lift.
bool imageNotReady(COSRet r) {
    return r == COSRet::DEV_WAITING || r == COSRet::DEV_FP_NO_FINGER || r == COSRet::DEV_FP_NOT_FULL_FINGER ||
           r == COSRet::DEV_FP_WAIT_FINGEROFF;
}

// The finger's image: wiped when it goes.
struct ImageBuffer {
    ~ImageBuffer() {
        // OPENSSL_cleanse is used rather than memset so the wipe is not dropped as a store to
        // memory that is about to be freed.
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

FPAPI_MOCModule::FPAPI_MOCModule(std::unique_ptr<FPModuleLink> link, const FPMOCCommandPolicy& policy)
    : m_link(std::move(link)), m_parser(new RecvParser_SModule), m_policy(policy) {}

FPAPI_MOCModule::~FPAPI_MOCModule() = default;

void FPAPI_MOCModule::dropReplyParser() { m_parser.reset(); }

COSRet FPAPI_MOCModule::checkMembers() const {
    // The link is checked first, so a missing link reports BASEAPI_INVALID even when the parser is
    // gone too.
    if (!m_link || !m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::command(void* devHandle, void* devCtx, uint8_t code, const uint8_t* payload, size_t length,
                                uint64_t timeoutMs, CmdSet_SModule* reply, uint64_t defaultTimeoutMs) {
    // Sends one command and waits for its reply. A timeoutMs of 0 keeps the caller's context as it
    // is. Without a reply object, the status is read into a local one and any reply data is
    // dropped.
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    CmdSet_SModule out;
    r = out.compose(code, payload, length);
    if (r != COSRet::OK) return r;

    _cosDeviceContext bounded{};
    const _cosDeviceContext* ctx = boundedContext(devCtx, timeoutMs, &bounded);

    CmdSet_SModule statusOnly;
    CmdSet_SModule& in = reply != nullptr ? *reply : statusOnly;
    if (reply != nullptr) reply->resetInData();
    // Fingerprint commands travel under the connection's session key once
    // one is in force.
    const bool start = code == CMD_ENROLL || code == CMD_VERIFY_RANGE || code == CMD_VERIFY_LIST;
    // Repeating exchanges apply to every command unless plainStarts exempts the three start
    // commands. Example: repeating and plainStarts both set, CMD_ENROLL goes by the
    // default-timeout or plain exchange. defaultTimeoutMs only matters when the exchange is not
    // repeating.
    const bool repeat = m_policy.repeating && !(start && m_policy.plainStarts);
    if (repeat) {
        r = m_link->exchangeRepeating(devHandle, ctx, FPModuleCipher::Session, out, in);
    } else if (defaultTimeoutMs != 0) {
        r = m_link->exchangeWithDefaultTimeout(devHandle, ctx, FPModuleCipher::Session, out, in, defaultTimeoutMs);
    } else {
        r = m_link->exchange(devHandle, ctx, FPModuleCipher::Session, out, in);
    }
    // A link failure is returned as it is; only a completed exchange has its module status mapped.
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(in.status);
}

const _cosDeviceContext* FPAPI_MOCModule::boundedContext(void* devCtx, uint64_t timeoutMs,
                                                         _cosDeviceContext* scratch) {
    // With a timeout, the caller's context is copied into scratch and its timeout overridden, so
    // the caller's own context is never changed. The returned pointer is only valid while scratch
    // lives.
    const auto* callerCtx = static_cast<const _cosDeviceContext*>(devCtx);
    if (timeoutMs == 0) return callerCtx;
    BaseAPIEx::init_cosctx(callerCtx, scratch);
    scratch->timeoutFlag = 1;
    scratch->timeoutMs = timeoutMs;
    return scratch;
}

COSRet FPAPI_MOCModule::setIndexRecord(_COSAPI_FPRecord* record, size_t slot) {
    if (record == nullptr) return COSRet::ARGUMENTBAD;
    // A record the caller handed over with bytes in it would lose them when
    // the index takes their place.
    if (record->type == COSAPI_FPDATA_DATA) COSAPI_FreeFPRecord(record);
    return COSAPI_InitFPRecord_Index(record, slot);
}

COSRet FPAPI_MOCModule::recordSlot(const _COSAPI_FPRecord& record, size_t* slot) const {
    // The base accepts index records only, and their slot is the index itself; the data module
    // replaces this.
    if (record.type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    *slot = record.index;
    return COSRet::OK;
}

// ---- Enrolment ----

COSRet FPAPI_MOCModule::beforeStartCommand(void*, void*) { return COSRet::OK; }

COSRet FPAPI_MOCModule::prepareEnrollment(size_t) { return COSRet::OK; }

void FPAPI_MOCModule::enrollmentAccepted() {}

COSRet FPAPI_MOCModule::enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    // Checks come first, then the hooks, then the command. m_runningSlot and enrollmentAccepted
    // are touched only once the module accepted the start, so a refused start leaves the previous
    // slot in place.
    if (message == nullptr || message->record.type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    // A slot or press count beyond what the command carries would enrol
    // somewhere or something else than asked.
    const size_t slot = message->record.index;
    if (slot > SLOT_MAX || message->pressCount > PRESS_COUNT_MAX) return COSRet::ARGUMENTBAD;

    uint8_t payload[5];
    // Example: slot 0x0102, 3 presses and only option0 set give 01 02 03 00 01.
    putBe16(payload, static_cast<uint16_t>(slot));
    payload[2] = static_cast<uint8_t>(message->pressCount);
    payload[3] = 0x00;
    payload[4] = optionFlags(*message);

    r = beforeStartCommand(devHandle, devCtx);
    if (r != COSRet::OK) return r;
    r = prepareEnrollment(slot);
    if (r != COSRet::OK) return r;
    r = command(devHandle, devCtx, CMD_ENROLL, payload, sizeof(payload), m_policy.startMs, nullptr);
    if (r != COSRet::OK) return r;
    m_runningSlot = slot;
    enrollmentAccepted();
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::enrollmentCompleted(void*, void*, _COSAPI_FPRecord* record) {
    // The base hands back the index record of the slot the last accepted start named; a null
    // record asks for nothing.
    if (record == nullptr) return COSRet::OK;
    return setIndexRecord(record, m_runningSlot);
}

COSRet FPAPI_MOCModule::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                         _COSAPI_FPRecord* record) {
    // Any status other than OK, including the module still waiting for presses, is returned before
    // the hook runs, so enrollmentCompleted runs only on a finished enrolment.
    const COSRet r = command(devHandle, devCtx, CMD_STATE, nullptr, 0, m_policy.statePollMs, nullptr);
    if (r != COSRet::OK) return r;
    return enrollmentCompleted(devHandle, devCtx, record);
}

// ---- Verification ----

COSRet FPAPI_MOCModule::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (message == nullptr) return COSRet::ARGUMENTBAD;

    if (message->mode == COSAPI_VERIFY_MODE_RANGE) {
        size_t first = 0;
        r = recordSlot(message->range.start, &first);
        if (r != COSRet::OK) return r;
        // Example: first slot 5 and count 10 give 00 05 00 0A.
        if (first > SLOT_MAX || message->range.count > SLOT_MAX) return COSRet::ARGUMENTBAD;
        uint8_t payload[4];
        putBe16(payload, static_cast<uint16_t>(first));
        putBe16(payload + 2, static_cast<uint16_t>(message->range.count));
        r = beforeStartCommand(devHandle, devCtx);
        if (r != COSRet::OK) return r;
        return command(devHandle, devCtx, CMD_VERIFY_RANGE, payload, sizeof(payload), m_policy.startMs, nullptr);
    }

    if (message->mode == COSAPI_VERIFY_MODE_LIST) {
        if (!listVerificationAllowed()) return COSRet::NOT_SUPPORTED;
        // At most 256 records, each naming a slot no higher than 255. An empty list sends the
        // command with no payload.
        if (message->list.records == nullptr || message->list.count > LIST_MAX) return COSRet::ARGUMENTBAD;
        std::vector<uint8_t> payload;
        payload.reserve(message->list.count);
        for (size_t i = 0; i < message->list.count; ++i) {
            size_t slot = 0;
            r = recordSlot(message->list.records[i], &slot);
            if (r != COSRet::OK) return r;
            // One byte per slot: a higher slot would name another template.
            if (slot > SHORT_SLOT_MAX) return COSRet::ARGUMENTBAD;
            payload.push_back(static_cast<uint8_t>(slot));
        }
        r = beforeStartCommand(devHandle, devCtx);
        if (r != COSRet::OK) return r;
        return command(devHandle, devCtx, CMD_VERIFY_LIST, payload.empty() ? nullptr : payload.data(),
                       payload.size(), m_policy.startMs, nullptr);
    }
    return COSRet::ARGUMENTBAD;
}

bool FPAPI_MOCModule::listVerificationAllowed() const {
    // A link without a feature block is treated as not supporting list verification.
    const COSFeature_FPModule* features = link().features();
    return features != nullptr && features->verifyListSupported;
}

COSRet FPAPI_MOCModule::matchFound(void*, void*, _COSAPI_VerifyFPResult* result, size_t* count, uint16_t slot,
                                   uint16_t score) {
    // A null result is a size query: only *count is set to 1. count is not checked here, so
    // callers must pass a valid one.
    if (result != nullptr) {
        // The caller's block must hold the one match before it is touched.
        if (*count < 1) {
            *count = 1;
            return COSRet::BUFFER_TOO_SMALL;
        }
        const COSRet r = setIndexRecord(&result->record, slot);
        if (r != COSRet::OK) return r;
        result->score = score;
    }
    *count = 1;
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                         _COSAPI_VerifyFPResult* result, size_t* count) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule reply;
    // The verification poll keeps the reply, because a match carries slot and score, and it uses
    // the policy's own default timeout.
    r = command(devHandle, devCtx, CMD_STATE, nullptr, 0, m_policy.statePollMs, &reply,
                m_policy.verifyPollDefaultMs);
    if (r != COSRet::OK) return r;
    return takeMatch(devHandle, devCtx, reply, result, count);
}

COSRet FPAPI_MOCModule::takeMatch(void* devHandle, void* devCtx, const CmdSet_SModule& reply,
                                  _COSAPI_VerifyFPResult* result, size_t* count) {
    // Bytes 0–1 are the matched slot and bytes 2–3 the score, both big-endian. Example: 00 07 00
    // 5A gives slot 7, score 90; extra bytes are ignored.
    if (reply.inLen < VERIFY_REPLY_BYTES) return COSRet::RECEIVE_DATA_INVALID;
    const uint8_t* data = reply.inData.get();
    return matchFound(devHandle, devCtx, result, count, getBe16(data), getBe16(data + 2));
}

// ---- Abort, calibration, images, system parameters ----

COSRet FPAPI_MOCModule::abortFP(void* devHandle, void* devCtx) {
    // The flag is set before the command goes, so a chunked read polling in another thread stops
    // at its next check even if the abort's exchange fails.
    m_abortRequested = true;
    return command(devHandle, devCtx, CMD_ABORT, nullptr, 0, m_policy.abortMs, nullptr, m_policy.abortDefaultMs);
}

COSRet FPAPI_MOCModule::calibrateFP(void* devHandle, void* devCtx) {
    return command(devHandle, devCtx, CMD_CALIBRATE, nullptr, 0, m_policy.calibrateMs, nullptr);
}

COSRet FPAPI_MOCModule::getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out,
                                       size_t* outLength) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    // The chunked path is taken only when the policy allows it. Otherwise types 0–2 each map to
    // their own single command, CMD_IMAGE_0 + type, and any higher type is refused.
    if (type == IMAGE_TYPE_CHUNKED && m_policy.chunkedImage) {
        // Clears a flag left by an earlier abort, including the one this path sends at its own
        // end.
        m_abortRequested = false;
        ImageBuffer image;
        r = readChunkedImage(devHandle, devCtx, image.bytes);
        if (r == COSRet::OK) r = handOutImage(image.bytes.data(), image.bytes.size(), out, outLength);
        // The module keeps capturing until it is told to stop, whatever came
        // of the image.
        abortFP(devHandle, devCtx);
        return r;
    }
    if (type > 2) return COSRet::NOT_SUPPORTED;
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, static_cast<uint8_t>(CMD_IMAGE_0 + type), nullptr, 0, m_policy.imageMs, &reply);
    if (r != COSRet::OK) return r;
    return handOutImage(reply.inData.get(), reply.inLen, out, outLength);
}

COSRet FPAPI_MOCModule::imageChunkCommand(void* devHandle, void* devCtx, const uint8_t payload[2],
                                          CmdSet_SModule* reply) {
    return command(devHandle, devCtx, CMD_IMAGE_CHUNK, payload, 2, 0, reply);
}

COSRet FPAPI_MOCModule::readChunkedImage(void* devHandle, void* devCtx, std::vector<uint8_t>& image) {
    // Protocol: start the capture, poll with {0,0} until the image is ready, read the chunk count
    // from the first reply byte, then fetch chunk i with {1,i}.
    COSRet r = command(devHandle, devCtx, CMD_IMAGE_START, nullptr, 0, 0, nullptr);
    if (r != COSRet::OK) return r;

    // The module answers "not ready" until the image is taken; a module that
    // never has it ready, or a caller's abort, ends the wait.
    static const uint8_t kAskReady[2] = {0x00, 0x00};
    const uint64_t deadline = CommUtil_GetTickCount() + m_imageReadyLimitMs;
    CmdSet_SModule reply;
    for (;;) {
        r = imageChunkCommand(devHandle, devCtx, kAskReady, &reply);
        // An abort sent meanwhile from another thread shares the line: the
        // reply just read may be the abort's.
        if (m_abortRequested) return COSRet::DEV_OP_CANCEL;
        if (!imageNotReady(r)) break;
        // The deadline is checked only after a not-ready answer, so at least one poll is always
        // sent.
        if (CommUtil_GetTickCount() >= deadline) return COSRet::DEV_TIMEOUT;
    }
    if (r != COSRet::OK) return r;
    if (reply.inLen < 1) return COSRet::RECEIVE_DATA_INVALID;
    // The count is one byte, so there are at most 255 chunks and each index fits the one-byte
    // request. Example: 10 chunks reserve 10 × IMAGE_CHUNK_MAX bytes.
    const size_t chunks = reply.inData[0];

    // Room for the whole image at once, for the chunks the module announced.
    try {
        image.reserve(chunks * IMAGE_CHUNK_MAX);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    for (size_t i = 0; i < chunks; ++i) {
        const uint8_t askChunk[2] = {0x01, static_cast<uint8_t>(i)};
        r = imageChunkCommand(devHandle, devCtx, askChunk, &reply);
        if (r != COSRet::OK) return r;
        // A chunk longer than a chunk can be would run past the image.
        if (reply.inLen > IMAGE_CHUNK_MAX) return COSRet::RECEIVE_DATA_INVALID;
        image.insert(image.end(), reply.inData.get(), reply.inData.get() + reply.inLen);
    }
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::handOutImage(const uint8_t* image, size_t length, uint8_t* out, size_t* outLength) {
    // A null out is a size query. A buffer that is too small returns BUFFER_TOO_SMALL with
    // *outLength left at the caller's value, not the size needed.
    if (out == nullptr) {
        *outLength = length;
        return COSRet::OK;
    }
    if (*outLength < length) return COSRet::BUFFER_TOO_SMALL;
    if (length != 0) std::memcpy(out, image, length);
    *outLength = length;
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::readSysPara(void* devHandle, void* devCtx, _AutoModuleSysParam* param) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_SYS_PARAM, nullptr, 0, m_policy.sysParamMs, &reply);
    if (r != COSRet::OK) return r;
    // The first sizeof(_AutoModuleSysParam) bytes are copied as they are, and longer replies are
    // cut off.
    if (reply.inLen < sizeof(_AutoModuleSysParam)) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(param, reply.inData.get(), sizeof(_AutoModuleSysParam));
    return COSRet::OK;
}

// ---- Lists and deletion ----

COSRet FPAPI_MOCModule::readIndexTable(void* devHandle, void* devCtx, uint8_t tableFlag, _COSAPI_FPRecord* records,
                                       size_t* count) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule reply;
    // A nonzero tableFlag reads the BIOS table instead. Both tables are read the same way after
    // this.
    r = command(devHandle, devCtx, tableFlag != 0 ? CMD_INDEX_TABLE_BIOS : CMD_INDEX_TABLE, nullptr, 0,
                m_policy.indexTableMs, &reply);
    if (r != COSRet::OK) return r;
    size_t tableBytes = reply.inLen;
    // A fixed table size from the policy refuses shorter replies and ignores bytes beyond it.
    // Without one, the whole reply is read as the bitmap.
    if (m_policy.indexTableBytes != 0) {
        if (reply.inLen < m_policy.indexTableBytes) return COSRet::RECEIVE_DATA_INVALID;
        tableBytes = m_policy.indexTableBytes;
    }

    // Bit i of byte k (least significant first) marks slot 8k+i.
    const uint8_t* bitmap = reply.inData.get();
    // Counting first lets the size query and the too-small check return before any record is
    // written. Example: bytes 05 80 mark slots 0, 2 and 15, so 3.
    size_t enrolled = 0;
    for (size_t k = 0; k < tableBytes; ++k) enrolled += setBits(bitmap[k]);
    if (records == nullptr) {
        *count = enrolled;
        return COSRet::OK;
    }
    if (*count < enrolled) {
        *count = enrolled;
        // The needed count is reported so the caller can retry with a larger list.
        return LIST_TOO_SMALL;
    }
    size_t written = 0;
    for (size_t k = 0; k < tableBytes; ++k) {
        for (size_t i = 0; i < 8; ++i) {
            if ((bitmap[k] >> i & 1) == 0) continue;
            setIndexRecord(&records[written++], 8 * k + i);
        }
    }
    *count = written;
    return COSRet::OK;
}

COSRet FPAPI_MOCModule::getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    // The code these modules have always given for a missing count.
    if (count == nullptr) return COSRet::BASEAPI_INVALID;
    return readIndexTable(devHandle, devCtx, 0, records, count);
}

COSRet FPAPI_MOCModule::getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    if (count == nullptr) return COSRet::BASEAPI_INVALID;
    return readIndexTable(devHandle, devCtx, 1, records, count);
}

COSRet FPAPI_MOCModule::deleteCharacter(void* devHandle, void* devCtx, size_t slot, size_t n) {
    // Out-of-range values send nothing, but a broken link or parser is still reported ahead of
    // ARGUMENTBAD. Example: slot 3 and n 2 give 00 03 00 02.
    if (slot > SLOT_MAX || n > SLOT_MAX) {
        const COSRet r = checkMembers();
        return r != COSRet::OK ? r : COSRet::ARGUMENTBAD;
    }
    uint8_t payload[4];
    putBe16(payload, static_cast<uint16_t>(slot));
    putBe16(payload + 2, static_cast<uint16_t>(n));
    return command(devHandle, devCtx, CMD_DELETE, payload, sizeof(payload), m_policy.deleteMs, nullptr);
}

COSRet FPAPI_MOCModule::deleteAllCharacters(void* devHandle, void* devCtx) {
    return command(devHandle, devCtx, CMD_DELETE_ALL, nullptr, 0, m_policy.deleteMs, nullptr);
}

COSRet FPAPI_MOCModule::deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) {
    // A null list deletes every template, whatever count says; a non-null list with count 0 sends
    // nothing and returns OK.
    if (records == nullptr) return deleteAllCharacters(devHandle, devCtx);
    // The whole list is checked before the first slot goes: a record found
    // wrong half-way would leave the slots before it deleted while the
    // caller is told the list was refused.
    for (size_t i = 0; i < count; ++i) {
        size_t slot = 0;
        const COSRet r = recordSlot(records[i], &slot);
        if (r != COSRet::OK) return r;
        // deleteCharacter refuses such a slot as it always has (its members
        // first) and sends nothing.
        if (slot > SLOT_MAX) return deleteCharacter(devHandle, devCtx, slot, 1);
    }
    // One delete command per record, in list order. A command that fails stops the loop, and the
    // slots before it stay deleted.
    for (size_t i = 0; i < count; ++i) {
        size_t slot = 0;
        COSRet r = recordSlot(records[i], &slot);
        if (r == COSRet::OK) r = deleteCharacter(devHandle, devCtx, slot, 1);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

// ---- Comparison ----

COSRet FPAPI_MOCModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                         const _COSAPI_FPRecord* b) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (a == nullptr || b == nullptr) return COSRet::ARGUMENTBAD;
    if (a->type != COSAPI_FPDATA_INDEX || b->type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    // Records naming the same slot are equal without asking the module. Otherwise CMD_COMPARE's
    // status decides, OK meaning the templates match.
    if (a->index == b->index) return COSRet::OK;
    // One byte per slot: a higher slot would compare another template.
    if (a->index > SHORT_SLOT_MAX || b->index > SHORT_SLOT_MAX) return COSRet::ARGUMENTBAD;
    const uint8_t payload[2] = {static_cast<uint8_t>(a->index), static_cast<uint8_t>(b->index)};
    return command(devHandle, devCtx, CMD_COMPARE, payload, sizeof(payload), 0, nullptr);
}
