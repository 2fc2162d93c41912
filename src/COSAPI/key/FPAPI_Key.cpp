/*
 * Fingerprint operations of the u2f key, built on the shared key store. Each command goes through
 * the store's command helper, and the enrol, verify and delete commands carry the key's fixed
 * 13-byte text. Enrolment and verification are started here, and their completion is read back
 * through the store's state command. Fingerprints are listed as one-byte indexes. getSensorImage
 * prepares one context and runs captureImage on it: start, poll until the image is taken or the
 * deadline passes, then read the blocks. It always follows with abortFP on that same context.
 */
#include "FPAPI_Key.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "BaseAPIEx.h"
#include "COSAPIRecord.h"

namespace {

// The texts the key expects with its commands.
constexpr char ENROLL_TEXT[] = "u2f enroll fp";
// Each text is 13 characters long; the terminating null is not sent.
constexpr char VERIFY_TEXT[] = "u2f verify fp";
constexpr char DELETE_TEXT[] = "u2f delete fp";
constexpr size_t TEXT_LEN = 13;

// The texts go out as raw bytes of the command's data field.
const uint8_t* text(const char* t) { return reinterpret_cast<const uint8_t*>(t); }

// The state codes with which the key is still waiting for the finger.
bool stillCapturing(COSRet r) {
    // These four codes keep the image poll going; any other code that is not OK ends the poll with
    // that code.
    return r == COSRet::DEV_WAITING || r == COSRet::DEV_FP_NO_FINGER || r == COSRet::DEV_FP_NOT_FULL_FINGER ||
           r == COSRet::DEV_FP_WAIT_FINGEROFF;
}

}  // namespace

FPAPI_Key::FPAPI_Key(BaseAPIEx_HIDKey* transport) : FPAPI_KeyStore(transport) {}
FPAPI_Key::~FPAPI_Key() = default;

COSRet FPAPI_Key::startEnrolment(void* devHandle, void* devCtx) {
    CmdSet_UKeyEx in;
    // There is no guard here because enrollFP has already passed it before the list read that
    // comes before this call.
    return command(devHandle, devCtx, 0x71, 0x00, 0x00, text(ENROLL_TEXT), TEXT_LEN, NO_LE, in);
}

COSRet FPAPI_Key::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) {
    (void)message;  // the key identifies against every fingerprint
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, 0x72, 0x00, 0x00, text(VERIFY_TEXT), TEXT_LEN, NO_LE, in);
}

COSRet FPAPI_Key::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                   _COSAPI_VerifyFPResult* results, size_t* count) {
    (void)param;
    (void)results;
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    // Le 1 asks for a one-byte state. Only a finished match (OK) sets *count to 0; any other state
    // returns with *count untouched.
    if ((r = state(devHandle, devCtx, 1)) != COSRet::OK) return r;
    *count = 0;
    return COSRet::OK;
}

COSRet FPAPI_Key::abortFP(void* devHandle, void* devCtx) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    // Abort sends neither data nor Le, and its status comes back unchanged.
    return command(devHandle, devCtx, 0x10, 0x00, 0x00, nullptr, 0, NO_LE, in);
}

COSRet FPAPI_Key::getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    // Le 0 takes the whole reply, in which each byte is one fingerprint's index, so inLen is the
    // count: a 3-byte reply gives 3 records.
    if ((r = command(devHandle, devCtx, 0x76, 0x80, 0x00, nullptr, 0, 0, in)) != COSRet::OK) return r;
    const size_t n = in.inLen;
    if (records == nullptr) {
        *count = n;
        return COSRet::OK;
    }
    // When the array is too small, *count is raised to the needed number and no record is changed.
    if (*count < n) {
        *count = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < n; ++i) {
        // Each record is freed before it is set to its index, so a record that held data is
        // released first.
        COSAPI_FreeFPRecord(&records[i]);
        COSAPI_InitFPRecord_Index(&records[i], in.inData[i]);
    }
    *count = n;
    return COSRet::OK;
}

