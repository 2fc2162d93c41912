/*
 * Runs an accuracy test of the fingerprint algorithm on FVC2002 images and collects genuine and
 * impostor match scores. runProtocol checks the configuration, loads every impression of each
 * finger, and cuts sensor-sized windows at repeatable random placements. It then opens one
 * Algorithm for the sensor type and enrols each finger from impressions 1 to 3. Probes are
 * extracted once from impressions starting at 4, and each template is scored against its own
 * finger's probes (genuine) and every other finger's probes (impostor), once per requested
 * learning mode. Each verifyProbe call loads a single template into the algorithm's verify state
 * and releases it again before returning.
 */
#include "evaluation.h"

#include <array>

#include "DuroG3AlgorithmAPI.h"
#include "g3_dl_interface.h"

namespace fpeval {

namespace {

// Enrolment parameters the driver sets (touch count, count redundant touches).
constexpr unsigned long kParamTouches = 1215;
constexpr unsigned long kParamCountRedundant = 1229;
// Weight table of the match predictor, installed right after opening.
constexpr int kPredictorTable = 2101;
// Configuration key that reads the match threshold.
constexpr int kKeyThreshold = 2002;
// Largest probe envelope: 40960 compressed bytes and 5 envelope bytes.
constexpr int kProbeCapacity = 40965;

// Identifiers that keep the random draws of touches and probes apart.
constexpr uint64_t kEnrolDraw = 1;
constexpr uint64_t kProbeDraw = 2;
constexpr int kFirstProbeImpression = 4;
constexpr int kEnrolImpressions = 3;

// A NOT_READY answer means the entry point is absent from this build, so runProtocol stops with
// RunStatus::NotReady instead of counting a failure.
bool notReady(int code) { return code == G3API_NOT_READY; }

}  // namespace

// open_ keeps the initialisation result, or the predictor-table result when initialisation
// succeeded, and runProtocol checks it before any other call.
Algorithm::Algorithm(int sensorType) {
    std::array<uint8_t, G3API_DECISION_DATA_BYTES> decision{};
    open_ = algorithm_initialization_by_sensor(decision.data(), decision.size(), static_cast<unsigned>(sensorType), 0);
    if (open_ == G3API_OK) {
        open_ = g3api_load_table(kPredictorTable, WGT_IMAGE_MATCH_PREDICT);
    }
}

// The algorithm is uninitialised even when opening failed, since the destructor does not look at
// open_.
Algorithm::~Algorithm() {
    std::array<uint8_t, G3API_DECISION_DATA_BYTES> decision{};
    algorithm_uninitialization(decision.data(), static_cast<int>(decision.size()));
}

// Returns -1 when the threshold cannot be read, so callers cannot confuse it with a real
// threshold.
int Algorithm::threshold() const {
    int value = 0;
    return g3api_get_algo_config(kKeyThreshold, &value) == G3API_OK ? value : -1;
}

// If any step fails, the context is freed and nulled, so the caller releases nothing; after
// success the caller owns it and must call enroll_uninit.
int beginEnrolment(int touches, g3_enroll_context** context) {
    *context = enroll_init();
    if (*context == nullptr) {
        return G3API_ERR_STATE;
    }
    int rc = set_enroll_context(*context, kParamTouches, static_cast<unsigned long>(touches));
    if (rc == G3API_OK) {
        rc = set_enroll_context(*context, kParamCountRedundant, 1);
    }
    if (rc != G3API_OK) {
        enroll_uninit(*context);
        *context = nullptr;
    }
    return rc;
}

int enrolTouch(g3_enroll_context* context, const Image& image) {
    // The driver passes no paint map and reads none of the other outputs.
    int progress = 0;
    int dx = 0;
    int dy = 0;
    int quality = 0;
    int direction = 0;
    int matched = 0;
    // Each pointer argument gets its own local, because enroll_ex writes all of them even though
    // only the return code is used.
    return enroll_ex(image.pixels.data(), image.width, image.height, context, &progress, 0, 0, &dx, &dy, &quality,
                     &direction, &matched);
}

// Enrolment keeps taking touches while the code is success, more-needed, redundant or bad-image.
// It stops at ENROLL_DONE, at any other code, or after maxTouches. If the touch limit is reached
// first, out.code keeps the last touch's code rather than ENROLL_DONE, and runProtocol then counts
// a failed enrolment. touch receives the zero-based index before the count is raised.
EnrolOutcome enrolFinger(int touches, int maxTouches, const std::function<Image(int)>& touch) {
    EnrolOutcome out;
    g3_enroll_context* context = nullptr;
    out.code = beginEnrolment(touches, &context);
    if (out.code != G3API_OK) {
        return out;
    }
    while (out.code == G3API_OK || out.code == G3API_ENROLL_MORE || out.code == G3API_ENROLL_REDUNDANT_COUNTED ||
           out.code == G3API_BAD_IMAGE || out.code == G3API_ENROLL_REDUNDANT) {
        if (out.touches >= maxTouches) {
            break;
        }
        const Image image = touch(out.touches);
        ++out.touches;
        out.code = enrolTouch(context, image);
        if (out.code == G3API_BAD_IMAGE) {
            ++out.badImages;
        } else if (out.code == G3API_ENROLL_REDUNDANT || out.code == G3API_ENROLL_REDUNDANT_COUNTED) {
            ++out.redundant;
        } else if (out.code == G3API_ENROLL_DONE) {
            int length = 0;
            const uint8_t* built = get_enroll_template(context, &length);
            // A finished enrolment without template bytes is reported as ERR_NO_MEMORY, so the
            // caller sees it as a failure.
            if (built == nullptr || length <= 0) {
                out.code = G3API_ERR_NO_MEMORY;
            } else {
                out.bytes.assign(built, built + length);
            }
            break;
        }
    }
    // Reached on every path once beginEnrolment succeeded, so the context is never leaked.
    enroll_uninit(context);
    return out;
}

// The buffer starts at full capacity and is cut to the reported length. Success with no bytes
// becomes ERR_EXTRACTION, so runProtocol counts it as failed to acquire.
Probe extractProbe(const Image& image) {
    Probe probe;
    probe.bytes.resize(kProbeCapacity);
    _extract_info info{};
    info.image = image.pixels.data();
    info.feature = probe.bytes.data();
    info.width = info.caller_width = image.width;
    info.height = info.caller_height = image.height;
    info.capacity = kProbeCapacity;
    probe.code = extract_feature(&info);
    probe.bytes.resize(probe.code == G3API_OK && info.length > 0 ? static_cast<size_t>(info.length) : 0);
    if (probe.code == G3API_OK && probe.bytes.empty()) {
        probe.code = G3API_ERR_EXTRACTION;
    }
    return probe;
}

// templateOut must stay valid until verify returns, because the algorithm writes the learned
// template there.
_verify_info_ verifyRecord(const std::vector<uint8_t>& probe, uint8_t* templateOut, bool learning) {
    _verify_info_ info{};
    info.probe = probe.data();
    info.probe_length = static_cast<int32_t>(probe.size());
    info.template_out = templateOut;
    info.selector = -1;
    info.learning = learning ? 1 : 0;
    return info;
}

VerifyOutcome verifyProbe(const std::vector<uint8_t>& templateBytes, const Probe& probe, bool learning) {
    VerifyOutcome out;
    // The comparison uses a copy of the template, so the caller's bytes stay untouched by loading.
    std::vector<uint8_t> candidate(templateBytes);
    _verify_init_ load{};
    load.templates[0] = candidate.data();
    load.sizes[0] = static_cast<int32_t>(candidate.size());
    load.count = 1;
    out.code = verify_init(&load);
    if (out.code != G3API_OK) {
        return out;
    }
    std::vector<uint8_t> learned(G3API_TEMPLATE_OUT_BYTES);
    _verify_info_ info = verifyRecord(probe.bytes, learned.data(), learning);
    out.code = verify(&info);
    verify_uninit();
    out.score = info.score;
    // A learned template is kept only when the flag is exactly 1 and the length is positive;
    // otherwise out.learned stays empty.
    out.updated = info.updated == 1 && info.template_out_length > 0;
    if (out.updated) {
        learned.resize(static_cast<size_t>(info.template_out_length));
        out.learned = std::move(learned);
    }
    return out;
}

std::vector<int> scoresOf(const std::vector<Comparison>& comparisons) {
    std::vector<int> scores;
    scores.reserve(comparisons.size());
    for (const Comparison& c : comparisons) {
        scores.push_back(c.score);
    }
    return scores;
}

namespace {

struct FingerImages {
    int finger = 0;
    std::array<Image, fvc2002::kImpressions> impressions;
    std::array<fvc2002::Point, fvc2002::kImpressions> centres;
};

struct ProbeOf {
    int finger = 0;
    int impression = 0;
    int crop = 0;
    Probe probe;
};

// Returns the counters gathered so far, so an early stop still reports partial progress.
RunResult stopped(RunResult r, RunStatus status, std::string message) {
    r.status = status;
    r.message = std::move(message);
    return r;
}

}  // namespace

RunResult runProtocol(const Config& config) {
    RunResult r;
    const Sensor* s = sensor(config.type);
    const fvc2002::Database* d = fvc2002::database(config.db);
    // !(scale > 0) also rejects NaN. impressions is limited to the impressions from
    // kFirstProbeImpression through the last one.
    if (s == nullptr || d == nullptr || config.fingers < 1 ||
        config.fingers > fvc2002::kLastFinger - fvc2002::kFirstFinger + 1 || config.crops < 1 ||
        config.impressions < 1 || config.impressions > fvc2002::kImpressions - kFirstProbeImpression + 1 ||
        !(config.scale > 0)) {
        return stopped(r, RunStatus::Failed, "bad configuration");
    }
    r.fingers = config.fingers;

    std::vector<FingerImages> fingers(static_cast<size_t>(config.fingers));
    for (int i = 0; i < config.fingers; ++i) {
        FingerImages& f = fingers[static_cast<size_t>(i)];
        f.finger = fvc2002::kFirstFinger + i;
        for (int imp = 1; imp <= fvc2002::kImpressions; ++imp) {
            fvc2002::Loaded l = fvc2002::load(config.db, f.finger, imp);
            if (!l.ok()) {
                // A missing database maps to NoData, which the smoke test turns into a skip
                // instead of a failure.
                return stopped(r, l.status == fvc2002::Status::NotAvailable ? RunStatus::NoData : RunStatus::Failed,
                               l.message);
            }
            // The centre must be taken before the image is moved into the array.
            f.centres[static_cast<size_t>(imp - 1)] = fvc2002::darkCentre(l.image);
            f.impressions[static_cast<size_t>(imp - 1)] = std::move(l.image);
        }
    }
    double windowWidth = 0;
    double windowHeight = 0;
    windowSize(*s, d->dpi, config.scale, &windowWidth, &windowHeight);
    auto capture = [&](const FingerImages& f, int impression, uint64_t draw, uint64_t index) {
        const Image& image = f.impressions[static_cast<size_t>(impression - 1)];
        // The key of seed, database, finger, draw and index makes each window repeatable, and
        // keeps enrolment and probe draws apart.
        Random random = Random::forKey(config.seed, static_cast<uint64_t>(config.db),
                                       static_cast<uint64_t>(f.finger), draw, index);
        const Window w = touchWindow(image, f.centres[static_cast<size_t>(impression - 1)], *s, windowWidth,
                                     windowHeight, randomPlacement(random));
        return cutWindow(image, w);
    };

    // On every return after this point the algorithm is closed by its destructor.
    Algorithm algorithm(config.type);
    if (algorithm.openResult() != G3API_OK) {
        return stopped(r, RunStatus::Failed, "opening the algorithm gave " + std::to_string(algorithm.openResult()));
    }
    r.threshold = algorithm.threshold();

    // Enrolment: up to three images per touch the enrolment needs.
    std::vector<std::vector<uint8_t>> templates(fingers.size());
    for (size_t i = 0; i < fingers.size(); ++i) {
        const FingerImages& f = fingers[i];
        // The finger needs s->touches accepted touches, with at most three times as many attempts.
        // Touch k uses impression 1 + k % 3, so k = 3 reuses impression 1 with a fresh placement.
        const EnrolOutcome e = enrolFinger(s->touches, 3 * s->touches, [&](int k) {
            return capture(f, 1 + k % kEnrolImpressions, kEnrolDraw, static_cast<uint64_t>(k));
        });
        r.enrolTouches += e.touches;
        r.enrolBadImages += e.badImages;
        // A single NOT_READY during enrolment ends the whole run, because no later stage could
        // work.
        if (notReady(e.code)) {
            return stopped(r, RunStatus::NotReady, "enrolment is not part of this build of the algorithm");
        }
        if (e.code == G3API_ENROLL_DONE) {
            templates[i] = e.bytes;
            r.enrolled.push_back(f.finger);
        } else {
            ++r.failedToEnrol;
        }
    }

    // Probes: extracted once, compared with every template.
    std::vector<std::vector<ProbeOf>> probes(fingers.size());
    for (size_t i = 0; i < fingers.size(); ++i) {
        for (int imp = kFirstProbeImpression; imp < kFirstProbeImpression + config.impressions; ++imp) {
            for (int c = 0; c < config.crops; ++c) {
                ProbeOf p;
                p.finger = fingers[i].finger;
                p.impression = imp;
                p.crop = c;
                // The index imp * 1000 + c gives each probe its own draw; for example, impression
                // 4, crop 1 gives 4001.
                p.probe = extractProbe(capture(fingers[i], imp, kProbeDraw, static_cast<uint64_t>(imp * 1000 + c)));
                ++r.probes;
                if (notReady(p.probe.code)) {
                    return stopped(r, RunStatus::NotReady, "probe extraction is not part of this build of the algorithm");
                }
                // Failed probes are counted and dropped, so the comparison lists hold only
                // extracted probes.
                if (p.probe.code != G3API_OK) {
                    ++r.failedToAcquire;
                    continue;
                }
                probes[i].push_back(std::move(p));
            }
        }
    }

    // The mode without learning runs first; each mode produces one ModeResult.
    std::vector<bool> modes;
    if (config.withoutLearning) {
        modes.push_back(false);
    }
    if (config.withLearning) {
        modes.push_back(true);
    }
    for (bool learning : modes) {
        ModeResult m;
        m.learning = learning;
        for (size_t i = 0; i < fingers.size(); ++i) {
            if (templates[i].empty()) {
                continue;
            }
            // Every mode starts again from the enrolled template, so learning in one mode cannot
            // affect another.
            std::vector<uint8_t> current = templates[i];
            auto compare = [&](const ProbeOf& p, bool learn, std::vector<Comparison>* into) {
                VerifyOutcome v = verifyProbe(current, p.probe, learn);
                if (notReady(v.code)) {
                    return false;
                }
                // Codes other than OK and NO_MATCH are counted as errors, leave no Comparison and
                // do not stop the run.
                if (v.code != G3API_OK && v.code != G3API_NO_MATCH) {
                    ++m.errors;
                    return true;
                }
                into->push_back({fingers[i].finger, p.finger, p.impression, p.crop, v.code, v.score});
                if (learn && v.updated) {
                    // A learned template replaces current, so the finger's later genuine and
                    // impostor comparisons use it.
                    current = std::move(v.learned);
                    ++m.updates;
                }
                return true;
            };
            for (const ProbeOf& p : probes[i]) {
                if (!compare(p, learning, &m.genuine)) {
                    return stopped(r, RunStatus::NotReady, "verification is not part of this build of the algorithm");
                }
            }
            for (size_t j = 0; j < fingers.size(); ++j) {
                if (j == i) {
                    continue;
                }
                for (const ProbeOf& p : probes[j]) {
                    // Impostor comparisons never learn, so only a finger's own probes can update
                    // its template.
                    if (!compare(p, false, &m.impostor)) {
                        return stopped(r, RunStatus::NotReady,
                                       "verification is not part of this build of the algorithm");
                    }
                }
            }
        }
        r.modes.push_back(std::move(m));
    }
    return r;
}

}  // namespace fpeval
