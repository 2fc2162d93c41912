#pragma once
// Keeps exceptions inside the SDK. The facade is called from C and from the
// service daemon: an exception that left an entry would end the caller's
// process. Each entry runs its work through cosGuard, which turns a failed
// allocation into HOST_MEMORY and anything else thrown into UNKOWN, logged.
#include <exception>
#include <new>

#include "COSReturnCode.h"
#include "CommLog.h"

namespace cosguard_detail {

inline void logEscape(const char* entry, const char* what) noexcept {
    CommUtil_RecLog("COSAPI", 1, __FILE__, entry, __LINE__, "%s: stopped by an exception: %s", entry, what);
}

}  // namespace cosguard_detail

template <typename Body>
COSRet cosGuard(const char* entry, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        cosguard_detail::logEscape(entry, "out of memory");
        return COSRet::HOST_MEMORY;
    } catch (const std::exception& e) {
        cosguard_detail::logEscape(entry, e.what());
        return COSRet::UNKOWN;
    } catch (...) {
        cosguard_detail::logEscape(entry, "unknown exception");
        return COSRet::UNKOWN;
    }
}
