#pragma once
// The partner template store of the partner's match-on-chip modules on HID reports.
#include "QMXVAPI_FPModule.h"

class BaseAPIEx_HIDKey;

class QMXVAPI_HIDMOCFPModule : public QMXVAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit QMXVAPI_HIDMOCFPModule(BaseAPIEx_HIDKey* transport);
    ~QMXVAPI_HIDMOCFPModule() override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_HIDKey* m_transport;
};
