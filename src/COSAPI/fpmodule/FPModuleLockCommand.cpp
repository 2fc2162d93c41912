/*
 * Builds one lock-module command package for every module address, sends it under the link key in
 * force by one exchange or by a write and a read, and maps the acknowledgement's confirmation code
 * to a COSRet.
 */
#include "FPModuleLockCommand.h"

#include "RecvParser_LockModule.h"

namespace {

constexpr uint8_t kEveryModule[4] = {0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

COSRet FPModule_LockCommand(FPModuleLink& link, void* devHandle, const void* devCtx, FPModuleLockExchange form,
                            uint8_t command, const uint8_t* data, size_t length, CmdSet_LockModule& in) {
    CmdSet_LockModule out;
    COSRet r = out.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, kEveryModule, command, data, length);
    if (r == COSRet::OK) r = in.resetInData();
    if (r != COSRet::OK) return r;
    if (form == FPModuleLockExchange::Exchange) {
        r = link.exchange(devHandle, devCtx, FPModuleCipher::Session, out, in);
    } else {
        r = link.write(devHandle, devCtx, FPModuleCipher::Session, out);
        // The read is tried only after a successful write, so a failed write returns its own code.
        if (r == COSRet::OK) r = link.read(devHandle, devCtx, FPModuleCipher::Session, in);
    }
    // A transport failure is returned as it stands, before any confirmation code is looked at.
    if (r != COSRet::OK) return r;
    return RecvParser_LockModule::receiveData2COSRet(in.cmd);
}
