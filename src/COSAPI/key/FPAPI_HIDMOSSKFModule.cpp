/*
 * Aborts the HID MOS SKF module's current fingerprint work with one command that carries no data.
 * The command is exchanged over the shared key link under the transport's active crypt parameters.
 */
#include "FPAPI_HIDMOSSKFModule.h"

#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_HIDSKFKey.h"

FPAPI_HIDMOSSKFModule::FPAPI_HIDMOSSKFModule(BaseAPIEx_HIDKey* transport) : KeyLink(transport) {}
FPAPI_HIDMOSSKFModule::~FPAPI_HIDMOSSKFModule() = default;

COSRet FPAPI_HIDMOSSKFModule::abortFP(void* devHandle, void* devCtx) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx out;
    CmdSet_UKeyEx in;
    if ((r = out.compose(0x80, 0xF4, 0x00, 0x00, size_t{0})) != COSRet::OK) return r;
    ProtocalParam_HIDSKFKey framing;
    return exchange(devHandle, devCtx, &framing, out, in, m_baseAPI->activeCryptParam);
}
