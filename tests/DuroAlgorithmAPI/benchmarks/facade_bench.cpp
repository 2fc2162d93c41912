// Time of the algorithm's interface calls on emulated captures of FVC2002
// fingers (DB1_B, centred windows as in the accuracy tool), for the driver's
// two sensor types:
//  - BM_Extract: one probe extraction (extract_feature);
//  - BM_Verify/type/n: one verification against n enrolled fingers with an
//    impostor probe (a DB2_B finger), so that every template is tried. The
//    template database holds five templates, so 10 fingers are two loads of
//    five; each load is timed with its verify and unload (verify_init,
//    verify, verify_uninit), as a stored template must be loaded to be
//    matched;
//  - BM_VerifyLoaded/type/n: verify alone, templates already loaded (n <= 5);
//  - BM_EnrolTouch/type: one enroll_ex call, averaged over whole enrolments;
//  - counters peak_heap_KiB: the largest amount of the algorithm's heap in use
//    during one load-verify-unload above what was in use before it (counted
//    by wrapping the algorithm's allocator); max_rss_MiB: the process's peak
//    resident size so far (getrusage).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "evaluation.h"
#include "geometry.h"
#include "plat_log_linux.h"

// ---- Counting the algorithm's heap ----

extern "C" void* __real__Z9sys_allocmm(size_t count, size_t size);
extern "C" void* __real__Z11sys_reallocPvm(void* block, size_t size);
extern "C" void __real__Z8sys_freePv(void* block);

namespace {

size_t g_inUse = 0;
size_t g_peak = 0;

void counted(void* block, bool adding) {
    if (block == nullptr) {
        return;
    }
    const size_t size = malloc_usable_size(block);
    if (adding) {
        g_inUse += size;
        g_peak = std::max(g_peak, g_inUse);
    } else {
        g_inUse -= std::min(g_inUse, size);
    }
}

}  // namespace

extern "C" void* __wrap__Z9sys_allocmm(size_t count, size_t size) {
    void* block = __real__Z9sys_allocmm(count, size);
    counted(block, true);
    return block;
}

extern "C" void* __wrap__Z11sys_reallocPvm(void* block, size_t size) {
    const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __real__Z11sys_reallocPvm(block, size);
    if (moved != nullptr || size == 0) {
        g_inUse -= std::min(g_inUse, before);
        counted(moved, true);
    }
    return moved;
}

extern "C" void __wrap__Z8sys_freePv(void* block) {
    counted(block, false);
    __real__Z8sys_freePv(block);
}

namespace {

using fpeval::Algorithm;
using fpeval::Image;

constexpr int kEnrolDb = 1;
constexpr int kImpostorDb = 2;
constexpr int kFingers = 10;
constexpr uint64_t kSeed = 1;

// The capture of a finger's impression: the sensor's window around the
// finger's centre, or a random touch when `touch` >= 0.
bool capture(int db, int finger, int impression, int type, int touch, Image* out, std::string* why) {
    const fvc2002::Loaded l = fvc2002::load(db, finger, impression);
    if (!l.ok()) {
        *why = l.message;
        return false;
    }
    const fpeval::Sensor& s = *fpeval::sensor(type);
    double w = 0;
    double h = 0;
    fpeval::windowSize(s, fvc2002::database(db)->dpi, 1.0, &w, &h);
    fpeval::Placement p;
    if (touch >= 0) {
        fpeval::Random r = fpeval::Random::forKey(kSeed, static_cast<uint64_t>(db), static_cast<uint64_t>(finger), 1,
                                                  static_cast<uint64_t>(touch));
        p = fpeval::randomPlacement(r);
    }
    *out = fpeval::cutWindow(l.image, fpeval::touchWindow(l.image, fvc2002::darkCentre(l.image), s, w, h, p));
    return true;
}

// The touches of one finger's enrolment, from impressions 1-3.
bool enrolmentTouches(int finger, int type, std::vector<Image>* out, std::string* why) {
    const int n = 3 * fpeval::sensor(type)->touches;
    out->resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        if (!capture(kEnrolDb, finger, 1 + k % 3, type, k, &(*out)[static_cast<size_t>(k)], why)) {
            return false;
        }
    }
    return true;
}

