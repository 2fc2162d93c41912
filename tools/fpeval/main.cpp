// fpeval: accuracy of the host fingerprint algorithm on FVC2002 set B with
// emulated small-sensor captures. See evaluation.h for the protocol and
// README.md ("Accuracy and speed") for the figures it gave.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation.h"
#include "metrics.h"
#include "plat_log_linux.h"
#include "plots.h"

namespace {

using namespace fpeval;

// The FAR at which the FRR is reported; it also sets the impostor count below which that figure is
// noted as meaning no accepted impostor.
constexpr double kTargetFar = 1e-3;
constexpr uint32_t kQuietLevel = 7;  // above every trace level of the algorithm

// Each database in dbs is run at each scale in scales, one protocol run per pair, with the other
// fields copied into its Config.
struct Options {
    std::vector<int> dbs{1};
    int type = 19;
    std::vector<double> scales{1.0};
    uint64_t seed = 1;
    std::string out = "fpeval-out";
    int fingers = 10;
    int crops = 5;
    bool withoutLearning = true;
    bool withLearning = true;
    bool trace = false;
};

void usage(std::ostream& os) {
    os << "usage: fpeval [options]\n"
          "  --db N|all        database 1..4 of FVC2002 set B (default 1)\n"
          "  --type 19|29      sensor type to emulate (default 19)\n"
          "  --scale F         window scale, 1 = working image at 500 dpi (default 1)\n"
          "  --sweep           scales 0.8, 1.0 and 1.2\n"
          "  --seed N          seed of the random touches and probes (default 1)\n"
          "  --out DIR         folder for score lists and pictures (default fpeval-out)\n"
          "  --quick           3 fingers, 2 probes per impression\n"
          "  --fingers N       first N fingers of the database (1..10, default 10)\n"
          "  --crops N         probes per impression 4..8 (default 5)\n"
          "  --learning off|on|both   (default both)\n"
          "  --trace           print every trace line of the algorithm\n"
          "The images are read from $VT_FVC2002_DIR, else from "
       << fvc2002::dataDir() << ".\n";
}

// errno is cleared first because strtol only sets it on overflow; an empty string, trailing
// characters such as "12x" or a value outside [lo, hi] all fail without touching *out.
bool parseInt(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop skips it; nullptr when the option
        // is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long v = 0;
        if (a == "--db") {
            const char* s = value();
            if (s == nullptr) {
                return false;
            }
            if (std::strcmp(s, "all") == 0) {
                o->dbs = {1, 2, 3, 4};
            } else if (parseInt(s, 1, fvc2002::kDatabases, &v)) {
                o->dbs = {static_cast<int>(v)};
            } else {
                return false;
            }
        } else if (a == "--type") {
            const char* s = value();
            // The range only keeps the cast to int meaningful; the sensor lookup is what limits
            // the type to the table's entries.
            if (s == nullptr || !parseInt(s, 0, 1000, &v) || sensor(static_cast<int>(v)) == nullptr) {
                return false;
            }
            o->type = static_cast<int>(v);
        } else if (a == "--scale") {
            const char* s = value();
            char* end = nullptr;
            const double f = s != nullptr ? std::strtod(s, &end) : 0;
            // The negated range test also rejects NaN, for which both comparisons are false.
            if (s == nullptr || end == s || *end != '\0' || !(f >= 0.25 && f <= 4)) {
                return false;
            }
            o->scales = {f};
        } else if (a == "--sweep") {
            // Options apply in order and replace earlier ones: "--sweep --scale 1" runs only scale
            // 1.
            o->scales = {0.8, 1.0, 1.2};
        } else if (a == "--seed") {
            const char* s = value();
            char* end = nullptr;
            errno = 0;
            // errno catches values too large for the type; no range is imposed.
            const unsigned long long seed = s != nullptr ? std::strtoull(s, &end, 10) : 0;
            if (s == nullptr || end == s || *end != '\0' || errno != 0) {
                return false;
            }
            o->seed = seed;
        } else if (a == "--out") {
            const char* s = value();
            if (s == nullptr || *s == '\0') {
                return false;
            }
            o->out = s;
        } else if (a == "--quick") {
            // A later --fingers or --crops overrides either value.
            o->fingers = 3;
            o->crops = 2;
        } else if (a == "--fingers") {
            const char* s = value();
            if (s == nullptr || !parseInt(s, 1, 10, &v)) {
                return false;
            }
            o->fingers = static_cast<int>(v);
        } else if (a == "--crops") {
            const char* s = value();
            if (s == nullptr || !parseInt(s, 1, 100, &v)) {
                return false;
            }
            o->crops = static_cast<int>(v);
        } else if (a == "--learning") {
            const char* s = value();
            if (s == nullptr) {
                return false;
            }
            const std::string m = s;
            if (m != "off" && m != "on" && m != "both") {
                return false;
            }
            // "off" runs only the mode without learning, "on" only the one with learning, "both"
            // runs both.
            o->withoutLearning = m != "on";
            o->withLearning = m != "off";
        } else if (a == "--trace") {
            o->trace = true;
        } else {
            return false;
        }
    }
    return true;
}

