#pragma once
// Module commands over the USB WBF transport.
#include "FPModuleLink.h"

class BaseAPIEx_WBFKey;

class FPModuleLink_WBFKey : public FPModuleLink {
public:
    // The transport is the connection's, never owned; NULL is allowed and
    // makes every command fail with BASEAPI_INVALID in the object above.
    explicit FPModuleLink_WBFKey(BaseAPIEx_WBFKey* transport) : m_transport(transport) {}

    bool hasTransport() const override { return m_transport != nullptr; }
    COSRet exchange(void* devHandle, const _cosDeviceContext* ctx, const CmdSet_SModule& command,
                    CmdSet_SModule& reply) override;
    const COSFeature_FPModule* features() const override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

private:
    BaseAPIEx_WBFKey* m_transport;
};
