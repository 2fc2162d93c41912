#pragma once
// The self-tests of the serial fingerprint modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "TestAPI.h"

class BaseAPIEx_SerialFPModule;

class TestAPI_SerialFPModule : public TestAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport);
    ~TestAPI_SerialFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
