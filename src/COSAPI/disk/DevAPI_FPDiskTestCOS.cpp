/*
 * Gives the test firmware a minimal device class: it reports no information bits, and its
 * initialisation only sets up the communication mutex. Its clear restarts the disk through a
 * simple-disk transport that it owns itself rather than through the transport passed in.
 */
#include "DevAPI_FPDiskTestCOS.h"

#include "CmdSet_ZIR.h"

DevAPI_FPDiskTestCOS::DevAPI_FPDiskTestCOS(BaseAPIEx_VudiVT* baseAPI)
    : m_baseAPI(baseAPI), m_simpleDiskAPI(new BaseAPIEx_SimpleDisk) {}

DevAPI_FPDiskTestCOS::~DevAPI_FPDiskTestCOS() = default;

COSRet DevAPI_FPDiskTestCOS::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_FPDiskTestCOS::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_FPDiskTestCOS::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    return m_baseAPI->initCommunicateMutex(devName, length);
}

COSRet DevAPI_FPDiskTestCOS::clearCOS(void* dev, void* ctx, ...) { return reboot(dev, ctx); }

COSRet DevAPI_FPDiskTestCOS::reboot(void* dev, void* ctx) {
    if (!m_simpleDiskAPI) return COSRet::BASEAPI_INVALID;
    // Parameters of the start command; no data follows and no reply is expected, so replyLen is
    // zero.
    static const uint8_t kParams[] = {0x00, 0x00, 0x01, 0x00};
    CmdSet_ZIR set;
    const COSRet r = set.compose(0xC1, kParams, sizeof kParams, nullptr, 0);
    if (r != COSRet::OK) return r;
    ProtocalParam_SimpleDisk p;
    p.replyLen = 0;
    return m_simpleDiskAPI->sendOutput(dev, ctx, nullptr, nullptr, &p, &set);
}
