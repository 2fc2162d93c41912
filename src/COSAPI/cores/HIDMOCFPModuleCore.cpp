/*
 * Builds the API objects of the match-on-chip HID modules on the transport each core inherits. The
 * full cores share one fingerprint class and hand their COS type to the device object; the pure
 * cores build only the plain device object, without the COS type.
 */
#include "HIDMOCFPModuleCore.h"

#include "DevAPI_HIDMOCFPModule.h"
#include "DevAPI_HIDMOCFPModulePure.h"
#include "FPAPI_HIDMOCFPModule.h"
#include "QMXVAPI_HIDMOCFPModule.h"

HIDMOCFPModuleCore::~HIDMOCFPModuleCore() = default;

COSRet HIDMOCFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_HIDMOCFPModule>(out); }

COSRet HIDMOCFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDMOCFPModule>(out, cosType()); }

HIDFPModulePureCore::~HIDFPModulePureCore() = default;

// Same pure device class as HIDQMXVMOCFPModulePureCore, but this core sits on HIDKeyCore rather
// than HIDModuleCore.
COSRet HIDFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDMOCFPModulePure>(out); }

HIDQMXVMOCFPModuleCore::HIDQMXVMOCFPModuleCore(_COSAPI_COSTYPE cosType) : HIDModuleCore(cosType) {}

HIDQMXVMOCFPModuleCore::~HIDQMXVMOCFPModuleCore() = default;

COSRet HIDQMXVMOCFPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_HIDMOCFPModule>(out); }

COSRet HIDQMXVMOCFPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDMOCFPModule>(out, cosType()); }

// Only this core adds the template-store object; its fingerprint and device objects are the same
// classes HIDMOCFPModuleCore builds.
COSRet HIDQMXVMOCFPModuleCore::getQMXVAPI(QMXVAPI** out) { return make<QMXVAPI_HIDMOCFPModule>(out); }

HIDQMXVMOCFPModulePureCore::HIDQMXVMOCFPModulePureCore(_COSAPI_COSTYPE cosType) : HIDModuleCore(cosType) {}

HIDQMXVMOCFPModulePureCore::~HIDQMXVMOCFPModulePureCore() = default;

COSRet HIDQMXVMOCFPModulePureCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDMOCFPModulePure>(out); }
