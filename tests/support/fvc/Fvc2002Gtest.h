#pragma once
// For tests that read FVC2002 images: a machine without the evaluation data
// skips them, a damaged file or a bad request fails them.
#include <gtest/gtest.h>

#include "Fvc2002.h"

// `loaded` is an fvc2002::Loaded; use in the test body (it returns from it).
#define VT_FVC2002_REQUIRE(loaded)                                              \
    do {                                                                        \
        const ::fvc2002::Loaded& vt_fvc2002_loaded_ = (loaded);                 \
        if (vt_fvc2002_loaded_.status == ::fvc2002::Status::NotAvailable) {     \
            GTEST_SKIP() << vt_fvc2002_loaded_.message;                         \
        }                                                                       \
        ASSERT_TRUE(vt_fvc2002_loaded_.ok()) << vt_fvc2002_loaded_.message;     \
    } while (0)
