#include "SKFAPI_Z581Quenta.h"

SKFAPI_Z581Quenta::SKFAPI_Z581Quenta(BaseAPIEx_Z581Quenta* baseAPI) : SKFChannel(baseAPI) {}

std::unique_ptr<SKFAPI_SKFCore::Framing> SKFAPI_Z581Quenta::newFraming() const {
    return std::unique_ptr<Framing>(new SessionFraming);
}

COSRet SKFAPI_Z581Quenta::exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                                   Resend resend) {
    // Without a session id of its own a command could take another's reply:
    // it is not sent.
    const COSRet drawn = static_cast<SessionFraming&>(framing).drawn;
    if (drawn != COSRet::OK) return drawn;
    return SKFChannel::exchange(dev, ctx, framing, out, in, resend);
}
