#pragma once
// What the two keys that keep fingerprints on the key share: the transport
// and parser, vendor APDUs of class 0xFE, and enrolment by list difference
// (the key's list when an enrolment starts, compared with its list when the
// key reports completion, names the new fingerprint).
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDKey.h"
#include "CmdSet_UKeyEx.h"
#include "FPAPI.h"
#include "KeyLink.h"

class FPAPI_KeyStore : public FPAPI, public KeyLink<BaseAPIEx_HIDKey> {
public:
    // The most fingerprints a key may hold.
    static constexpr size_t LIST_CAPACITY = 128;
    // Fingerprint indexes go out as index + 1 in one byte; 255 would wrap to
    // the "every fingerprint" form of the delete command.
    static constexpr size_t INDEX_MAX = 254;

    ~FPAPI_KeyStore() override;

    // Reads the key's list (this object's getFPList), then starts the
    // enrolment. A failing list read starts nothing.
    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    // In progress: the state's code. Complete: the entry of the key's list
    // that was not there when the enrolment started, in newRecord (left as
    // it was when there is none); DEV_STATE_INVALID when the list of the
    // last enrollFP could not be read.
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* newRecord) override;
    COSRet calibrateFP(void* devHandle, void* devCtx) override;

    // One command of class 0xFE (or `cla`) in the extended form: data when
    // `data` is given, Le when `le` is not NO_LE. The reply's data is in
    // `in`; the status word is mapped.
    static constexpr size_t NO_LE = static_cast<size_t>(-1);
    COSRet command(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                   size_t length, size_t le, CmdSet_UKeyEx& in, const CmdCryptParam* crypt = nullptr,
                   uint8_t cla = 0xFE);

    _COSAPI_FPRecord* m_fpListBefore = nullptr;
    size_t m_fpCountBefore = 0;
    _COSAPI_FPRecord* m_fpListAfter = nullptr;
    size_t m_fpCountAfter = 0;
    // m_fpListBefore holds a list read whole (the empty one before any
    // enrolment); a failed read leaves nothing to compare a completion with.
    bool m_listBeforeValid = true;

protected:
    explicit FPAPI_KeyStore(BaseAPIEx_HIDKey* transport);

    // The key's enrolment command.
    virtual COSRet startEnrolment(void* devHandle, void* devCtx) = 0;
    // Sends the state command (Le 1 or Le 0) and maps its state byte; an
    // empty answer is RECEIVE_DATA_INVALID.
    COSRet state(void* devHandle, const void* devCtx, size_t le);

    // The key's identifiers (32 bytes each, a remainder ignored) into the
    // caller's records by the rule of the identifier lists: `first` is the
    // first record (null: only count), the next one `stride` bytes on.
    static COSRet handOutIdentifiers(const CmdSet_UKeyEx& in, _COSAPI_FPRecord* first, size_t stride,
                                     size_t* count);
};
