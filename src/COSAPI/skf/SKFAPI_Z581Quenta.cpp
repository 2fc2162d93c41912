#include "SKFAPI_Z581Quenta.h"

namespace {

// The innermost operation record of the thread, of whichever object.
thread_local void* t_innermost = nullptr;

}  // namespace

SKFAPI_Z581Quenta::SessionFraming::SessionFraming(const SKFAPI_Z581Quenta* owner)
    : m_owner(owner), m_outer(static_cast<SessionFraming*>(t_innermost)) {
    if (m_outer != nullptr && m_outer->m_owner == owner) {
        param.sessionId = m_outer->param.sessionId;
        m_drawn = m_outer->m_drawn;
    } else {
        m_drawn = param.newSession();
    }
    t_innermost = this;
}

SKFAPI_Z581Quenta::SessionFraming::~SessionFraming() { t_innermost = m_outer; }

SKFAPI_Z581Quenta::SKFAPI_Z581Quenta(BaseAPIEx_Z581Quenta* baseAPI) : SKFChannel(baseAPI) {}

std::unique_ptr<SKFAPI_SKFCore::Framing> SKFAPI_Z581Quenta::newFraming() const {
    return std::unique_ptr<Framing>(new SessionFraming(this));
}

COSRet SKFAPI_Z581Quenta::exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                                   Resend resend) {
    const COSRet drawn = static_cast<SessionFraming&>(framing).drawn();
    if (drawn != COSRet::OK) return drawn;
    return SKFChannel::exchange(dev, ctx, framing, out, in, resend);
}
