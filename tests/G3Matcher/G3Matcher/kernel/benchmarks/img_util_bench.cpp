// The image primitives every extraction runs, on a 218 x 56 image (the
// working size of sensor type 29). The box mean and the deviation image are
// timed over a range of radii: their cost must stay flat as the radius grows.
#include <benchmark/benchmark.h>

#include "KernelSysLib.h"
#include "img_util.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

constexpr int W = 218;
constexpr int H = 56;

// The 120 x 31 capture with seed 7 is built on first use and shared by every benchmark after that.
const Bytes& capture() {
    static const Bytes pixels = finger(120, 31, 7);
    return pixels;
}

// The 218 x 56 working image with seed 11, built once like capture().
const Bytes& working() {
    static const Bytes pixels = wet(W, H, 11);
    return pixels;
}

// The output rows are freed inside the loop, so both allocation and release are part of the
// measured time.
void BM_Resample120x31To218x56(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t** out = resample_image(capture().data(), 120, 31, W, H);
        benchmark::DoNotOptimize(out);
        G3FreeImage(out);
    }
    // Items are output pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Resample120x31To218x56);

void BM_SmoothImage(benchmark::State& state) {
    const Image src(W, H, working());
    Image out(W, H);
    const int radius = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(G3SmoothImage(out, src.get(), W, H, radius));
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_SmoothImage)->Arg(1)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->Arg(24);

void BM_GetVarImage(benchmark::State& state) {
    const Image src(W, H, working());
    Image mean(W, H);
    // The mean image is computed once, with radius 5, outside the timed loop; only the deviation
    // step is measured.
    G3SmoothImage(mean, src.get(), W, H, 5);
    Image out(W, H);
    const int radius = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(G3GetVarImage(out, src.get(), mean.get(), W, H, radius, 0));
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GetVarImage)->Arg(1)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->Arg(24);

void BM_MovingNormalize(benchmark::State& state) {
    Image image(W, H);
    for (auto _ : state) {
        // moving_normalize changes its image in place, so a fresh copy of the working pixels is
        // restored while timing is paused.
        state.PauseTiming();
        G3CopyByteImage(image, Image(W, H, working()).get(), W, H);
        state.ResumeTiming();
        benchmark::DoNotOptimize(moving_normalize(image, W, H, 5, 8, 0));
    }
}
BENCHMARK(BM_MovingNormalize);

void BM_CoverageMap(benchmark::State& state) {
    const Image src(W, H, working());
    Image mask(W, H);
    int coverage = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_percentage(src.get(), W, H, mask, &coverage));
    }
}
BENCHMARK(BM_CoverageMap);

void BM_PartialMask(benchmark::State& state) {
    const Image src(W, H, working());
    Image mask(W, H);
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_partial_mask(mask, src.get(), W, H, 4, 128, 14));
    }
}
BENCHMARK(BM_PartialMask);

void BM_DarkPercentageOfTheCapture(benchmark::State& state) {
    const Image src(120, 31, capture());
    int percentage = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_dark_percentage_bias(nullptr, src.get(), 120, 31, 3, 128, 10, 2, &percentage));
    }
}
BENCHMARK(BM_DarkPercentageOfTheCapture);

void BM_MedianFilter3x3(benchmark::State& state) {
    // The median filter works on a private copy, so the shared fixture is left untouched; later
    // iterations filter the already filtered bytes.
    Bytes image = working();
    for (auto _ : state) {
        benchmark::DoNotOptimize(medium_filter(image.data(), W, H));
    }
}
BENCHMARK(BM_MedianFilter3x3);

void BM_BlockDeviationCoverage(benchmark::State& state) {
    const Image src(W, H, working());
    Image mask(W, H);
    int coverage = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_percentage_bsd(src.get(), W, H, mask, &coverage));
    }
}
BENCHMARK(BM_BlockDeviationCoverage);

}  // namespace