COSRet FPAPI_Key::deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    // With null records, one delete without an index (P1 0) removes every fingerprint and count is
    // ignored.
    if (records == nullptr) {
        return command(devHandle, devCtx, 0x73, 0x00, 0x00, text(DELETE_TEXT), TEXT_LEN, NO_LE, in);
    }
    // Every record is checked first, so one bad record deletes nothing.
    for (size_t i = 0; i < count; ++i) {
        if (records[i].type != COSAPI_FPDATA_INDEX || records[i].index > INDEX_MAX) return COSRet::ARGUMENTBAD;
    }
    for (size_t i = 0; i < count; ++i) {
        // P1 is index + 1: index 0 goes as 1 and index 254 as 255. INDEX_MAX keeps this sum within
        // one byte.
        const auto p1 = static_cast<uint8_t>(records[i].index + 1);
        r = command(devHandle, devCtx, 0x73, p1, 0x00, text(DELETE_TEXT), TEXT_LEN, NO_LE, in);
        if (r != COSRet::OK) return r;  // the ones before stay deleted
    }
    return COSRet::OK;
}

COSRet FPAPI_Key::getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) {
    // One context for every exchange of the capture, the closing abort too.
    _cosDeviceContext ctx{};
    // If init_cosctx fails, no capture runs, but the abort below still goes out with ctx.
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r == COSRet::OK) r = captureImage(devHandle, &ctx, type, out, outLength);
    abortFP(devHandle, &ctx);  // the key's own result is of no use here
    return r;
}

COSRet FPAPI_Key::captureImage(void* devHandle, const void* ctx, uint8_t type, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    if (type != IMAGE_TYPE) return COSRet::NOT_SUPPORTED;
    // The crypt parameters are read once, so every exchange of the capture uses the same ones.
    const CmdCryptParam* crypt = m_baseAPI->activeCryptParam;
    {
        CmdSet_UKeyEx in;
        // Only the status of the capture start matters; its reply is dropped at the end of this
        // scope.
        if ((r = command(devHandle, ctx, 0x77, 0x00, 0x00, nullptr, 0, NO_LE, in, crypt)) != COSRet::OK) return r;
    }
    // Poll until the key has the image, for a bounded time: a key that
    // never reports a final state must not hold the caller for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(imageDeadlineMs);
    // blocks is the number of image blocks, which the key gives in the second byte of its final
    // state.
    size_t blocks = 0;
    for (;;) {
        CmdSet_UKeyEx in;
        if ((r = command(devHandle, ctx, 0x78, 0x00, 0x00, nullptr, 0, NO_LE, in, crypt)) != COSRet::OK) return r;
        // An empty reply has no state byte to map.
        if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
        r = m_recvParser->fpState2COSRet(in.inData[0]);
        if (r == COSRet::OK) {
            // A taken image must also give its block count in byte 1.
            if (in.inLen < 2) return COSRet::IN_DATA_INVALID;
            blocks = in.inData[1];
            break;
        }
        if (!stillCapturing(r)) return r;
        // The deadline is checked after each poll, so one poll may still happen past the deadline.
        // For example, with a 30000 ms deadline and a 50 ms pause, a poll can start just after
        // 30000 ms and only then return DEV_TIMEOUT.
        if (std::chrono::steady_clock::now() >= deadline) return COSRet::DEV_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(imagePollPauseMs));
    }
    std::vector<uint8_t> image;
    try {
        // The reservation covers the largest image the block count allows: the count comes from
        // one byte, so at most 255 × 3400 = 867000 bytes. A failed allocation maps to HOST_MEMORY.
        image.reserve(blocks * IMAGE_BLOCK_MAX);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    for (size_t i = 0; i < blocks; ++i) {
        CmdSet_UKeyEx in;
        // P2 is the block number, and blocks is at most 255, so the cast does not wrap.
        r = command(devHandle, ctx, 0x78, 0x01, static_cast<uint8_t>(i), nullptr, 0, NO_LE, in, crypt);
        if (r != COSRet::OK) return r;
        // A block larger than IMAGE_BLOCK_MAX is refused, so the image never outgrows its
        // reservation.
        if (in.inLen > IMAGE_BLOCK_MAX) return COSRet::IN_DATA_INVALID;
        image.insert(image.end(), in.inData.get(), in.inData.get() + in.inLen);
    }
    return COSOutput_HandOut(image.data(), image.size(), out, outLength);
}
