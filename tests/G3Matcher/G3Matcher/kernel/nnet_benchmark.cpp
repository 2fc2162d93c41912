// The match predictor runs once per borderline verification (5 x 50 x 10
// input, about 276000 multiply-adds); the 7-to-3 border generator twice per
// image of sensor type 29 on rows of 124 values.
#include <benchmark/benchmark.h>

#include <vector>

#include "g3_dl_interface.h"
#include "ml_model.h"
#include "nnet_test_util.h"

namespace {

void BM_MatchPredictor(benchmark::State& state) {
    nnet_test::Lcg g(1);
    const std::vector<int32_t> in = g.fill(5 * 50 * 10, 10);
    const std::vector<int32_t> w = g.fill(7454, 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ml_inference_predict_RU528_50x10_5ch(in.data(), 50, 10, w.data()));
    }
}
BENCHMARK(BM_MatchPredictor);

void BM_BorderRows7to3(benchmark::State& state) {
    const int W = 124;
    nnet_test::Lcg g(2);
    std::vector<int32_t> block = g.pixels(10 * W);
    std::vector<int32_t> scratch(140 * W - 280);
    for (auto _ : state) {
        ml_vgg_generate_edge_7to3(block.data(), W, 7, VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3,
                                  scratch.data());
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_BorderRows7to3);

}  // namespace
