#pragma once
// The plain device class of the USB WBF match-on-host G3 modules, whose images go to the host's G3 algorithm: device
// information (both press counts are the constructor's), the switch to loader
// mode in both guard forms, the firmware erase and the raw pass-through.
#include <cstdint>

#include "DevAPI_WBFMOHModule.h"

class DevAPI_WBFMOHG3FPModulePure : public DevAPI_WBFMOHModule {
public:
    // pressCount: presses per enrolment; mainPressCount: presses of the main
    // phase. The cores pass one number for both.
    DevAPI_WBFMOHG3FPModulePure(BaseAPIEx_WBFKey* transport, uint64_t mainPressCount, uint64_t pressCount);
    ~DevAPI_WBFMOHG3FPModulePure() override;

    uint64_t enrollPressCount() const { return m_enrollPressCount; }
    uint64_t enrollPressCount2() const { return m_enrollPressCount2; }

protected:
    uint64_t m_enrollPressCount;
    uint64_t m_enrollPressCount2;
};
