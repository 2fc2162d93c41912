#pragma once
// Fingerprint operations of the smart keys that carry a sensor: the key
// enrols and matches by itself and keeps each fingerprint under a one-byte
// index with a 32-byte user identifier. One implementation serves the five
// channels; each class states its channel and the few rules in which it
// differs (SKFKeyFingerRules).
//
// The enrolment command does not say which index the key gave the new
// finger: the list read when the enrolment starts is compared with the list
// read when the key reports completion.
#include <cstdint>
#include <memory>
#include <vector>

#include "FPAPI.h"
#include "RecvParser_SKF.h"
#include "SKFKeyChannel.h"

struct SKFKeyFingerRules {
    // Every command carries the secure-channel key of the transport.
    bool secure = false;
    // getFPList fetches the user identifier into an entry whose caller set
    // it to the data type; otherwise every entry becomes an index record.
    bool listHonoursType = false;
    // The state query goes twice when its exchange fails (a key behind a
    // UART bridge drops an answer now and then).
    bool repeatsStateQuery = false;
};

class FPAPI_SKFKeyBase : public FPAPI {
public:
    // Fingerprints a key holds at most, as far as the list difference goes.
    static constexpr size_t LIST_CAPACITY = 128;
    static constexpr size_t USER_ID_SIZE = 32;
    // The largest index that can be deleted alone: index + 1 travels in one
    // byte, and 0 there deletes every finger.
    static constexpr size_t MAX_DELETE_INDEX = 254;
    // The pause after a failed state query of the bridged key in
    // getVerifyFPState.
    static constexpr unsigned STATE_QUERY_PAUSE_MS = 100;

    ~FPAPI_SKFKeyBase() override;

    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    COSRet verifyFP(void* devHandle, void* devCtx, uint16_t value) override;
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* results, size_t* count) override;
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet calibrateFP(void* devHandle, void* devCtx) override;
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;

    // The 32-byte user identifier the key answers. The query names no index:
    // the key answers for the finger it has in mind.
    COSRet getUserID(void* devHandle, void* devCtx, uint64_t index, uint8_t* out);

    // The fingerprint command codes (INS, class 0x80).
    static constexpr uint8_t CLA = 0x80;
    static constexpr uint8_t INS_ENROLL = 0xF1;
    static constexpr uint8_t INS_VERIFY = 0xF2;
    static constexpr uint8_t INS_DELETE = 0xF3;
    static constexpr uint8_t INS_ABORT = 0xF4;
    static constexpr uint8_t INS_STATE = 0xF5;
    static constexpr uint8_t INS_LIST = 0xF6;
    static constexpr uint8_t INS_USER_ID = 0x7F;
    static constexpr uint8_t P1_STATE = 0x00;
    static constexpr uint8_t P1_RESULT = 0x01;
    static constexpr uint8_t P1_LIST = 0x80;

protected:
    FPAPI_SKFKeyBase(std::unique_ptr<SKFKeyChannel> channel, SKFKeyFingerRules rules);

    using Answer = std::vector<uint8_t>;
    using Crypt = SKFKeyChannel::Crypt;

    // No transport, then no parser: the common guards.
    COSRet guards() const;
    // One APDU with Le 0 (data null) or with data, exchanged and its status
    // word mapped; the answer data go to *answer when it is given.
    COSRet command(void* devHandle, const void* devCtx, Crypt crypt, uint8_t ins, uint8_t p1,
                   const uint8_t* data, size_t length, bool hasData, Answer* answer);
    // The same APDU written only, no answer read.
    COSRet writeCommand(void* devHandle, const void* devCtx, Crypt crypt, uint8_t ins);
    // The first answer byte of the state query, mapped through the state
    // table; an empty answer is RECEIVE_DATA_INVALID.
    static COSRet stateOf(const Answer& answer);
    COSRet stateQuery(void* devHandle, const void* devCtx, Crypt crypt, COSRet* state);

    // Starts an enrolment or verification on the key.
    COSRet sendEnroll(void* devHandle, const void* devCtx, Crypt crypt);
    COSRet sendIdentify(void* devHandle, const void* devCtx, Crypt crypt);
    COSRet sendVerifyOne(void* devHandle, const void* devCtx, Crypt crypt, uint16_t index);
    // The list before enrolment into m_fpListBefore.
    COSRet takeListBefore(void* devHandle, void* devCtx);
    // Completion of an enrolment: the list again, the difference, the record.
    COSRet finishEnrolment(void* devHandle, void* devCtx, _COSAPI_FPRecord* record);
    // A result record: the user identifier for a data-type record, else the
    // index.
    COSRet fillRecord(void* devHandle, void* devCtx, _COSAPI_FPRecord* record, size_t index);

    Crypt crypt() const { return m_rules.secure ? Crypt::Secure : Crypt::None; }

    std::unique_ptr<SKFKeyChannel> m_baseAPI;
    std::unique_ptr<RecvParser_SKF> m_recvParser;
    _COSAPI_FPRecord* m_fpListBefore = nullptr;
    size_t m_fpCountBefore = 0;
    _COSAPI_FPRecord* m_fpListAfter = nullptr;
    size_t m_fpCountAfter = 0;
    // m_fpListBefore holds a list read whole: a failed read leaves a count
    // that the array need not hold, and no enrolment to compare against.
    bool m_listBeforeValid = false;
    SKFKeyFingerRules m_rules;
};
