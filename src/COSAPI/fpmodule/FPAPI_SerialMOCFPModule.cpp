#include "FPAPI_SerialMOCFPModule.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <vector>

#include "COSFeature_FPModule.h"
#include "CmdSet_SModule.h"
#include "CommTime.h"
#include "FPModuleSerialLink.h"
#include "RecvParser_SModule.h"

namespace {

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
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

FPAPI_SerialMOCFPModule::FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_SerialMOCFPModule(transport, SERIAL_POLICY) {}

FPAPI_SerialMOCFPModule::FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport,
                                                 const FPMOCCommandPolicy& policy)
    : FPAPI_MOCModule(FPModuleSerialLink_Make(transport), policy), m_transport(transport) {}

FPAPI_SerialMOCFPModule::~FPAPI_SerialMOCFPModule() = default;

bool FPAPI_SerialMOCFPModule::moduleReports() const {
    if (!link().present()) return false;
    const COSFeature_FPModule* features = link().features();
    return features != nullptr && features->stateReportFlag;
}

COSRet FPAPI_SerialMOCFPModule::readReport(void* devHandle, void* devCtx, CmdSet_SModule& report) {
    _cosDeviceContext bounded{};
    const _cosDeviceContext* ctx = boundedContext(devCtx, REPORT_TIMEOUT_MS, &bounded);
    const COSRet r = link().read(devHandle, ctx, FPModuleCipher::Session, report);
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(report.status);
}

COSRet FPAPI_SerialMOCFPModule::getEnrollFPState(void* devHandle, void* devCtx,
                                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_FPRecord* record) {
    if (!moduleReports()) return FPAPI_MOCModule::getEnrollFPState(devHandle, devCtx, param, record);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    CmdSet_SModule report;
    r = readReport(devHandle, devCtx, report);
    if (r != COSRet::OK) return r;
    return enrollmentCompleted(devHandle, devCtx, record);
}

COSRet FPAPI_SerialMOCFPModule::getVerifyFPState(void* devHandle, void* devCtx,
                                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_VerifyFPResult* result,
                                                 size_t* count) {
    if (!moduleReports()) return FPAPI_MOCModule::getVerifyFPState(devHandle, devCtx, param, result, count);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule report;
    r = report.resetInData();
    // A report of "no match" or "still matching" is not a match: its status
    // is mapped as a polled one's would be.
    if (r == COSRet::OK) r = readReport(devHandle, devCtx, report);
    if (r != COSRet::OK) return r;
    return takeMatch(devHandle, devCtx, report, result, count);
}

COSRet FPAPI_SerialMOCFPModule::abortFP(void* devHandle, void* devCtx) {
    m_abortRequested = true;
    return FPAPI_MOCModule::abortFP(devHandle, devCtx);
}

COSRet FPAPI_SerialMOCFPModule::getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records,
                                              size_t* count) {
    return FPAPI::getFPListBios(devHandle, devCtx, records, count);
}

COSRet FPAPI_SerialMOCFPModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                                 const _COSAPI_FPRecord* b) {
    return FPAPI::isFPRecordsEqual(devHandle, devCtx, a, b);
}

COSRet FPAPI_SerialMOCFPModule::getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out,
                                               size_t* outLength) {
    if (type != IMAGE_TYPE_CHUNKED) return FPAPI_MOCModule::getSensorImage(devHandle, devCtx, type, out, outLength);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;

    m_abortRequested = false;
    ImageBuffer image;
    r = readChunkedImage(devHandle, devCtx, image.bytes);
    if (r == COSRet::OK) r = handOutImage(image.bytes.data(), image.bytes.size(), out, outLength);
    // The module keeps capturing until it is told to stop, whatever came of
    // the image.
    abortFP(devHandle, devCtx);
    return r;
}

COSRet FPAPI_SerialMOCFPModule::readChunkedImage(void* devHandle, void* devCtx, std::vector<uint8_t>& image) {
    COSRet r = command(devHandle, devCtx, CMD_IMAGE_START, nullptr, 0, 0, nullptr);
    if (r != COSRet::OK) return r;

    // The module answers "not ready" until the image is taken; a module that
    // never has it ready, or a caller's abort, ends the wait.
    static const uint8_t kAskReady[2] = {0x00, 0x00};
    const uint64_t deadline = CommUtil_GetTickCount() + m_imageReadyLimitMs;
    CmdSet_SModule reply;
    for (;;) {
        r = command(devHandle, devCtx, CMD_IMAGE_CHUNK, kAskReady, sizeof(kAskReady), 0, &reply);
        // An abort sent meanwhile from another thread shares the line: the
        // reply just read may be the abort's.
        if (m_abortRequested) return COSRet::DEV_OP_CANCEL;
        if (!imageNotReady(r)) break;
        if (CommUtil_GetTickCount() >= deadline) return COSRet::DEV_TIMEOUT;
    }
    if (r != COSRet::OK) return r;
    if (reply.inLen < 1) return COSRet::RECEIVE_DATA_INVALID;
    const size_t chunks = reply.inData[0];

    // Room for the whole image at once, for the chunks the module announced.
    try {
        image.reserve(chunks * IMAGE_CHUNK_MAX);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    for (size_t i = 0; i < chunks; ++i) {
        const uint8_t askChunk[2] = {0x01, static_cast<uint8_t>(i)};
        r = command(devHandle, devCtx, CMD_IMAGE_CHUNK, askChunk, sizeof(askChunk), 0, &reply);
        if (r != COSRet::OK) return r;
        // A chunk longer than a chunk can be would run past the image.
        if (reply.inLen > IMAGE_CHUNK_MAX) return COSRet::RECEIVE_DATA_INVALID;
        image.insert(image.end(), reply.inData.get(), reply.inData.get() + reply.inLen);
    }
    return COSRet::OK;
}
