/*
 * Builds the serial match-on-host, image-only and BIOS modules' objects on the serial module
 * transport, each core also inheriting the self-test object. Every device object here is given the
 * COS type; the fingerprint class differs per core.
 */
#include "SerialMOHFPModuleCore.h"

#include "DevAPI_SerialMOH80FPModule.h"
#include "DevAPI_SerialMOHFPModule.h"
#include "FPAPI_SerialBIOSFPModule.h"
#include "FPAPI_SerialMOH80FPModule.h"
#include "FPAPI_SerialMOHFPModule.h"
#include "FPAPI_SerialMOSFPModule.h"

// Delegates with reserved 0.
SerialMOHFPModuleCore::SerialMOHFPModuleCore(_COSAPI_COSTYPE cosType) : SerialMOHFPModuleCore(cosType, 0) {}

SerialMOHFPModuleCore::SerialMOHFPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved)
    : SerialModuleCore(cosType), m_reserved(reserved) {}

SerialMOHFPModuleCore::~SerialMOHFPModuleCore() = default;

// Only this core passes m_reserved on, as the fingerprint object's extra constructor argument.
COSRet SerialMOHFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOHFPModule>(out, m_reserved); }

COSRet SerialMOHFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOHFPModule>(out, cosType()); }

SerialMOH80FPModuleCore::SerialMOH80FPModuleCore(_COSAPI_COSTYPE cosType) : SerialMOH80FPModuleCore(cosType, 0) {}

SerialMOH80FPModuleCore::SerialMOH80FPModuleCore(_COSAPI_COSTYPE cosType, uint8_t reserved)
    : SerialModuleCore(cosType), m_reserved(reserved) {}

SerialMOH80FPModuleCore::~SerialMOH80FPModuleCore() = default;

// m_reserved is not passed here, unlike in SerialMOHFPModuleCore.
COSRet SerialMOH80FPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOH80FPModule>(out); }

COSRet SerialMOH80FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOH80FPModule>(out, cosType()); }

SerialMOSFPModuleCore::SerialMOSFPModuleCore(_COSAPI_COSTYPE cosType) : SerialModuleCore(cosType) {}

SerialMOSFPModuleCore::~SerialMOSFPModuleCore() = default;

COSRet SerialMOSFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialMOSFPModule>(out); }

// The MOS and BIOS cores reuse the match-on-host device class with their own fingerprint classes.
COSRet SerialMOSFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOHFPModule>(out, cosType()); }

SerialBIOSFPModuleCore::SerialBIOSFPModuleCore(_COSAPI_COSTYPE cosType) : SerialModuleCore(cosType) {}

SerialBIOSFPModuleCore::~SerialBIOSFPModuleCore() = default;

COSRet SerialBIOSFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_SerialBIOSFPModule>(out); }

COSRet SerialBIOSFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_SerialMOHFPModule>(out, cosType()); }
