#pragma once
// Runs a call once per allocation it makes, with that allocation failing
// (the allocator is wrapped in img_util_nomem_test.cpp).
#include <functional>

namespace nomem_extract {

// The wrapper's counters: the 1-based allocation to fail (0: none) and the
// allocations made since they were last reset.
int& failAt();
int& allocations();

// Runs call with its 1st, 2nd, ... allocation failing until a run makes no
// more allocations than the one chosen to fail; returns how many failures
// were tried. failed() tells inside call whether the armed failure was hit.
inline int eachAllocationFailing(const std::function<void()>& call) {
    int tried = 0;
    for (int k = 1;; ++k) {
        allocations() = 0;
        failAt() = k;
        call();
        const bool reached = allocations() >= k;
        failAt() = 0;
        if (!reached) {
            return tried;
        }
        ++tried;
    }
}

inline bool failed() { return allocations() >= failAt(); }

}  // namespace nomem_extract
