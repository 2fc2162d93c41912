/*
 * Gives the TF card's pass-through device object its own reply parser, allocated without throwing.
 * Information queries need both transport and parser before the shared mask check runs.
 */
#include "DevAPI_CCoreTF.h"

#include <new>

#include "CCoreDevInfo.h"

DevAPI_CCoreTF::DevAPI_CCoreTF(BaseAPIEx_CCore* transport)
    : DevAPI_PassThrough(transport), m_parser(new (std::nothrow) RecvParser_SKF) {}

DevAPI_CCoreTF::~DevAPI_CCoreTF() = default;

COSRet DevAPI_CCoreTF::getDeviceInfo(void*, void*, uint32_t mask, _COSAPI_DevInfo* info) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    return CCore_CheckDevInfoMask(*this, mask, info);
}
