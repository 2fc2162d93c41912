/*
 * Adds the customer disk's reload command to the shared disk PIN operations. It is built as a
 * typed instance that always uses the transport's link key when a transport is given. Like the
 * other commands, reload runs guard first.
 */
#include "AuthAPI_FPDiskRZKT.h"

namespace {
constexpr uint8_t kCmdReload = 0x58;
}  // namespace

AuthAPI_FPDiskRZKT::AuthAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI)
    : AuthAPI_DiskPIN(baseAPI, baseAPI != nullptr ? &baseAPI->cryptParam : nullptr, true) {}

COSRet AuthAPI_FPDiskRZKT::reloadPIN(void* dev, void* ctx, uint8_t, const uint8_t*, size_t, uint8_t type2,
                                     const uint8_t* data2, size_t length2) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    // The second PIN need only have pointer and length agree; FF is not checked because nothing
    // follows it.
    if (!AuthAPI_DiskPINGiven(data2, length2)) return COSRet::ARGUMENTBAD;
    CmdSet_Merrow in;
    CmdControlParam ctl;
    // sendType is true, so type2 leads the payload, followed by the PIN bytes.
    return pinCommand(dev, ctx, &ctl, kCmdReload, type2, true, {{data2, length2}}, &in);
}
