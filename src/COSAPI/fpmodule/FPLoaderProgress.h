#pragma once
// How the loaders report the progress of a firmware write: the share of the
// image sent so far, in percent, truncated toward zero and never above 100.
// Nothing is reported without a callback. Of an empty image nothing has been
// sent until its end.
#include <cstddef>

#include "COSAPIDef.h"

inline void FPLoader_ReportPercent(COSAPI_ProgressCallback progress, void* argument, double percent) {
    if (progress == nullptr) return;
    progress(argument, percent > 100.0 ? 100 : static_cast<size_t>(percent));
}

// The USB loaders' form: the share is divided first, then scaled.
inline void FPLoader_ReportProgress(COSAPI_ProgressCallback progress, void* argument, size_t done, size_t total) {
    FPLoader_ReportPercent(progress, argument,
                           total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

// The serial loaders' form: the offset is scaled before it is divided, so
// 29 of 50 bytes gives 58 (the form above gives 57).
inline void FPLoader_ReportScaledProgress(COSAPI_ProgressCallback progress, void* argument, size_t done,
                                          size_t total) {
    FPLoader_ReportPercent(progress, argument,
                           total == 0 ? 0.0 : static_cast<double>(done) * 100.0 / static_cast<double>(total));
}
