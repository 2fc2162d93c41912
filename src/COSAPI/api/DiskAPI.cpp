/*
 * Gives DiskAPI its out-of-line virtual destructor and NOT_SUPPORTED bodies for the three non-pure
 * operations, which ignore every argument.
 */
#include "DiskAPI.h"

DiskAPI::~DiskAPI() = default;

COSRet DiskAPI::getPartitionInfo(void*, void*, _COSAPI_LunInfo*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet DiskAPI::setPartitionInfo(void*, void*, const _COSAPI_LunInfo*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet DiskAPI::getLockStatus(void*, void*, size_t, uint8_t*) { return COSRet::NOT_SUPPORTED; }
