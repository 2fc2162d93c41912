#pragma once
// The self-tests of the customer's fingerprint module on USB mass storage. The validity check asks
// every module, whatever its feature set.
#include "TestAPI_FPModule.h"

class BaseAPIEx_BrennModule;

class TestAPI_BrennModule : public TestAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_BrennModule(BaseAPIEx_BrennModule* transport);
    ~TestAPI_BrennModule() override;

    BaseAPIEx_BrennModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_BrennModule* m_transport;
};
