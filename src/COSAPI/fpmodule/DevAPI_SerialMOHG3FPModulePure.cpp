/*
 * Builds the plain G3 device and keeps the core's full 64-bit press counts for its accessors. The
 * profile receives the counts clamped by count32. Example: 5 stays 5, while 2^32 or more becomes
 * UINT32_MAX instead of wrapping to a small number.
 */
#include "DevAPI_SerialMOHG3FPModulePure.h"

namespace {

// The device information carries the counts in 32 bits.
uint32_t count32(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

}  // namespace

DevAPI_SerialMOHG3FPModulePure::DevAPI_SerialMOHG3FPModulePure(BaseAPIEx_SerialFPModule* transport,
                                                               uint64_t enrollPressCount, uint64_t enrollPressCount2)
    : DevAPI_SerialFPModule(transport, profile(SerialFPModuleFamily::MOHG3, true, count32(enrollPressCount),
                                               count32(enrollPressCount2))),
      m_enrollPressCount(enrollPressCount),
      m_enrollPressCount2(enrollPressCount2) {}

DevAPI_SerialMOHG3FPModulePure::~DevAPI_SerialMOHG3FPModulePure() = default;
