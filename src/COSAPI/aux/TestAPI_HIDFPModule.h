#pragma once
// The self-tests of the fingerprint modules on HID reports. The validity check asks
// the modules whose feature set announces it.
#include "TestAPI_FPModule.h"

class BaseAPIEx_HIDKey;

class TestAPI_HIDFPModule : public TestAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_HIDFPModule(BaseAPIEx_HIDKey* transport);
    ~TestAPI_HIDFPModule() override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_HIDKey* m_transport;
};
