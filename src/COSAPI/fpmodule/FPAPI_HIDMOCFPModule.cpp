/*
 * Wires the HID link and HID_POLICY into the match-on-chip base. BIOS list and record comparison
 * fall back to the generic FPAPI versions.
 */
#include "FPAPI_HIDMOCFPModule.h"

#include "FPModuleHIDLink.h"

FPAPI_HIDMOCFPModule::FPAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport)
    : FPAPI_MOCModule(FPModuleHIDLink_Make(transport), HID_POLICY), m_transport(transport) {}

FPAPI_HIDMOCFPModule::~FPAPI_HIDMOCFPModule() = default;

COSRet FPAPI_HIDMOCFPModule::getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records,
                                           size_t* count) {
    return FPAPI::getFPListBios(devHandle, devCtx, records, count);
}

COSRet FPAPI_HIDMOCFPModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                              const _COSAPI_FPRecord* b) {
    return FPAPI::isFPRecordsEqual(devHandle, devCtx, a, b);
}

COSRet FPAPI_HIDMOCFPModule::readIndexTable(void* devHandle, void* devCtx, _COSAPI_FPRecord* records,
                                            size_t* count) {
    // Forwards to the base's form with 0 as its third argument. The using-declaration in the
    // header keeps the base's overloads callable.
    return FPAPI_MOCModule::readIndexTable(devHandle, devCtx, 0, records, count);
}
