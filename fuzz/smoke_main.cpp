// The fuzz targets' smoke run in the ordinary test build: every target's
// entry is compiled in here under a name of its own (see CMakeLists.txt),
// and one run replays a target's seed folder through it, then variants of
// each seed: cuts, flipped bits, edge values, inserted, dropped and doubled
// bytes. The sanitizers of the test build turn any fault into a failed run.
// It is no fuzzing (no coverage guides it); scripts/fuzz.sh does that.
//
//   vt_fuzz_smoke <target> <folder>...
//
// The seeds always run whole; then the variants run until
// VT_FUZZ_SMOKE_SECONDS (default 1) are spent, in a fixed order, so a fast
// target gets through all of them and a slow one through the first.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "smoke_targets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The input in a buffer of its own size, so a read past it is caught; an
// empty one, as libFuzzer gives it, at a valid address.
void run(FuzzEntry entry, const Bytes& input, size_t* runs) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() == 0 ? 1 : input.size()]);
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    entry(copy.get(), input.size());
    ++*runs;
}

bool readFile(const std::string& path, Bytes* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        files.push_back(folder + "/" + e->d_name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

// xorshift64*: the same variants on every run and machine.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed | 1) {}
    uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

private:
    uint64_t m_state;
};

uint64_t hashOf(const Bytes& b) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Variant i of a seed, made when it is run (the seeds of a target may be
// many). The cheapest and most telling come first: the cuts at the ends
// (short replies) and a lost first byte, then random changes, each drawn
// from the seed's hash and i, so every run makes the same ones. False when
// the seed has no variant i.
constexpr size_t kCuts = 8;
constexpr size_t kVariants = kCuts + 64;

bool variantOf(const Bytes& seed, size_t i, Bytes* v) {
    const size_t n = seed.size();
    if (i < kCuts) {
        const size_t cuts[kCuts - 1] = {1, 2, 3, n / 2, n - 1, n - 2, n - 3};
        if (i == kCuts - 1) {
            if (n <= 1) return false;
            v->assign(seed.begin() + 1, seed.end());
            return true;
        }
        if (cuts[i] == 0 || cuts[i] >= n) return false;
        v->assign(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
        return true;
    }
    if (n == 0) return false;
    Random rnd(hashOf(seed) ^ (0x9E3779B97F4A7C15ULL * i));
    static const uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    *v = seed;
    const int changes = 1 + static_cast<int>(rnd.below(4));
    for (int c = 0; c < changes && !v->empty(); ++c) {
        const size_t at = rnd.below(v->size());
        const auto pos = v->begin() + static_cast<std::ptrdiff_t>(at);
        switch (rnd.below(6)) {
        case 0: (*v)[at] ^= static_cast<uint8_t>(1u << rnd.below(8)); break;
        case 1: (*v)[at] = edges[rnd.below(sizeof edges)]; break;
        case 2: (*v)[at] = static_cast<uint8_t>(rnd.next()); break;
        case 3: v->insert(pos, static_cast<uint8_t>(rnd.next())); break;
        case 4: v->erase(pos); break;
        default: {  // a run of bytes written twice (a repeated field)
            const size_t len = 1 + rnd.below(std::min<size_t>(16, v->size() - at));
            const Bytes run(pos, pos + static_cast<std::ptrdiff_t>(len));
            v->insert(v->begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <folder>...\n", argv[0]);
        return 2;
    }
    FuzzEntry entry = nullptr;
    for (const FuzzTarget& t : kFuzzTargets) {
        if (std::strcmp(t.name, argv[1]) == 0) entry = t.entry;
    }
    if (entry == nullptr) {
        std::fprintf(stderr, "no target %s\n", argv[1]);
        return 2;
    }
    std::vector<Bytes> seeds;
    for (int i = 2; i < argc; ++i) {
        for (const std::string& path : filesIn(argv[i])) {
            Bytes b;
            if (!readFile(path, &b)) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            seeds.push_back(std::move(b));
        }
    }
    // A target without seeds would pass without reaching its decoder.
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds for %s\n", argv[1]);
        return 2;
    }

    size_t runs = 0;
    run(entry, Bytes(), &runs);
    for (const Bytes& s : seeds) run(entry, s, &runs);

    // The variants' time starts after the seeds, so that a target with many
    // or slow seeds still gets its share.
    const char* budgetText = std::getenv("VT_FUZZ_SMOKE_SECONDS");
    const double budget = budgetText != nullptr ? std::atof(budgetText) : 1.0;
    const auto start = std::chrono::steady_clock::now();
    auto spent = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budget;
    };
    // Round by round over the seeds, so a slow target still varies each.
    bool stopped = false;
    Bytes v;
    for (size_t i = 0; i < kVariants && !stopped; ++i) {
        for (const Bytes& s : seeds) {
            if (variantOf(s, i, &v)) run(entry, v, &runs);
            if (spent()) {
                stopped = true;
                break;
            }
        }
    }
    // On standard error: a target may have sent standard output elsewhere.
    std::fprintf(stderr, "%s: %zu seeds, %zu inputs%s\n", argv[1], seeds.size(), runs, stopped ? " (time budget spent)" : "");
    return 0;
}
