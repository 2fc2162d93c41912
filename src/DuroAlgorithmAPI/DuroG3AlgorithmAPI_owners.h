#pragma once
// Owners of the matcher's records for the interface's entries, and a scope
// that holds the predictor mode at one value while an entry runs.
#include <cstdint>
#include <memory>

#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"
#include "g3_match.h"
#include "img_util.h"

namespace g3api_owners {

struct EnrollFree {
    void operator()(g3_enroll_feature* e) const { g3_free_enroll_feature(e); }
};
using EnrollPtr = std::unique_ptr<g3_enroll_feature, EnrollFree>;
struct SetFree {
    void operator()(g3_features* s) const { g3_free_features(s); }
};
using SetPtr = std::unique_ptr<g3_features, SetFree>;
struct ListFree {
    void operator()(g3_match_detail_list* l) const { g3_free_match_detail_list(l); }
};
using ListPtr = std::unique_ptr<g3_match_detail_list, ListFree>;
struct BufferFree {
    void operator()(uint8_t* b) const { KSFree(b); }
};
using BufferPtr = std::unique_ptr<uint8_t, BufferFree>;
struct ImageFree {
    void operator()(uint8_t** image) const { G3FreeImage(image); }
};
using ImagePtr = std::unique_ptr<uint8_t*, ImageFree>;

// Holds the predictor mode at a value for a scope.
class PredictorHold {
public:
    explicit PredictorHold(int32_t mode) : saved_(g_g3_option->predictor_mode) {
        g_g3_option->predictor_mode = mode;
    }
    ~PredictorHold() { g_g3_option->predictor_mode = saved_; }
    PredictorHold(const PredictorHold&) = delete;
    PredictorHold& operator=(const PredictorHold&) = delete;

private:
    int32_t saved_;
};

}  // namespace g3api_owners
