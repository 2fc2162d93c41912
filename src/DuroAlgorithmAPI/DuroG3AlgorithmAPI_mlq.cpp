// Matching a frame against a built-in library of reference frames. The
// library's feature sets are built a few at a time over the first calls, so
// that no single call pays for all of them.
//
// The reference frames are synthetic ridge fields made at compile time: two
// ridge systems of their own centre and spacing meet along a slanted seam,
// where ridges end and fork as on a finger.
#include <algorithm>
#include <cstring>
#include <memory>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"
#include "g3_match.h"

g3_features** g_qfeat = nullptr;

namespace {

// ---- Reference frames ----

struct ReferenceFrames {
    uint8_t pixels[G3API_MLQ_REFERENCES][G3API_MLQ_FRAME_BYTES];
};

constexpr uint32_t isqrt(uint32_t v) {
    uint32_t root = 0;
    uint32_t bit = 1u << 30;
    while (bit > v) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

constexpr uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// One ridge system: rings around (cx, cy), vertical distances stretched by
// stretch / 16, ridge spacing period pixels, shifted by phase / 16 pixels.
struct RidgeSystem {
    int32_t cx;
    int32_t cy;
    int32_t stretch;
    int32_t period;
    int32_t phase;
};

constexpr RidgeSystem ridgeSystem(uint32_t seed) {
    return RidgeSystem{static_cast<int32_t>(mix(seed) % 220) - 56,
                       static_cast<int32_t>(mix(seed + 1) % 90) - 35,
                       static_cast<int32_t>(mix(seed + 2) % 24) + 12,
                       static_cast<int32_t>(mix(seed + 3) % 4) + 6,
                       static_cast<int32_t>(mix(seed + 4) % 128)};
}

// Grey level of a ridge system at (x, y): a triangle profile from 40 (ridge)
// to 210 (valley).
constexpr int32_t ridgeLevel(const RidgeSystem& s, int32_t x, int32_t y) {
    const int32_t dx = x - s.cx;
    const int32_t dy = (y - s.cy) * s.stretch / 16;
    const int32_t r = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy) * 256u));
    const int32_t span = s.period * 16;
    const int32_t t = (r + s.phase) % span;
    const int32_t half = span / 2;
    const int32_t tri = t < half ? t : span - t;
    return 40 + 170 * tri / half;
}

constexpr ReferenceFrames makeReferenceFrames() {
    ReferenceFrames frames{};
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        const RidgeSystem a = ridgeSystem(static_cast<uint32_t>(j) * 16 + 1);
        const RidgeSystem b = ridgeSystem(static_cast<uint32_t>(j) * 16 + 9);
        // The seam: a line across the frame at a slant of its own.
        const int32_t slope = static_cast<int32_t>(mix(static_cast<uint32_t>(j) + 7000) % 9) - 4;
        const int32_t offset = static_cast<int32_t>(mix(static_cast<uint32_t>(j) + 8000) % 60) + 24;
        for (int32_t y = 0; y < G3API_MLQ_FRAME_HEIGHT; ++y) {
            for (int32_t x = 0; x < G3API_MLQ_FRAME_WIDTH; ++x) {
                const bool first = x + slope * y < offset;
                const int32_t level = ridgeLevel(first ? a : b, x, y);
                const uint32_t n = mix(static_cast<uint32_t>((j * G3API_MLQ_FRAME_HEIGHT + y) *
                                                                 G3API_MLQ_FRAME_WIDTH + x) +
                                       0x9E3779B9u);
                const int32_t v = level + static_cast<int32_t>(n % 17) - 8;
                frames.pixels[j][y * G3API_MLQ_FRAME_WIDTH + x] =
                    static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return frames;
}

// Made once, on first use: 29 frames are too many steps for some compilers'
// constant evaluation.
const ReferenceFrames& referenceFrames() {
    static const ReferenceFrames frames = makeReferenceFrames();
    return frames;
}

// Feature sets built per call while fewer than this many exist.
constexpr int32_t kRefsPerCall = 5;
constexpr int32_t kRefsBuiltInSteps = 25;

struct SetFree {
    void operator()(g3_features* s) const { g3_free_features(s); }
};
using SetPtr = std::unique_ptr<g3_features, SetFree>;

// Extracts reference frame j: 0 or the extraction's failure.
int extractReference(int j, g3_features** out) {
    const int rc = g3_extract_flat(referenceFrames().pixels[j], G3API_MLQ_FRAME_WIDTH,
                                   G3API_MLQ_FRAME_HEIGHT, out, g_g3_option);
    return rc == G3_OK && *out != nullptr ? G3API_OK : (rc != G3_OK ? rc : G3API_ERR_INVALID);
}

void releaseLibrary() {
    if (g_qfeat == nullptr) {
        return;
    }
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        g3_free_features(g_qfeat[j]);
    }
    KSFree(g_qfeat);
    g_qfeat = nullptr;
}

}  // namespace