// The ten fingers of DB1_B enrolled once per sensor type (the algorithm must
// be open for the type).
const std::vector<std::vector<uint8_t>>* templates(int type, std::string* why) {
    static std::map<int, std::vector<std::vector<uint8_t>>> cache;
    auto found = cache.find(type);
    if (found != cache.end()) {
        return &found->second;
    }
    std::vector<std::vector<uint8_t>> made;
    for (int f = 0; f < kFingers; ++f) {
        std::vector<Image> touches;
        if (!enrolmentTouches(fvc2002::kFirstFinger + f, type, &touches, why)) {
            return nullptr;
        }
        const fpeval::EnrolOutcome e = fpeval::enrolFinger(fpeval::sensor(type)->touches,
                                                           static_cast<int>(touches.size()),
                                                           [&](int k) { return touches[static_cast<size_t>(k)]; });
        if (e.code != G3API_ENROLL_DONE) {
            *why = "enrolment of finger " + std::to_string(fvc2002::kFirstFinger + f) + " gave " +
                   std::to_string(e.code);
            return nullptr;
        }
        made.push_back(e.bytes);
    }
    return &(cache[type] = std::move(made));
}

void quiet() { g_log_level = 7; }

double maxRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void BM_Extract(benchmark::State& state) {
    quiet();
    const int type = static_cast<int>(state.range(0));
    Algorithm algorithm(type);
    Image image;
    std::string why;
    if (algorithm.openResult() != G3API_OK || !capture(kEnrolDb, 101, 1, type, -1, &image, &why)) {
        state.SkipWithError(why.empty() ? "opening the algorithm failed" : why.c_str());
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const fpeval::Probe p = fpeval::extractProbe(image);
        if (p.code != G3API_OK) {
            state.SkipWithError(("extract_feature gave " + std::to_string(p.code)).c_str());
            break;
        }
        bytes = p.bytes.size();
    }
    state.counters["probe_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Extract)->Arg(19)->Arg(29)->Unit(benchmark::kMillisecond);

// The record that loads templates first .. first + count - 1.
_verify_init_ loadRecord(std::vector<std::vector<uint8_t>>& templates, int first, int count) {
    _verify_init_ load{};
    load.count = count;
    for (int i = 0; i < count; ++i) {
        load.templates[i] = templates[static_cast<size_t>(first + i)].data();
        load.sizes[i] = static_cast<int32_t>(templates[static_cast<size_t>(first + i)].size());
    }
    return load;
}

// One load-verify-unload per group of at most five templates.
int verifyAgainst(const std::vector<std::vector<uint8_t>>& all, int n, const fpeval::Probe& probe, int* best) {
    std::vector<std::vector<uint8_t>> copies(all.begin(), all.begin() + n);
    std::vector<uint8_t> learned(G3API_TEMPLATE_OUT_BYTES);
    for (int first = 0; first < n; first += G3API_MAX_TEMPLATES) {
        _verify_init_ load = loadRecord(copies, first, std::min(G3API_MAX_TEMPLATES, n - first));
        int rc = verify_init(&load);
        if (rc != G3API_OK) {
            return rc;
        }
        _verify_info_ info = fpeval::verifyRecord(probe.bytes, learned.data(), true);
        rc = verify(&info);
        verify_uninit();
        if (rc != G3API_OK && rc != G3API_NO_MATCH) {
            return rc;
        }
        *best = std::max(*best, info.score);
    }
    return G3API_OK;
}

// What the verification benchmarks share: the algorithm open for the
// benchmark's sensor type (argument 0), the templates of the enrolled fingers,
// how many of them to verify against (argument 1) and an impostor probe.
struct VerifySetUp {
    explicit VerifySetUp(benchmark::State& state)
        : type(static_cast<int>(state.range(0))), fingers(static_cast<int>(state.range(1))), algorithm(type) {
        quiet();
        std::string why = "opening the algorithm failed";
        Image image;
        if (algorithm.openResult() != G3API_OK || (all = templates(type, &why)) == nullptr ||
            !capture(kImpostorDb, 101, 1, type, -1, &image, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        probe = fpeval::extractProbe(image);
        if (probe.code != G3API_OK) {
            state.SkipWithError(("extract_feature gave " + std::to_string(probe.code)).c_str());
            return;
        }
        ok = true;
    }

    int type;
    int fingers;
    Algorithm algorithm;
    const std::vector<std::vector<uint8_t>>* all = nullptr;
    fpeval::Probe probe;
    bool ok = false;
};

void BM_Verify(benchmark::State& state) {
    VerifySetUp b(state);
    if (!b.ok) {
        return;
    }
    int best = 0;
    for (auto _ : state) {
        const int rc = verifyAgainst(*b.all, b.fingers, b.probe, &best);
        if (rc != G3API_OK) {
            state.SkipWithError(("verification gave " + std::to_string(rc)).c_str());
            break;
        }
    }
    if (state.error_occurred()) {
        return;
    }
    // One more round, outside the timing, for the heap peak.
    const size_t before = g_inUse;
    g_peak = g_inUse;
    verifyAgainst(*b.all, b.fingers, b.probe, &best);
    state.counters["peak_heap_KiB"] = static_cast<double>(g_peak - before) / 1024.0;
    state.counters["best_impostor_score"] = best;
    state.counters["max_rss_MiB"] = maxRssMiB();
}
BENCHMARK(BM_Verify)
    ->ArgsProduct({{19, 29}, {1, 5, 10}})
    ->ArgNames({"type", "fingers"})
    ->Unit(benchmark::kMillisecond);

void BM_VerifyLoaded(benchmark::State& state) {
    VerifySetUp b(state);
    if (!b.ok) {
        return;
    }
    std::vector<std::vector<uint8_t>> copies(b.all->begin(), b.all->begin() + b.fingers);
    _verify_init_ load = loadRecord(copies, 0, b.fingers);
    if (verify_init(&load) != G3API_OK) {
        state.SkipWithError("verify_init failed");
        return;
    }
    std::vector<uint8_t> learned(G3API_TEMPLATE_OUT_BYTES);
    for (auto _ : state) {
        _verify_info_ info = fpeval::verifyRecord(b.probe.bytes, learned.data(), true);
        const int rc = verify(&info);
        if (rc != G3API_OK && rc != G3API_NO_MATCH) {
            state.SkipWithError(("verify gave " + std::to_string(rc)).c_str());
            break;
        }
    }
    verify_uninit();
}
BENCHMARK(BM_VerifyLoaded)
    ->ArgsProduct({{19, 29}, {1, 5}})
    ->ArgNames({"type", "fingers"})
    ->Unit(benchmark::kMillisecond);

// Whole enrolments of finger 101 touch by touch; the time of setting up
// and closing each enrolment is left out.
void BM_EnrolTouch(benchmark::State& state) {
    quiet();
    const int type = static_cast<int>(state.range(0));
    Algorithm algorithm(type);
    std::vector<Image> touches;
    std::string why;
    if (algorithm.openResult() != G3API_OK || !enrolmentTouches(101, type, &touches, &why)) {
        state.SkipWithError(why.empty() ? "opening the algorithm failed" : why.c_str());
        return;
    }
    const int needed = fpeval::sensor(type)->touches;
    g3_enroll_context* context = nullptr;
    size_t next = 0;
    int enrolments = 0;
    auto begin = [&]() {
        next = 0;
        return fpeval::beginEnrolment(needed, &context) == G3API_OK;
    };
    if (!begin()) {
        state.SkipWithError("the enrolment context could not be set up");
        return;
    }
    for (auto _ : state) {
        const Image& image = touches[next];
        ++next;
        const int rc = fpeval::enrolTouch(context, image);
        const bool touchOutcome = rc == G3API_ENROLL_MORE || rc == G3API_ENROLL_REDUNDANT_COUNTED ||
                                  rc == G3API_BAD_IMAGE || rc == G3API_ENROLL_REDUNDANT;
        if (touchOutcome && next < touches.size()) {
            continue;
        }
        state.PauseTiming();
        enroll_uninit(context);
        context = nullptr;
        if (rc != G3API_ENROLL_DONE) {
            state.SkipWithError(("the enrolment did not complete: enroll_ex gave " + std::to_string(rc)).c_str());
            break;
        }
        ++enrolments;
        const bool ok = begin();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the enrolment context could not be set up");
            break;
        }
    }
    if (context != nullptr) {
        enroll_uninit(context);
    }
    state.counters["enrolments"] = enrolments;
}
BENCHMARK(BM_EnrolTouch)->Arg(19)->Arg(29)->Unit(benchmark::kMillisecond);

}  // namespace
