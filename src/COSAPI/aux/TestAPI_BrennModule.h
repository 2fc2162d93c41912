#pragma once
// The self-tests of the customer's module on USB mass storage.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "TestAPI.h"

class BaseAPIEx_BrennModule;

class TestAPI_BrennModule : public TestAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_BrennModule(BaseAPIEx_BrennModule* transport);
    ~TestAPI_BrennModule() override;

    BaseAPIEx_BrennModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_BrennModule* m_transport;
};
