// Cost of the extraction filters and of keypoint and descriptor extraction
// on the working size of sensor type 19 (107 x 86). The radius sweeps show
// which filters keep their cost per image as the kernel grows: the box mean
// and the scaled Scharr derivative (its kernels have three non-zero taps
// whatever their width) stay flat; the separable Gaussian costs 2n
// multiplications per pixel by design.
#include <benchmark/benchmark.h>

#include "extract_fixtures.h"
#include "g3_match_descriptor.h"

namespace {

using namespace extractfix;

constexpr int W = 107;
constexpr int H = 86;

const g3_matrix* spotsImage() {
    static Matrix m = intensityOf(spots(W, H, 19), W, H);
    return m.get();
}

void BM_ConvertTo(benchmark::State& state) {
    imgfix::Image image(W, H, spots(W, H, 19));
    for (auto _ : state) {
        Matrix m(convert_to(image.get(), W, H));
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BM_ConvertTo);

// Argument: p (ten times sigma); kernels of 5 to 11 taps.
void BM_Gaussian1D(benchmark::State& state) {
    Matrix m(matrix_clone(spotsImage()));
    for (auto _ : state) {
        gaussian_1D_convolution(m.get(), nullptr, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(m->data[0]);
    }
}
BENCHMARK(BM_Gaussian1D)->Arg(10)->Arg(13)->Arg(15)->Arg(16)->Arg(20);

// Runs a filter from the spots image into a matrix of its size.
template <typename Filter>
void filterLoop(benchmark::State& state, Filter filter) {
    Matrix out(matrix_alloc(W, H));
    for (auto _ : state) {
        filter(out.get());
        benchmark::DoNotOptimize(out->data[0]);
    }
}

void BM_Gaussian2D(benchmark::State& state) {
    const int p = static_cast<int>(state.range(0));
    filterLoop(state, [p](g3_matrix* out) { gaussian_2D_convolution(spotsImage(), out, p); });
}
BENCHMARK(BM_Gaussian2D)->Arg(10)->Arg(15)->Arg(20);

// Argument: the derivative scale k (kernels of 2k + 1 taps).
void BM_ScaledScharr(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    filterLoop(state, [k](g3_matrix* out) { compute_scharr_derivatives(spotsImage(), out, 1, 0, k); });
}
BENCHMARK(BM_ScaledScharr)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

// Argument: the box radius.
void BM_MatrixAverage(benchmark::State& state) {
    const int r = static_cast<int>(state.range(0));
    filterLoop(state, [r](g3_matrix* out) { matrix_average(spotsImage(), out, r); });
}
BENCHMARK(BM_MatrixAverage)->Arg(1)->Arg(4)->Arg(16)->Arg(40);

void BM_QuickBlur(benchmark::State& state) {
    filterLoop(state, [](g3_matrix* out) { matrix_quick_blur(spotsImage(), out); });
}
BENCHMARK(BM_QuickBlur);

void BM_ScharrGradients(benchmark::State& state) {
    Matrix gx(matrix_alloc(W, H)), gy(matrix_alloc(W, H));
    for (auto _ : state) {
        matrix_scharr(spotsImage(), gx.get(), gy.get());
        benchmark::DoNotOptimize(gx->data[0]);
    }
}
BENCHMARK(BM_ScharrGradients);

// Detects on the blurred spots image with the option record given.
void detectLoop(benchmark::State& state, const g3_option* option) {
    const Matrix blurred = blurredSpots();
    int features = 0;
    for (auto _ : state) {
        Work work(blurred.get());
        Features set(feature_detection(work.get(), option));
        features = set->count;
        benchmark::DoNotOptimize(set.get());
    }
    state.counters["features"] = features;
}

// Keypoints, orientations and descriptors of one blurred image. Argument:
// the keypoint threshold (1000 is sensor type 19's; 250 gives about four
// times the keypoints on this image).
void BM_FeatureDetection(benchmark::State& state) {
    Option option = detectionOption();
    option->keypoint_threshold = static_cast<int>(state.range(0));
    detectLoop(state, option.get());
}
BENCHMARK(BM_FeatureDetection)->Arg(1000)->Arg(250);

// Sensor type 29's orientation threshold and extra orientations.
void BM_FeatureDetectionExtraOrientations(benchmark::State& state) {
    Option option = detectionOption();
    g3api_set_opt(29, option.get());
    option->keypoint_threshold = 250;
    detectLoop(state, option.get());
}
BENCHMARK(BM_FeatureDetectionExtraOrientations);

// One 61-byte descriptor.
void BM_Descriptor(benchmark::State& state) {
    const Matrix blurred = blurredSpots();
    Matrix dx(matrix_alloc(W, H)), dy(matrix_alloc(W, H));
    matrix_scharr(blurred.get(), dx.get(), dy.get());
    const g3_descriptor_context context{{blurred.get(), dx.get(), dy.get()}, W, H, nullptr, nullptr};
    Option option = detectionOption();
    int angle = 0;
    for (auto _ : state) {
        g3_feature f{};
        f.angle = static_cast<int16_t>(angle);
        angle = (angle + 37) % 360;
        get_feature_data(&f, &context, (W / 2) << 16, (H / 2) << 16, option.get());
        benchmark::DoNotOptimize(f.descriptor);
    }
}
BENCHMARK(BM_Descriptor);

// Uniqueness of every feature of one detection (pairs measured once).
void BM_FillUniqueness(benchmark::State& state) {
    const Matrix blurred = blurredSpots();
    Work work(blurred.get());
    Option option = detectionOption();
    option->keypoint_threshold = 250;
    Features set(feature_detection(work.get(), option.get()));
    for (auto _ : state) {
        fill_uniqueness(set.get(), 0);
        benchmark::DoNotOptimize(set->records);
    }
    state.counters["features"] = set->count;
}
BENCHMARK(BM_FillUniqueness);

}  // namespace
