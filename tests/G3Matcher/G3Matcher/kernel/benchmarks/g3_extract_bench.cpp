// Time of one whole extraction (border, rating, resampling, maps,
// normalisation, blur, keypoints, descriptors, header maps) per captured
// image, for the driver's two sensor types, on sensor-window crops of real
// fingerprints. One core; the learned tables are the library's neutral ones.
#include <benchmark/benchmark.h>

#include <string>

#include "g3_extract.h"
#include "g3_sensor_config.h"
#include "sensor_images.h"

namespace {

void extractLoop(benchmark::State& state, const char* fixture, uint32_t type) {
    const fvc2002::Loaded window = sensorimg::window(fixture);
    if (!window.ok()) {
        state.SkipWithError(window.message.c_str());
        return;
    }
    const fvc2002::Image& img = window.image;
    g3_option o{};
    g3api_set_opt(type, &o);
    int features = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sensorimg::RowImage image = sensorimg::rowImage(img.pixels, img.width, img.height);
        state.ResumeTiming();
        g3_features* out = nullptr;
        if (g3_extract(image.get(), img.width, img.height, &out, &o) != 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        features = out->count;
        g3_free_features(out);
    }
    state.counters["features"] = features;
}

// Sensor type 19: 57 x 46 captures, 107 x 86 working size.
void BM_Extract_Type19(benchmark::State& state) { extractLoop(state, "type19_db1_101_1", 19); }
BENCHMARK(BM_Extract_Type19)->Unit(benchmark::kMillisecond);

// Sensor type 29: 120 x 25 captures, 120 x 31 after the border, 218 x 56
// working size.
void BM_Extract_Type29(benchmark::State& state) { extractLoop(state, "type29_db1_101_1", 29); }
BENCHMARK(BM_Extract_Type29)->Unit(benchmark::kMillisecond);

}  // namespace
