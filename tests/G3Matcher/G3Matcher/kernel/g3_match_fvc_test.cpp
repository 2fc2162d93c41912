// A first sanity figure of the matcher on real fingerprints: sensor windows
// of two impressions of one finger score higher than windows of different
// fingers (FVC2002 images read at test time; skipped without them).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Fvc2002Gtest.h"
#include "g3_extract.h"
#include "match_fixtures.h"
#include "sensor_images.h"

namespace {

using namespace matchfix;

struct Window {
    int db;
    int finger;
    int impression;
};

// Features of one impression's sensor window under the type's options.
Set featuresOf(const Window& w, int width, int height, const g3_option& o, fvc2002::Status* status) {
    const fvc2002::Loaded img = fvc2002::sensorWindow(w.db, w.finger, w.impression, width, height);
    *status = img.status;
    if (!img.ok()) {
        return nullptr;
    }
    sensorimg::RowImage image = sensorimg::rowImage(img.image.pixels, width, height);
    g3_features* out = nullptr;
    if (g3_extract(image.get(), width, height, &out, &o) != 0) {
        return nullptr;
    }
    return Set(out);
}

// Scores of impression 1 against impression 2 of fingers 101..104 (DB1): the
// diagonal is genuine. Empty when the images are not on this machine.
std::vector<std::vector<int>> scoreTable(uint32_t type, int width, int height, bool wholeTemplate) {
    g3_option o = optionFor(type);
    std::vector<Set> first, second;
    for (int finger = 101; finger <= 104; ++finger) {
        fvc2002::Status st{};
        Set a = featuresOf({1, finger, 1}, width, height, o, &st);
        if (st == fvc2002::Status::NotAvailable) {
            return {};
        }
        Set b = featuresOf({1, finger, 2}, width, height, o, &st);
        EXPECT_NE(nullptr, a) << finger;
        EXPECT_NE(nullptr, b) << finger;
        if (a == nullptr || b == nullptr) {
            return {};
        }
        first.push_back(std::move(a));
        second.push_back(std::move(b));
    }
    std::vector<std::vector<int>> table(first.size(), std::vector<int>(second.size(), 0));
    for (size_t i = 0; i < first.size(); ++i) {
        Enroll e = enrollOf({first[i].get()});
        for (size_t j = 0; j < second.size(); ++j) {
            Set b(g3_clone_features_plus(second[j].get()));
            int score = 0;
            const int rc = wholeTemplate ? g3_match_enroll(e.get(), b.get(), nullptr, &o, &score)
                                         : g3_match(first[i].get(), b.get(), &o, nullptr, &score);
            EXPECT_EQ(0, rc);
            table[i][j] = score;
        }
    }
    return table;
}

void expectSeparated(const std::vector<std::vector<int>>& table) {
    int worstGenuine = 1 << 30;
    int bestImpostor = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        for (size_t j = 0; j < table[i].size(); ++j) {
            if (i == j) {
                worstGenuine = std::min(worstGenuine, table[i][j]);
            } else {
                bestImpostor = std::max(bestImpostor, table[i][j]);
            }
        }
    }
    EXPECT_GT(worstGenuine, bestImpostor);
}

TEST(MatcherOnRealFingers, GenuineScoresAboveImpostors) {
    // Square windows, so that two impressions overlap well enough whatever
    // their placement: the type 19 settings (one rotation vote) through the
    // feature matcher, and type 29 (hypotheses, relational filter, raw image
    // kept) through the template matcher.
    const auto vote = scoreTable(19, 96, 96, false);
    if (vote.empty()) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    expectSeparated(vote);
    expectSeparated(scoreTable(29, 96, 96, true));
}

}  // namespace
