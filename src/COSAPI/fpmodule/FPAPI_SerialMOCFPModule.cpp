/*
 * Serial match-on-chip operations: when the module's features announce state reports, the
 * enrolment and verification status calls read one report the module sends instead of polling, and
 * otherwise fall back to the base class's polling. A report is read under the caller's context
 * bounded by REPORT_TIMEOUT_MS, and its status becomes a COSRet, so a failing report ends the call
 * before any completion or match is taken.
 */
#include "FPAPI_SerialMOCFPModule.h"

#include "COSFeature_FPModule.h"
#include "CmdSet_SModule.h"
#include "FPModuleSerialLink.h"
#include "RecvParser_SModule.h"

// Uses SERIAL_POLICY; the two-argument form lets a derived class pass its own policy.
FPAPI_SerialMOCFPModule::FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport)
    : FPAPI_SerialMOCFPModule(transport, SERIAL_POLICY) {}

FPAPI_SerialMOCFPModule::FPAPI_SerialMOCFPModule(BaseAPIEx_SerialFPModule* transport,
                                                 const FPMOCCommandPolicy& policy)
    : FPAPI_MOCModule(FPModuleSerialLink_Make(transport), policy), m_transport(transport) {}

FPAPI_SerialMOCFPModule::~FPAPI_SerialMOCFPModule() = default;

// Checked on each status call, so a link that is absent or has no feature record takes the polling
// path.
bool FPAPI_SerialMOCFPModule::moduleReports() const {
    if (!link().present()) return false;
    const COSFeature_FPModule* features = link().features();
    return features != nullptr && features->stateReportFlag;
}

COSRet FPAPI_SerialMOCFPModule::readReport(void* devHandle, void* devCtx, CmdSet_SModule& report) {
    _cosDeviceContext bounded{};
    const _cosDeviceContext* ctx = boundedContext(devCtx, REPORT_TIMEOUT_MS, &bounded);
    const COSRet r = link().read(devHandle, ctx, FPModuleCipher::Session, report);
    // A read failure is returned as is; only a received report's status goes through the parser's
    // mapping.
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
    // Only a report with a good status reaches the completion check, which fills record.
    return enrollmentCompleted(devHandle, devCtx, record);
}

COSRet FPAPI_SerialMOCFPModule::getVerifyFPState(void* devHandle, void* devCtx,
                                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_VerifyFPResult* result,
                                                 size_t* count) {
    if (!moduleReports()) return FPAPI_MOCModule::getVerifyFPState(devHandle, devCtx, param, result, count);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    // A null count is refused before any report is read, so no report is consumed for nothing.
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule report;
    r = report.resetInData();
    // A report of "no match" or "still matching" is not a match: its status
    // is mapped as a polled one's would be.
    if (r == COSRet::OK) r = readReport(devHandle, devCtx, report);
    if (r != COSRet::OK) return r;
    return takeMatch(devHandle, devCtx, report, result, count);
}

COSRet FPAPI_SerialMOCFPModule::getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records,
                                              size_t* count) {
    // Qualified call: FPAPI's version runs, skipping any override between FPAPI and this class.
    return FPAPI::getFPListBios(devHandle, devCtx, records, count);
}

COSRet FPAPI_SerialMOCFPModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                                 const _COSAPI_FPRecord* b) {
    // Same as the list: FPAPI's comparison is called directly.
    return FPAPI::isFPRecordsEqual(devHandle, devCtx, a, b);
}
