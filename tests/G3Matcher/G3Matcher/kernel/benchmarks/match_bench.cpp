// Matching speed: one probe against one sub-template and against a full
// template of 64 sub-templates, under the settings of both sensor types of
// the driver. Sets are hand-built: 120 features on the working size, the
// probe a turned and shifted copy of part of each sub-template.
#include <benchmark/benchmark.h>

#include <vector>

#include "match_fixtures.h"

namespace {

using namespace matchfix;

constexpr int kFeatures = 120;

Set subTemplate(uint32_t seed) { return gridSet(kFeatures, seed, 218, 218, 20, 20, 14, 12); }

void BM_MatchOneSubTemplate(benchmark::State& state) {
    const g3_option o = optionFor(static_cast<uint32_t>(state.range(0)));
    Set a = subTemplate(1);
    Set probe = turned(a.get(), 6, 3, -2);
    Enroll e = enrollOf({a.get()});
    for (auto _ : state) {
        int score = 0;
        g3_match_enroll(e.get(), probe.get(), nullptr, &o, &score);
        benchmark::DoNotOptimize(score);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchOneSubTemplate)->Arg(19)->Arg(29);

void BM_MatchFullTemplate(benchmark::State& state) {
    const g3_option o = optionFor(static_cast<uint32_t>(state.range(0)));
    std::vector<Set> subs;
    std::vector<const g3_features*> refs;
    for (uint32_t i = 0; i < G3_MAX_SUBTEMPLATES; ++i) {
        subs.push_back(subTemplate(100 + i));
        refs.push_back(subs.back().get());
    }
    Enroll e = enrollOf(refs);
    Set probe = turned(subs[7].get(), 6, 3, -2);
    for (auto _ : state) {
        int score = 0;
        g3_match_enroll(e.get(), probe.get(), nullptr, &o, &score);
        benchmark::DoNotOptimize(score);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchFullTemplate)->Arg(19)->Arg(29);

}  // namespace