// 0.0123 prints as "1.23%".
std::string pct(double rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f%%", rate * 100);
    return buf;
}

bool writeFile(const std::filesystem::path& path, const std::string& content) {
    // Truncates any earlier file; the stream state after writing turns an open or write failure
    // into false.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    return static_cast<bool>(f);
}

// Genuine rows come before impostor rows; comparisons that ended in an error are not in the lists
// and so not in the file.
std::string scoreCsv(const ModeResult& m) {
    std::ostringstream os;
    os << "kind,template_finger,probe_finger,impression,crop,result,score\n";
    for (const auto* list : {&m.genuine, &m.impostor}) {
        const char* kind = list == &m.genuine ? "genuine" : "impostor";
        for (const Comparison& c : *list) {
            os << kind << ',' << c.templateFinger << ',' << c.probeFinger << ',' << c.impression << ',' << c.crop
               << ',' << c.code << ',' << c.score << '\n';
        }
    }
    return os.str();
}

// One line of the summary table per database, scale and learning mode.
struct Row {
    std::string name;
    double scale = 0;
    bool learning = false;
    std::string eer;
    std::string frrAtFar;
    std::string farAtThreshold;
    std::string frrAtThreshold;
    std::string fte;
    std::string fta;
    size_t genuine = 0;
    size_t impostor = 0;
};

