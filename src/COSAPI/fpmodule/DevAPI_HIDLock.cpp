/*
 * Implements the shared base of the HID lock module and its loader. The constructor builds the
 * reply parser and the lock-module link over the borrowed transport. exchangeAPDU turns a
 * completed exchange into its status word's result, and passThrough checks pointers before handing
 * the kind to the shared pass-through.
 */
#include "DevAPI_HIDLock.h"

#include <new>

#include "DevAPI_FPModule.h"
#include "FPModuleHIDLink.h"

DevAPI_HIDLock::DevAPI_HIDLock(BaseAPIEx_HIDKey* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_SKF), m_link(FPModuleHIDLockLink_Make(transport)) {}

DevAPI_HIDLock::~DevAPI_HIDLock() = default;

COSRet DevAPI_HIDLock::exchangeAPDU(void* devHandle, const void* devCtx, const CmdSet_APDU& out, CmdSet_APDU& in) {
    const COSRet r = m_link->exchange(devHandle, devCtx, FPModuleCipher::Clear, out, in);
    if (r != COSRet::OK) return r;
    // A failed exchange returns before the status word is read, so in.sw is mapped only after a
    // completed exchange.
    return RecvParser_SKF::receiveData2COSRet(in.sw);
}

COSRet DevAPI_HIDLock::passThrough(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE kind,
                                   const DevAPIArgs_PassThrough& args, bool withLockFrames) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (args.command == nullptr || args.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    return DevAPI_PassThroughByKind(*m_link, devHandle, devCtx, kind, args, withLockFrames);
}
