#pragma once
// The fingerprint operations that every match-on-chip module family shares:
// the module captures, enrols and matches by itself and keeps each template
// in a numbered slot; the host starts an operation with one command and then
// polls the module's state (0xF1) while the answer is DEV_WAITING.
//
// Each module command is composed and its reply read here, once, over the
// family's FPModuleLink. Records are index records (the slot number); the
// data-module families override the few operations that carry identity
// records instead.
//
// No lock and no thread: the caller runs one operation at a time per
// connection, and the transport serialises its own traffic.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FPAPI.h"
#include "FPModuleLink.h"

class CmdSet_SModule;
class RecvParser_SModule;

// The first 38 bytes of the module's system-parameter reply (0xA1), as they
// arrive.
struct _AutoModuleSysParam {
    uint8_t version[4];
    uint8_t capacity;   // templates the module holds
    uint8_t firstSlot;  // number of its first slot
    uint8_t serialNumber[32];
};
static_assert(sizeof(_AutoModuleSysParam) == 38, "the system parameters are 38 bytes");

// How a family sends its module commands: whether the transport repeats an
// exchange by itself, which commands go with a copy of the caller's context
// bounded to a time of their own (in ms; 0 passes the caller's context), and
// how much of the index table counts.
struct FPMOCCommandPolicy {
    bool repeating;
    uint64_t sysParamMs;    // 0xA1
    uint64_t indexTableMs;  // 0x1E, 0x1F
    uint64_t startMs;       // 0x31, 0x32, 0x33
    uint64_t deleteMs;      // 0x0C, 0x0D
    uint64_t statePollMs;   // 0xF1
    uint64_t abortMs;       // 0xF2
    uint64_t calibrateMs;   // 0x40
    uint64_t imageMs;       // 0x43 to 0x45
    // 0: every byte of the table reply counts; otherwise the reply must hold
    // at least this many bytes and only they count.
    size_t indexTableBytes;
    // Limits the link applies to the verification's state poll (0xF1) and to
    // the abort (0xF2) only when the caller's context sets no time-out of
    // its own (0: none).
    uint64_t verifyPollDefaultMs = 0;
    uint64_t abortDefaultMs = 0;
    // The start commands (0x31, 0x32, 0x33) go as one plain exchange even
    // where the family's transport repeats the others.
    bool plainStarts = false;
    // The module gives its raw image in chunks (image type 3).
    bool chunkedImage = false;
};

class FPAPI_MOCModule : public FPAPI {
public:
    // What getFPList and getFPListBios return when the records cannot hold
    // the module's table; the count then holds the number needed. Callers of
    // these modules test for this value rather than BUFFER_TOO_SMALL.
    static constexpr COSRet LIST_TOO_SMALL = cosFromRaw(0xFFFFFFFFu);

    // Commands that wait on the finger or the sensor go with a bounded copy
    // of the caller's context; all others go with the caller's context.
    static constexpr uint64_t STATE_POLL_TIMEOUT_MS = 2000;
    static constexpr uint64_t CALIBRATE_TIMEOUT_MS = 5000;
    static constexpr uint64_t IMAGE_TIMEOUT_MS = 60000;
    // The USB families: only the commands that wait on the finger or the
    // sensor are bounded.
    static constexpr FPMOCCommandPolicy USB_POLICY = {false, 0, 0, 0, 0, STATE_POLL_TIMEOUT_MS, 0,
                                                      CALIBRATE_TIMEOUT_MS, IMAGE_TIMEOUT_MS, 0};

    // The chunked image: the module is asked when the image is ready
    // (0x47 00 00) until it answers with the number of chunks, then for each
    // chunk (0x47 01 i) of at most IMAGE_CHUNK_MAX bytes.
    static constexpr uint8_t CMD_IMAGE_START = 0x46;
    static constexpr uint8_t CMD_IMAGE_CHUNK = 0x47;
    static constexpr size_t IMAGE_CHUNK_MAX = 3400;
    static constexpr uint8_t IMAGE_TYPE_CHUNKED = 3;

