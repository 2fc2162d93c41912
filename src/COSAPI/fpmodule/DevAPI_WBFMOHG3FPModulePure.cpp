/*
 * Builds the G3 device from the shared profile with the caller's press counts, clamped to 32 bits
 * for the profile.
 */
#include "DevAPI_WBFMOHG3FPModulePure.h"

namespace {

// The device information carries the counts in 32 bits.
uint32_t count32(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

}  // namespace

// profile takes pressCount before mainPressCount, the reverse of this constructor's order. A count
// above UINT32_MAX reaches the profile as UINT32_MAX, while the members keep the full 64-bit
// value.
DevAPI_WBFMOHG3FPModulePure::DevAPI_WBFMOHG3FPModulePure(BaseAPIEx_WBFKey* transport, uint64_t mainPressCount,
                                                         uint64_t pressCount)
    : DevAPI_WBFMOHModule(transport, profile(WBFMOHFamily::MOHG3, count32(pressCount), count32(mainPressCount))),
      m_enrollPressCount(mainPressCount),
      m_enrollPressCount2(pressCount) {}

DevAPI_WBFMOHG3FPModulePure::~DevAPI_WBFMOHG3FPModulePure() = default;
