/*
 * Implements the operations shared by the sector disks as thin wrappers. Each variadic slot reads
 * its arguments and forwards to the typed overload, which runs diskio::guard on the transport and
 * parser and then calls the matching diskops routine. External authentication chains three steps:
 * the challenge, the authentication data made from the key index, and the authentication block
 * sent under m_controlCrypt. The template is compiled here for the two transports only.
 */
#include "DevAPI_SectorDiskOps.h"

#include "DiskDeviceOps.h"

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::checkInfoRequest(uint32_t mask, const _COSAPI_DevInfo* info) {
    return diskops::checkInfoRequest(*this, m_baseAPI, m_recvParser, mask, info);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::clearCOS(void* dev, void* ctx, ...) {
    // The variadic arguments are not read; clearing always means switching to the loader.
    return diskToLoader(dev, ctx);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::diskToLoader(void* dev, void* ctx) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    // The loader switch travels under the control key that the subclass passed in.
    return diskops::diskToLoader(m_baseAPI, dev, ctx, m_controlCrypt);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::getChallenge(void* dev, void* ctx, uint8_t* out, size_t* len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::getChallenge(m_baseAPI, dev, ctx, out, len);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::externalAuth(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    // The key index arrives promoted to int by the variadic call and is cut to its low byte, so
    // 257 becomes 1.
    const uint8_t keyIndex = static_cast<uint8_t>(va_arg(ap, int));
    va_end(ap);
    return externalAuth(dev, ctx, keyIndex);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::externalAuth(void* dev, void* ctx, uint8_t keyIndex) {
    // The authentication data is computed over the full CHALLENGE_SIZE buffer.
    uint8_t challenge[diskops::CHALLENGE_SIZE];
    size_t n = sizeof challenge;
    // Through the slot: a subclass's challenge applies.
    COSRet r = getChallenge(dev, ctx, challenge, &n);
    if (r != COSRet::OK) return r;
    uint8_t data[diskops::AUTH_DATA_SIZE];
    size_t dataLen = sizeof data;
    // generateAuthData is static, so the authentication data comes from the shared routine; only
    // the challenge goes through the overridable slot.
    r = generateAuthData(keyIndex, challenge, sizeof challenge, data, &dataLen);
    if (r != COSRet::OK) return r;
    // The guard runs here, after the challenge and data are made; each earlier failing step
    // returns its result and nothing further is sent.
    return innerExternalAuth(dev, ctx, keyIndex, data, dataLen);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::generateAuthData(size_t keyIndex, const uint8_t* challenge,
                                                         size_t challengeLen, uint8_t* out, size_t* outLen) {
    return diskops::generateAuthData(keyIndex, challenge, challengeLen, out, outLen);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::innerExternalAuth(void* dev, void* ctx, size_t keyIndex, const uint8_t* data,
                                                          size_t len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::innerExternalAuth(m_baseAPI, dev, ctx, m_controlCrypt, keyIndex, data, len);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::writeISO(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    // Arguments are read in the order offset, data, length, and each must be passed as exactly the
    // type read here.
    const size_t offset = va_arg(ap, size_t);
    const uint8_t* data = va_arg(ap, const uint8_t*);
    const size_t len = va_arg(ap, size_t);
    va_end(ap);
    return writeISO(dev, ctx, offset, data, len);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::writeISO(void* dev, void* ctx, size_t offset, const uint8_t* data,
                                                 size_t len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::writeISO(m_baseAPI, dev, ctx, offset, data, len);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::readISO(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    const size_t offset = va_arg(ap, size_t);
    uint8_t* out = va_arg(ap, uint8_t*);
    size_t* len = va_arg(ap, size_t*);
    va_end(ap);
    return readISO(dev, ctx, offset, out, len);
}

template <typename Transport>
COSRet DevAPI_SectorDiskOps<Transport>::readISO(void* dev, void* ctx, size_t offset, uint8_t* out, size_t* len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::readISO(m_baseAPI, dev, ctx, offset, out, len);
}

// Explicit instantiations for the two transports; the header declares them extern, so other users
// link against these.
template class DevAPI_SectorDiskOps<BaseAPIEx_VudiVT>;
template class DevAPI_SectorDiskOps<BaseAPIEx_SafeDisk>;
