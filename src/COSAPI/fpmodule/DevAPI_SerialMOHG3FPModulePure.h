#pragma once
// The plain device class of the serial match-on-host modules for the G3 host
// algorithm: device information (the family's capacity and first slot, the
// press counts the core gives), the switch to loader mode, awaited and in
// clear, the firmware erase and the raw pass-through. Device information
// runs under a 300 ms time-out of its own; every other command is one
// exchange with the caller's context.
#include <cstdint>

#include "DevAPI_SerialFPModule.h"

class DevAPI_SerialMOHG3FPModulePure : public DevAPI_SerialFPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned. enrollPressCount: presses of the main enrolment phase (mask
    // 0x20000); enrollPressCount2: presses per enrolment (mask 0x100000).
    DevAPI_SerialMOHG3FPModulePure(BaseAPIEx_SerialFPModule* transport, uint64_t enrollPressCount,
                                   uint64_t enrollPressCount2);
    ~DevAPI_SerialMOHG3FPModulePure() override;

    uint64_t enrollPressCount() const { return m_enrollPressCount; }
    uint64_t enrollPressCount2() const { return m_enrollPressCount2; }

protected:
    uint64_t m_enrollPressCount;
    uint64_t m_enrollPressCount2;
};
