/*
 * A pass-through device on a WBF key transport whose only route is a bare byte stream, both by
 * default and for kind COSAPI_CMDSET_BINSTREAM. The two empty route slots carry kind 0 and no tool
 * set.
 */
#include "DevAPI_NextNB.h"

#include "BaseAPIEx_WBFKey.h"

namespace {

constexpr DevAPI_ToolRoutes kRoutes = {
    DevAPI_ToolSet::PureBinStream,
    {{COSAPI_CMDSET_BINSTREAM, DevAPI_ToolSet::PureBinStream}, {0, DevAPI_ToolSet::None}, {0, DevAPI_ToolSet::None}},
};

}  // namespace

DevAPI_NextNB::DevAPI_NextNB(BaseAPIEx_WBFKey* transport) : DevAPI_USBTool(transport, kRoutes) {}

DevAPI_NextNB::~DevAPI_NextNB() = default;

COSRet DevAPI_NextNB::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }

// The handle and context are not needed to make the lock.
COSRet DevAPI_NextNB::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    (void)devHandle;
    (void)devCtx;
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    return m_transport->initCommunicateMutex(devName, length);
}
