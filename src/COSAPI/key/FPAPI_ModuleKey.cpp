/*
 * Implements the module key's fingerprint operations as single commands over the transport handed
 * to FPAPI_KeyStore. Each public method first runs guard(), then sends one command chosen by its
 * instruction byte through command(), and the answer lands in a CmdSet_UKeyEx. Start, verify,
 * abort and image enrolment share simple(), which sends no data and returns only the command's
 * result. Exports and imports share exportData and importData, and list and verification results
 * both go through handOutIdentifiers. The sensor image is read as a header answer giving a block
 * count, followed by one command per block.
 */
#include "FPAPI_ModuleKey.h"

#include <cstring>

FPAPI_ModuleKey::FPAPI_ModuleKey(BaseAPIEx_HIDKey* transport) : FPAPI_KeyStore(transport) {}
FPAPI_ModuleKey::~FPAPI_ModuleKey() = default;

// The answer buffer is a local that is dropped on return, so only the returned code reaches the
// caller.
COSRet FPAPI_ModuleKey::simple(void* devHandle, void* devCtx, uint8_t ins) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, ins, 0x00, 0x00, nullptr, 0, 0, in);
}

COSRet FPAPI_ModuleKey::startEnrolment(void* devHandle, void* devCtx) { return simple(devHandle, devCtx, 0x71); }
COSRet FPAPI_ModuleKey::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) {
    (void)message;  // the key identifies against every fingerprint
    return simple(devHandle, devCtx, 0x72);
}
COSRet FPAPI_ModuleKey::abortFP(void* devHandle, void* devCtx) { return simple(devHandle, devCtx, 0x74); }
COSRet FPAPI_ModuleKey::enrollImage(void* devHandle, void* devCtx) { return simple(devHandle, devCtx, 0x77); }

// state(…, 0) runs before the result query, so a failing state returns before the command with P1
// 0x01 is sent.
COSRet FPAPI_ModuleKey::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                         _COSAPI_VerifyFPResult* results, size_t* count) {
    (void)param;
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    if ((r = state(devHandle, devCtx, 0)) != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, 0x75, 0x01, 0x00, nullptr, 0, 0, in)) != COSRet::OK) return r;
    // The address of the first entry's record goes in with the size of a whole result as the
    // stride, so the helper that fills plain record arrays for getFPList can step over result
    // entries here; a null results array passes a null target.
    return handOutIdentifiers(in, results == nullptr ? nullptr : &results[0].record, sizeof(_COSAPI_VerifyFPResult),
                              count);
}

COSRet FPAPI_ModuleKey::getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, 0x76, 0x80, 0x00, nullptr, 0, 0, in)) != COSRet::OK) return r;
    return handOutIdentifiers(in, records, sizeof(_COSAPI_FPRecord), count);
}

COSRet FPAPI_ModuleKey::deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx in;
    // With no records, one command with P1 0 and no data is sent for every fingerprint, and count
    // is ignored.
    if (records == nullptr) return command(devHandle, devCtx, 0x73, 0x00, 0x00, nullptr, 0, 0, in);
    if (count != 1 || records[0].type != COSAPI_FPDATA_INDEX || records[0].index > INDEX_MAX) {
        return COSRet::ARGUMENTBAD;
    }
    const auto index = static_cast<uint8_t>(records[0].index);
    // P2 carries index + 1 and the data byte the index itself: index 3 goes as P2 0x04 with data
    // 0x03.
    return command(devHandle, devCtx, 0x73, 0x01, static_cast<uint8_t>(index + 1), &index, 1, NO_LE, in);
}

COSRet FPAPI_ModuleKey::exportData(void* devHandle, void* devCtx, uint8_t ins, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // A null length pointer is refused before any exchange, so a bad call costs no command.
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    if ((r = command(devHandle, devCtx, ins, 0x00, 0x00, nullptr, 0, 0, in)) != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, out, outLength);
}

COSRet FPAPI_ModuleKey::importData(void* devHandle, void* devCtx, uint8_t ins, const uint8_t* data,
                                   size_t length) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (data == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx in;
    return command(devHandle, devCtx, ins, 0x00, 0x00, data, length, NO_LE, in);
}

COSRet FPAPI_ModuleKey::getEnrollFPData(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) {
    return exportData(devHandle, devCtx, 0x7F, out, outLength);
}
COSRet FPAPI_ModuleKey::getEnrollFPModule(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) {
    return exportData(devHandle, devCtx, 0x7D, out, outLength);
}
COSRet FPAPI_ModuleKey::importFPData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    return importData(devHandle, devCtx, 0x7E, data, length);
}
COSRet FPAPI_ModuleKey::importFPModule(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    return importData(devHandle, devCtx, 0x7C, data, length);
}

COSRet FPAPI_ModuleKey::getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out,
                                       size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (type != IMAGE_TYPE) return COSRet::NOT_SUPPORTED;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_UKeyEx head;
    // The header answer's first byte is the number of blocks, so at most 255 blocks are read; an
    // empty header is refused.
    if ((r = command(devHandle, devCtx, 0x79, 0x00, 0x00, nullptr, 0, 0, head)) != COSRet::OK) return r;
    if (head.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    const size_t blocks = head.inData[0];
    // Every block is read even once the caller's buffer is known to be too
    // short, so that the length reported is the whole image's.
    size_t total = 0;
    bool fits = true;
    for (size_t i = 0; i < blocks; ++i) {
        CmdSet_UKeyEx in;
        // Block i is asked for with P1 1 and P2 i, starting at 0.
        r = command(devHandle, devCtx, 0x79, 0x01, static_cast<uint8_t>(i), nullptr, 0, 0, in);
        if (r != COSRet::OK) return r;
        // Once one block does not fit, fits stays false, so a later smaller block is never copied
        // at a wrong offset. Example: outLength 100 and two blocks of 60: the first is copied (60
        // ≤ 100), the second gives 120 > 100, fits becomes false, and 120 is reported with
        // BUFFER_TOO_SMALL.
        if (out != nullptr && fits && total + in.inLen <= *outLength) {
            if (in.inLen != 0) std::memcpy(out + total, in.inData.get(), in.inLen);
        } else {
            fits = false;
        }
        total += in.inLen;
    }
    *outLength = total;
    // A null out is a length query and returns OK with the total.
    return out != nullptr && !fits ? COSRet::BUFFER_TOO_SMALL : COSRet::OK;
}
