#pragma once
// Measuring the host fingerprint algorithm on FVC2002 set B through its flat
// interface, called in the order the match-on-host modules call it.
//
// Protocol, per database: every finger is enrolled from random touches
// (shift and small turn) cut from impressions 1-3 (touch k from impression
// 1 + k mod 3) until the enrolment completes, with the driver's press count;
// every finger gives `crops` random probes from each of impressions 4-8.
// Genuine comparisons: a finger's template against its own probes; impostor
// comparisons: every template against the probes of the other fingers of the
// same database. Without learning the templates never change. With learning
// each finger's genuine probes are verified in order (impression 4 first)
// with learning on, an updated template replacing the old one as the driver
// stores it; the impostor probes are then compared with learning off against
// the learned template, so that their scores do not depend on their order.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "geometry.h"

namespace fpeval {

// The algorithm opened for one sensor type as the driver opens it: empty
// (zero) decision data, then the match predictor's weight table. Closed when
// the object goes.
class Algorithm {
public:
    explicit Algorithm(int sensorType);
    ~Algorithm();
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;

    int openResult() const { return open_; }
    // The match threshold of the opened algorithm (the policy's entry 0).
    int threshold() const;

private:
    int open_;
};

struct EnrolOutcome {
    int code = 0;                // 2 complete; else the failing result
    std::vector<uint8_t> bytes;  // the enveloped template when complete
    int touches = 0;             // images offered
    int badImages = 0;           // touches refused as bad images (-1)
    int redundant = 0;           // touches redundant (4 counted, -8 not)
};

// ---- Single calls as the driver makes them ----

// A new enrolment context with `touches` touches (id 1215) and redundant
// touches counted (id 1229 = 1): 0, or the failing result (the context is
// then released and *context is null).
int beginEnrolment(int touches, g3_enroll_context** context);
// One touch through enroll_ex (modes 0 and 2 reach the touch enrolment).
int enrolTouch(g3_enroll_context* context, const Image& image);
// A verification record for a probe: every loaded template tried, learning
// as asked, an updated template written to templateOut (which must hold
// G3API_TEMPLATE_OUT_BYTES).
_verify_info_ verifyRecord(const std::vector<uint8_t>& probe, uint8_t* templateOut, bool learning);

// Enrols one finger: beginEnrolment, then touch(k) for k = 0, 1, ...
// through enrolTouch until the enrolment completes, a result other than a
// touch outcome comes, or `maxTouches` images were offered.
EnrolOutcome enrolFinger(int touches, int maxTouches, const std::function<Image(int)>& touch);

struct Probe {
    int code = 0;  // 0, or the failing result of the extraction
    std::vector<uint8_t> bytes;
};
Probe extractProbe(const Image& image);

struct VerifyOutcome {
    int code = 0;   // 0 match, 104 no match, else an error
    int score = 0;
    bool updated = false;
    std::vector<uint8_t> learned;  // the re-enveloped template when updated
};
// One comparison as the driver makes it for one candidate: load the one
// template, verify the probe, unload.
VerifyOutcome verifyProbe(const std::vector<uint8_t>& templateBytes, const Probe& probe, bool learning);

// ---- The protocol ----

struct Config {
    int db = 1;          // 1..4
    int type = 19;       // 19 or 29
    double scale = 1.0;  // window scale (1 = the 500 dpi assumption)
    uint64_t seed = 1;
    int fingers = 10;      // the first n fingers of the database
    int crops = 5;         // probes per impression
    int impressions = 5;   // probe impressions 4 .. 3 + n
    bool withoutLearning = true;
    bool withLearning = true;
};

struct Comparison {
    int templateFinger = 0;
    int probeFinger = 0;
    int impression = 0;
    int crop = 0;
    int code = 0;  // result of verify
    int score = 0;
};

struct ModeResult {
    bool learning = false;
    std::vector<Comparison> genuine;
    std::vector<Comparison> impostor;
    int errors = 0;    // comparisons that ended in an error (not in the lists)
    int updates = 0;   // templates changed by learning
};

enum class RunStatus {
    Ok,
    NoData,     // the images are not on this machine
    NotReady,   // the algorithm's entries are not part of this build
    Failed,     // anything else: see message
};

struct RunResult {
    RunStatus status = RunStatus::Ok;
    std::string message;
    int threshold = 0;
    int fingers = 0;
    int failedToEnrol = 0;
    std::vector<int> enrolled;  // fingers with a template
    int enrolTouches = 0;
    int enrolBadImages = 0;
    int probes = 0;
    int failedToAcquire = 0;  // probes whose extraction failed
    std::vector<ModeResult> modes;
};

RunResult runProtocol(const Config& config);

// Scores of the comparisons that reached a result.
std::vector<int> scoresOf(const std::vector<Comparison>& comparisons);

}  // namespace fpeval