    // Module commands.
    static constexpr uint8_t CMD_DELETE = 0x0C;
    static constexpr uint8_t CMD_DELETE_ALL = 0x0D;
    static constexpr uint8_t CMD_INDEX_TABLE_BIOS = 0x1E;
    static constexpr uint8_t CMD_INDEX_TABLE = 0x1F;
    static constexpr uint8_t CMD_ENROLL = 0x31;
    static constexpr uint8_t CMD_VERIFY_RANGE = 0x32;
    static constexpr uint8_t CMD_VERIFY_LIST = 0x33;
    static constexpr uint8_t CMD_CALIBRATE = 0x40;
    static constexpr uint8_t CMD_IMAGE_0 = 0x43;  // 0x44 and 0x45 follow for image types 1 and 2
    static constexpr uint8_t CMD_SYS_PARAM = 0xA1;
    static constexpr uint8_t CMD_COMPARE = 0xA3;
    static constexpr uint8_t CMD_STATE = 0xF1;
    static constexpr uint8_t CMD_ABORT = 0xF2;

    ~FPAPI_MOCModule() override;

    // Starts an enrolment into the message's slot (an index record); the
    // module takes the presses itself.
    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    // One poll of the running enrolment: DEV_WAITING and the capture
    // statuses while it runs, 0 with the enrolled record at its end.
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    // Starts a verification against a slot range (mode 1) or a slot list
    // (mode 2, where the module supports it).
    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using FPAPI::verifyFP;
    // One poll of the running verification: 0 with the matched record and
    // score (count 1) once the module found one.
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* result, size_t* count) override;
    // Also ends a chunked image that waits for the module, from another
    // thread.
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet calibrateFP(void* devHandle, void* devCtx) override;
    // The enrolled slots in ascending order as index records.
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // The slots of the BIOS templates.
    COSRet getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    // Deletes the records' templates in order; NULL records delete them all.
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;
    // Image types 0 to 2, and type 3 in chunks where the family's policy
    // says so; whatever came of a chunked image, the capture is then
    // aborted. A NULL buffer asks for the size; a short one gives
    // BUFFER_TOO_SMALL and leaves the length as it was.
    COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;
    // Two index records: equal slots match without asking; otherwise the
    // module compares the two templates (0 for the same finger).
    COSRet isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                            const _COSAPI_FPRecord* b) override;

    COSRet readSysPara(void* devHandle, void* devCtx, _AutoModuleSysParam* param);
    // Deletes `n` templates from `slot` on.
    COSRet deleteCharacter(void* devHandle, void* devCtx, size_t slot, size_t n);
    COSRet deleteAllCharacters(void* devHandle, void* devCtx);
    // Reads the module's index table (tableFlag non-zero: the BIOS table)
    // into index records, ascending. NULL records only count; records too
    // few for the table give LIST_TOO_SMALL with the number needed.
    COSRet readIndexTable(void* devHandle, void* devCtx, uint8_t tableFlag, _COSAPI_FPRecord* records,
                          size_t* count);

    // The slot of the last enrolment the module accepted (0 until then).
    size_t runningSlot() const { return m_runningSlot; }

    // How long a chunked image waits, in all, for the module to have the
    // image ready; IMAGE_TIMEOUT_MS unless changed.
    void setImageReadyLimit(uint64_t ms) { m_imageReadyLimitMs = ms; }

