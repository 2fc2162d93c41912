#pragma once
// The self-tests of the serial fingerprint modules. The validity check asks
// the modules whose feature set announces it, and waits DEVICE_CHECK_TIMEOUT_MS for the answer whatever the caller's context says.
#include "TestAPI_FPModule.h"

class BaseAPIEx_SerialFPModule;

class TestAPI_SerialFPModule : public TestAPI_FPModule {
public:
    // The serial module answers its validity check at once or not at all.
    static constexpr uint64_t DEVICE_CHECK_TIMEOUT_MS = 300;

    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport);
    ~TestAPI_SerialFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

protected:
    BaseAPIEx_SerialFPModule* m_transport;
};
