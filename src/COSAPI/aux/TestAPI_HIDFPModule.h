#pragma once
// The self-tests of the fingerprint modules on HID reports.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "TestAPI.h"

class BaseAPIEx_HIDKey;

class TestAPI_HIDFPModule : public TestAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_HIDFPModule(BaseAPIEx_HIDKey* transport);
    ~TestAPI_HIDFPModule() override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_HIDKey* m_transport;
};
