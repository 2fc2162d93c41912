#pragma once
// The driver logs each refused input to syslog, opening and closing the
// connection every time; at thousands of inputs a second that would be most
// of the work (and flood the log). Only emergencies pass the mask.
#include <syslog.h>

namespace vtfuzz {

inline void quietSyslog() {
    static const int previous = setlogmask(LOG_MASK(LOG_EMERG));
    (void)previous;
}

}  // namespace vtfuzz