protected:
    explicit FPAPI_MOCModule(std::unique_ptr<FPModuleLink> link, const FPMOCCommandPolicy& policy = USB_POLICY);

    const FPMOCCommandPolicy& policy() const { return m_policy; }

    FPModuleLink& link() const { return *m_link; }

    // BASEAPI_INVALID without a transport, RECVPARSER_INVALID without the
    // reply parser, else 0.
    COSRet checkMembers() const;

    // One module command and its mapped status. timeoutMs 0: the caller's
    // context as given; otherwise a copy of it bounded to that time.
    // defaultTimeoutMs (0: none) bounds the transfers only where the context
    // sets no time-out of its own. With a reply set, its buffer is prepared
    // and holds the reply data afterwards; without one only the status is
    // kept.
    COSRet command(void* devHandle, void* devCtx, uint8_t code, const uint8_t* payload, size_t length,
                   uint64_t timeoutMs, CmdSet_SModule* reply, uint64_t defaultTimeoutMs = 0);

    // The context of a command bounded to timeoutMs: a copy of the caller's
    // in *scratch, or the caller's own for 0.
    static const _cosDeviceContext* boundedContext(void* devCtx, uint64_t timeoutMs, _cosDeviceContext* scratch);
    // A state poll's report of a match (the matched slot and score,
    // big-endian, in its first 4 bytes) handed to matchFound.
    COSRet takeMatch(void* devHandle, void* devCtx, const CmdSet_SModule& reply, _COSAPI_VerifyFPResult* result,
                     size_t* count);
    // Hands out an image: a NULL buffer only gets the length; a short one
    // BUFFER_TOO_SMALL with the length left as it was.
    static COSRet handOutImage(const uint8_t* image, size_t length, uint8_t* out, size_t* outLength);

    // Steps 0x46 and 0x47 of the chunked image, into `image` (empty on
    // entry).
    COSRet readChunkedImage(void* devHandle, void* devCtx, std::vector<uint8_t>& image);
    // One 0x47 exchange of the chunked image and its mapped status; the
    // reply set holds the answer.
    virtual COSRet imageChunkCommand(void* devHandle, void* devCtx, const uint8_t payload[2], CmdSet_SModule* reply);

    // Whether the module may be asked to verify against a slot list (0x33):
    // here when the connection's feature set allows it.
    virtual bool listVerificationAllowed() const;

    // The slot a record names. Here only index records name one; anything
    // else is ARGUMENTBAD.
    virtual COSRet recordSlot(const _COSAPI_FPRecord& record, size_t* slot) const;

    // Called once a start (enrolment or verification) passed its own
    // checks, just before its command is sent; a failure refuses the start.
    // Here nothing to do.
    virtual COSRet beforeStartCommand(void* devHandle, void* devCtx);
    // Called before the enrolment command is sent, and after the module
    // accepted it (the running slot is already set). The data modules draw
    // and keep the slot's new identity here.
    virtual COSRet prepareEnrollment(size_t slot);
    virtual void enrollmentAccepted();
    // The module reported the enrolment complete: fills the record, if one
    // is given, as an index record of the running slot.
    virtual COSRet enrollmentCompleted(void* devHandle, void* devCtx, _COSAPI_FPRecord* record);
    // The module reported a match of `slot` with `score`: fills the result,
    // if one is given, with an index record, and sets the count to 1. A
    // result given with a count of 0 has no room: BUFFER_TOO_SMALL, count 1.
    virtual COSRet matchFound(void* devHandle, void* devCtx, _COSAPI_VerifyFPResult* result, size_t* count,
                              uint16_t slot, uint16_t score);

    static void putBe16(uint8_t* p, uint16_t value) {
        p[0] = static_cast<uint8_t>(value >> 8);
        p[1] = static_cast<uint8_t>(value);
    }
    static uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

    // Makes `record` an index record, releasing bytes a data record held.
    static COSRet setIndexRecord(_COSAPI_FPRecord* record, size_t slot);

    // Takes the reply parser away, for tests of the member checks.
    void dropReplyParser();

    // Set by an abort: a chunked image waiting for the module gives up.
    std::atomic<bool> m_abortRequested{false};

private:
    std::unique_ptr<FPModuleLink> m_link;
    std::unique_ptr<RecvParser_SModule> m_parser;
    FPMOCCommandPolicy m_policy;
    size_t m_runningSlot = 0;
    uint64_t m_imageReadyLimitMs = IMAGE_TIMEOUT_MS;
};