// Returns 0 on success, 1 on a failure of this run, 2 when the images are absent and 3 when the
// algorithm is not built in; main stops on 2 and 3.
int runOne(const Options& o, int db, double scale, std::vector<Row>* rows) {
    Config c;
    c.db = db;
    c.type = o.type;
    c.scale = scale;
    c.seed = o.seed;
    c.fingers = o.fingers;
    c.crops = o.crops;
    c.withoutLearning = o.withoutLearning;
    c.withLearning = o.withLearning;
    const RunResult r = runProtocol(c);
    // db comes from parseOptions, within 1..kDatabases.
    const std::string dbName = fvc2002::database(db)->name;
    char scaleText[16];
    std::snprintf(scaleText, sizeof scaleText, "%.2f", scale);
    const std::string name = dbName + " type " + std::to_string(o.type) + " scale " + scaleText;
    if (r.status != RunStatus::Ok) {
        std::cerr << name << ": " << r.message << "\n";
        return r.status == RunStatus::NoData ? 2 : r.status == RunStatus::NotReady ? 3 : 1;
    }
    // One folder per database, type and scale, the scale written with two decimals, for example a
    // suffix of _t19_s1.00.
    const std::filesystem::path dir = std::filesystem::path(o.out) /
                                      (dbName + "_t" + std::to_string(o.type) + "_s" + scaleText);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }

    std::ostringstream report;
    const double fte = static_cast<double>(r.failedToEnrol) / r.fingers;
    // Guards against a run with no probes.
    const double fta = r.probes > 0 ? static_cast<double>(r.failedToAcquire) / r.probes : 0;
    report << name << " seed " << o.seed << ": threshold " << r.threshold << "; fingers " << r.fingers
           << ", failed to enrol " << r.failedToEnrol << " (" << pct(fte) << "), enrolment images " << r.enrolTouches
           << " (bad " << r.enrolBadImages << "); probes " << r.probes << ", failed to acquire "
           << r.failedToAcquire << " (" << pct(fta) << ")\n";
    std::vector<Curve> curves;
    for (const ModeResult& m : r.modes) {
        const std::vector<int> g = scoresOf(m.genuine);
        const std::vector<int> im = scoresOf(m.impostor);
        const auto eer = equalErrorRate(g, im);
        const auto atFar = frrAtFar(g, im, kTargetFar);
        // At the operating point an impostor counts as accepted only with code 0; a genuine
        // comparison counts as rejected on any other code, no match included.
        size_t falseAccepts = 0;
        for (const Comparison& cmp : m.impostor) {
            falseAccepts += cmp.code == 0 ? 1 : 0;
        }
        size_t falseRejects = 0;
        for (const Comparison& cmp : m.genuine) {
            falseRejects += cmp.code != 0 ? 1 : 0;
        }
        const double farOp = im.empty() ? 0 : static_cast<double>(falseAccepts) / im.size();
        const double frrOp = g.empty() ? 0 : static_cast<double>(falseRejects) / g.size();
        const char* mode = m.learning ? "with learning" : "without learning";
        report << "  " << mode << ": genuine " << g.size() << ", impostor " << im.size() << "; EER "
               << (eer ? pct(*eer) : "n/a") << "; FRR at FAR " << kTargetFar << ": "
               << (atFar ? pct(atFar->frr) + " (threshold " + std::to_string(atFar->threshold) + ", FAR " +
                               pct(atFar->far) + ")"
                         : "n/a")
               << "; at the threshold " << r.threshold << ": FAR " << pct(farOp) << " FRR " << pct(frrOp)
               << "; template updates " << m.updates << ", errors " << m.errors << "\n";
        // With fewer than 1000 impostor scores a single accept already exceeds the target, for
        // example 1 of 900 is 0.11%, so the FRR figure then needs a threshold that accepts none.
        if (!im.empty() && im.size() < static_cast<size_t>(1.0 / kTargetFar)) {
            report << "    (fewer than " << static_cast<int>(1.0 / kTargetFar)
                   << " impostor comparisons: FAR " << kTargetFar << " means none accepted)\n";
        }
        const std::string suffix = m.learning ? "learning" : "no_learning";
        if (!writeFile(dir / ("scores_" + suffix + ".csv"), scoreCsv(m)) ||
            !writeFile(dir / ("histogram_" + suffix + ".svg"),
                       histogramSvg(name + ", " + mode, g, im, r.threshold))) {
            std::cerr << "cannot write into " << dir << "\n";
            return 1;
        }
        // Fixed colours keep the two modes apart on the DET picture.
        curves.push_back({mode, m.learning ? "#2ca02c" : "#1f77b4", rateCurve(g, im)});
        // Rows gather across every database and scale for the table printed at the end.
        rows->push_back({dbName, scale, m.learning, eer ? pct(*eer) : "n/a", atFar ? pct(atFar->frr) : "n/a",
                         pct(farOp), pct(frrOp), pct(fte), pct(fta), g.size(), im.size()});
    }
    if (!writeFile(dir / "det.svg", detSvg(name, curves)) || !writeFile(dir / "summary.txt", report.str())) {
        std::cerr << "cannot write into " << dir << "\n";
        return 1;
    }
    std::cout << report.str() << std::flush;
    return 0;
}

}  // namespace

// The exit status is 1 on bad options, 2 or 3 from the first run that reports them, else the worst
// of the runs' 0 or 1.
int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        usage(std::cerr);
        return 1;
    }
    // Without --trace the level sits above every trace level, silencing the algorithm's output.
    g_log_level = o.trace ? G3_LOG_TRACE : kQuietLevel;
    std::vector<Row> rows;
    int worst = 0;
    for (int db : o.dbs) {
        for (double scale : o.scales) {
            const int rc = runOne(o, db, scale, &rows);
            // Stops without printing the table, since the other runs would fail the same way.
            if (rc == 2 || rc == 3) {
                return rc;  // no data, or no algorithm: nothing else can run
            }
            worst = std::max(worst, rc);
        }
    }
    std::ostringstream table;
    // The header's 0.1% matches kTargetFar.
    table << "| database | type | scale | learning | EER | FRR at FAR 0.1% | FAR at threshold | FRR at threshold | FTE | "
             "FTA | genuine | impostor |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        char scaleText[16];
        std::snprintf(scaleText, sizeof scaleText, "%.2f", row.scale);
        table << "| " << row.name << " | " << o.type << " | " << scaleText << " | " << (row.learning ? "on" : "off")
              << " | " << row.eer << " | " << row.frrAtFar << " | " << row.farAtThreshold << " | "
              << row.frrAtThreshold << " | " << row.fte << " | " << row.fta << " | " << row.genuine << " | "
              << row.impostor << " |\n";
    }
    std::cout << "\n" << table.str();
    std::error_code ec;
    // Created here as well because no run may have created it, for example when every run failed
    // before making its folder.
    std::filesystem::create_directories(o.out, ec);
    writeFile(std::filesystem::path(o.out) / ("table_t" + std::to_string(o.type) + ".md"), table.str());
    return worst;
}
