#pragma once
// Sensor-window crops of real fingerprints, cut at test time from the FVC2002
// set-B images (see tests/support/fvc), and the row images the extraction
// takes. The golden values of the extraction come from the same windows cut by
// reference/make_extract_fixtures.py.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fvc2002.h"
#include "img_util.h"

namespace sensorimg {

struct NamedWindow {
    const char* name;
    int db;
    int finger;
    int impression;
    int width;
    int height;
};

// 57 x 46 is the window of sensor type 19, 120 x 25 that of sensor type 29.
constexpr NamedWindow kWindows[] = {
    {"type19_db1_101_1", 1, 101, 1, 57, 46},  {"type19_db1_102_3", 1, 102, 3, 57, 46},
    {"type19_db3_105_2", 3, 105, 2, 57, 46},  {"type29_db1_101_1", 1, 101, 1, 120, 25},
    {"type29_db1_104_4", 1, 104, 4, 120, 25}, {"type29_db3_108_1", 3, 108, 1, 120, 25},
};

// The named window; a test passes the result to VT_FVC2002_REQUIRE
// (Fvc2002Gtest.h), which skips it on a machine without the images.
inline fvc2002::Loaded window(const std::string& name) {
    for (const NamedWindow& w : kWindows) {
        if (name == w.name) {
            return fvc2002::sensorWindow(w.db, w.finger, w.impression, w.width, w.height);
        }
    }
    fvc2002::Loaded unknown;
    unknown.status = fvc2002::Status::Invalid;
    unknown.message = "no sensor window " + name;
    return unknown;
}

struct ImageFree {
    void operator()(uint8_t** image) const { G3FreeImage(image); }
};
using RowImage = std::unique_ptr<uint8_t*, ImageFree>;

// A new row image (G3AllocByteImage) holding the pixels.
inline RowImage rowImage(const std::vector<uint8_t>& pixels, int width, int height) {
    RowImage image(G3AllocByteImage(width, height));
    std::copy(pixels.begin(), pixels.end(), image.get()[0]);
    return image;
}

}  // namespace sensorimg
