#pragma once
// The plain device class of the serial match-on-host modules for the G3 host
// algorithm: device information (the family's capacity and first slot, the
// press counts the core gives), the switch to loader mode, awaited and in
// clear, the firmware erase and the raw pass-through. Device information
// runs under a 300 ms time-out of its own; every other command is one
// exchange with the caller's context.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_SerialFPModule;

class DevAPI_SerialMOHG3FPModulePure : public DevAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned. enrollPressCount: presses of the main enrolment phase (mask
    // 0x20000); enrollPressCount2: presses per enrolment (mask 0x100000).
    DevAPI_SerialMOHG3FPModulePure(BaseAPIEx_SerialFPModule* transport, uint64_t enrollPressCount,
                                   uint64_t enrollPressCount2);
    ~DevAPI_SerialMOHG3FPModulePure() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }
    uint64_t enrollPressCount() const { return m_enrollPressCount; }
    uint64_t enrollPressCount2() const { return m_enrollPressCount2; }

    static FPModuleProfile profile(uint64_t enrollPressCount, uint64_t enrollPressCount2);

protected:
    BaseAPIEx_SerialFPModule* m_transport;
    uint64_t m_enrollPressCount;
    uint64_t m_enrollPressCount2;
};