const uint8_t* mlq_reference_frame(int index) {
    return index >= 0 && index < G3API_MLQ_REFERENCES ? referenceFrames().pixels[index] : nullptr;
}

mlq_context* g3api_mlq_init() {
    G3API_LOG(G3_LOG_TRACE, "996201==>");
    // One library at a time: a second one would orphan the first's sets.
    if (g_qfeat != nullptr) {
        G3API_LOG(G3_LOG_ERROR, "996204==>Fail");
        return nullptr;
    }
    auto* ctx = static_cast<mlq_context*>(KSCAlloc(1, sizeof(mlq_context)));
    if (ctx == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "996202==>Fail");
        return nullptr;
    }
    g_qfeat = static_cast<g3_features**>(KSCAlloc(G3API_MLQ_REFERENCES, sizeof(g3_features*)));
    if (g_qfeat == nullptr) {
        KSFree(ctx);
        G3API_LOG(G3_LOG_ERROR, "996203==>Fail");
        return nullptr;
    }
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        ctx->scores[j] = -1;
    }
    G3API_LOG(G3_LOG_TRACE, "9962FF==>");
    return ctx;
}

int g3api_match_mlq(mlq_context* ctx, const uint8_t* frame) {
    G3API_LOG(G3_LOG_TRACE, "996301==>");
    if (ctx == nullptr || frame == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr || g_qfeat == nullptr) {
        return G3API_ERR_STATE;
    }
    g3_features* extracted = nullptr;
    int rc = g3_extract_flat(frame, G3API_MLQ_FRAME_WIDTH, G3API_MLQ_FRAME_HEIGHT, &extracted,
                             g_g3_option);
    SetPtr probe(extracted);
    if (rc != G3_OK || probe == nullptr) {
        rc = rc != G3_OK ? rc : G3API_ERR_INVALID;
        G3API_LOG(G3_LOG_ERROR, "996302==>Extract Fail %d", rc);
        return rc;
    }
    // A few more references each call until 25 exist, then the rest. The
    // count is the caller's to write: both loops take it within the library.
    const int32_t start = std::clamp<int32_t>(ctx->ref_count, 0, G3API_MLQ_REFERENCES);
    const int32_t end =
        start < kRefsBuiltInSteps ? std::min(start + kRefsPerCall, G3API_MLQ_REFERENCES) : G3API_MLQ_REFERENCES;
    for (int32_t j = start; j < end; ++j) {
        g3_free_features(g_qfeat[j]);
        g_qfeat[j] = nullptr;
        rc = extractReference(j, &g_qfeat[j]);
        if (rc != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "996305==>Extract Fail %d", rc);
            return rc;
        }
        ctx->ref_count = j + 1;
    }
    G3API_LOG(G3_LOG_TRACE, "996303==>%d %d", probe->count, ctx->ref_count);
    const int32_t built = std::clamp<int32_t>(ctx->ref_count, 0, G3API_MLQ_REFERENCES);
    for (int32_t j = 0; j < built; ++j) {
        if (g_qfeat[j] == nullptr) {
            continue;
        }
        // The matcher moves its second set: it gets a copy.
        SetPtr copy(g3_clone_features_plus(probe.get()));
        if (copy == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "996307==>Fail");
            return G3API_ERR_WORK_COPY;
        }
        g3_match_detail detail{};
        int score = 0;
        rc = g3_match(g_qfeat[j], copy.get(), g_g3_option, &detail, &score);
        if (rc != G3_OK) {
            g3_free_match_detail(&detail);
            G3API_LOG(G3_LOG_ERROR, "996308==>Fail %d", rc);
            return rc;
        }
        ctx->scores[j] = score;
        ctx->ref_dx[j] = detail.offset_x;
        ctx->ref_dy[j] = detail.offset_y;
        ctx->ref_rotation[j] = detail.rotation;
        g3_free_match_detail(&detail);
    }
    G3API_LOG(G3_LOG_TRACE, "9963FF==>");
    return G3API_OK;
}

int g3api_mlq_uninit(mlq_context* ctx) {
    G3API_LOG(G3_LOG_TRACE, "996401==>");
    if (ctx == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    releaseLibrary();
    KSFree(ctx);
    G3API_LOG(G3_LOG_TRACE, "9964FF==>");
    return G3API_OK;
}

int mlq_rundb_init() {
    if (g_qfeat != nullptr) {
        return G3API_ERR_STATE;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    g_qfeat = static_cast<g3_features**>(KSCAlloc(G3API_MLQ_REFERENCES, sizeof(g3_features*)));
    if (g_qfeat == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        const int rc = extractReference(j, &g_qfeat[j]);
        if (rc != G3API_OK) {
            releaseLibrary();
            return rc;
        }
    }
    return G3API_OK;
}

void mlq_rundb_uninit() { releaseLibrary(); }
