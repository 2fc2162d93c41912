#pragma once
// The self-tests of the USB WBF fingerprint modules. The validity check asks
// the modules whose feature set announces it.
#include "TestAPI_FPModule.h"

class BaseAPIEx_WBFKey;

class TestAPI_WBFFPModule : public TestAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_WBFFPModule(BaseAPIEx_WBFKey* transport);
    ~TestAPI_WBFFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
