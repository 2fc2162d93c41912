#pragma once
// One module command of the auxiliary interfaces of the fingerprint modules
// (self-tests, partner store): composed, sent under the link key in force,
// and the reply's status byte mapped. The reply data are left in `in`.
#include <cstddef>
#include <cstdint>

#include "FPModuleLink.h"
#include "RecvParser_SModule.h"

// How the command travels: as one exchange, or as the exchange the
// transport repeats by itself while the line fails or the module is busy.
enum class FPModuleAuxSend { Once, Repeating };

// The guards of every such operation: a link on a transport, then the
// object's reply parser.
inline COSRet FPModuleAux_Guards(const FPModuleLink* link, const void* parser) {
    if (link == nullptr || !link->present()) return COSRet::BASEAPI_INVALID;
    if (parser == nullptr) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

inline COSRet FPModuleAux_Command(FPModuleLink& link, FPModuleAuxSend send, void* devHandle, const void* devCtx,
                                  uint8_t code, const uint8_t* data, size_t length, CmdSet_SModule& in) {
    CmdSet_SModule out;
    COSRet r = out.compose(code, data, length);
    if (r != COSRet::OK) return r;
    if ((r = in.resetInData()) != COSRet::OK) return r;
    r = send == FPModuleAuxSend::Repeating
            ? link.exchangeRepeating(devHandle, devCtx, FPModuleCipher::Session, out, in)
            : link.exchange(devHandle, devCtx, FPModuleCipher::Session, out, in);
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(in.status);
}
