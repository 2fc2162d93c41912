#pragma once
// The partner template store of the partner's match-on-chip and match-on-host modules on USB WBF.
#include "QMXVAPI_FPModule.h"

class BaseAPIEx_WBFKey;

class QMXVAPI_WBFMOH160FPModule : public QMXVAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit QMXVAPI_WBFMOH160FPModule(BaseAPIEx_WBFKey* transport);
    ~QMXVAPI_WBFMOH160FPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
