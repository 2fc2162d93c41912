/*
 * Pairs the USB tool with a route table: plain sendCommand travels as a byte stream, kinds 1 and 2
 * as module packet or byte stream, and device information is refused.
 */
#include "DevAPI_USBDownloadTool.h"

namespace {

constexpr DevAPI_ToolRoutes kRoutes = {
    DevAPI_ToolSet::BinStream,
    {{COSAPI_CMDSET_SMODULE, DevAPI_ToolSet::SModuleBin},
     {COSAPI_CMDSET_BINSTREAM, DevAPI_ToolSet::BinStream},
     {0, DevAPI_ToolSet::None}},
};

}  // namespace

DevAPI_USBDownloadTool::DevAPI_USBDownloadTool(BaseAPIEx_WBFKey* transport) : DevAPI_USBTool(transport, kRoutes) {}

DevAPI_USBDownloadTool::~DevAPI_USBDownloadTool() = default;

COSRet DevAPI_USBDownloadTool::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}
