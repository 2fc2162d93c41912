#pragma once
// The self-tests of the USB WBF fingerprint modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include "TestAPI.h"

class BaseAPIEx_WBFKey;

class TestAPI_WBFFPModule : public TestAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_WBFFPModule(BaseAPIEx_WBFKey* transport);
    ~TestAPI_WBFFPModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};
