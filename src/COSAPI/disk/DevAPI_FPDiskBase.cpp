/*
 * Connects a fingerprint disk. The pause after the host connection is fixed at CONNECT_PAUSE_MS,
 * and shuffle reuses the shared format command. initdevice must set up the transport's
 * communication lock before the first disk command can be sent.
 */
#include "DevAPI_FPDiskBase.h"

DevAPI_FPDiskBase::DevAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt)
    : DevAPI_FPDiskCommon(baseAPI, useCrypt, CONNECT_PAUSE_MS) {}

DevAPI_FPDiskBase::~DevAPI_FPDiskBase() = default;

COSRet DevAPI_FPDiskBase::initdevice(void* dev, void* ctx, const uint8_t* devName, size_t length) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    // The lock has to exist before connectAndPause sends the host-connect command; any failure
    // here stops the connection.
    const COSRet r = m_baseAPI->initCommunicateMutex(devName, length);
    if (r != COSRet::OK) return r;
    return connectAndPause(dev, ctx);
}

COSRet DevAPI_FPDiskBase::shuffle(void* dev, void* ctx) { return formatCommand(dev, ctx); }
