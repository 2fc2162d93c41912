/*
 * Builds the USB download tool's core: a device object on a WBF key transport that never pauses.
 */
#include "USBDownloadToolCore.h"

#include "DevAPI_USBDownloadTool.h"

USBDownloadToolCore::USBDownloadToolCore(_COSAPI_COSTYPE cosType) : WBFKeyCore(cosType) {}

USBDownloadToolCore::~USBDownloadToolCore() = default;

COSRet USBDownloadToolCore::getDevAPI(DevAPI** out) { return make<DevAPI_USBDownloadTool>(out); }
