#pragma once
// Runs a call with the chosen allocation failing (nomem_runner.h), the
// counters reset first and the library's trace lines kept off the test's
// output.
#include <gtest/gtest.h>

#include "nomem_runner.h"

namespace algotest {

template <typename F>
void armed(int at, F&& call) {
    testing::internal::CaptureStdout();
    nomem_extract::allocations() = 0;
    nomem_extract::failAt() = at;
    call();
    nomem_extract::failAt() = 0;
    testing::internal::GetCapturedStdout();
}

}  // namespace algotest
