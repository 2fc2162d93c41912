// The extraction pipeline on sensor-window crops of real fingerprints:
// compressed records against the independent reference
// (reference/pipeline_reference.py), sizes and maps of the driver's two
// sensor types, refusals, determinism, and the pipeline's own steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Fvc2002Gtest.h"
#include "KernelSysLib.h"
#include "extract_pipeline_golden.h"
#include "g3_dl_interface.h"
#include "g3_extract.h"
#include "g3_sensor_config.h"
#include "img_util_fixtures.h"
#include "nnet_test_util.h"
#include "sensor_images.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sensorimg::rowImage;

// Deleter that lets Features release a set through g3_free_features; unique_ptr skips the deleter
// for a null pointer, so a refused extraction never passes null to it.
struct FeaturesFree {
    void operator()(g3_features* f) const { g3_free_features(f); }
};
using Features = std::unique_ptr<g3_features, FeaturesFree>;

// Starts from a zeroed option and lets g3api_set_opt fill the defaults for the sensor type. A
// nonzero return is only a non-fatal failure, so the test goes on with whatever was filled.
g3_option optionFor(uint32_t type) {
    g3_option o{};
    EXPECT_EQ(0, g3api_set_opt(type, &o));
    return o;
}

// Pairs the return code with the owned set; the set stays null when g3_extract does not write its
// output.
struct Extraction {
    int rc;
    Features set;
};

// The row image is built from the caller's pixels just for this call. The output starts null, so
// any return that leaves it unwritten gives an empty Features.
Extraction extract(const Bytes& pixels, int w, int h, const g3_option& o) {
    sensorimg::RowImage image = rowImage(pixels, w, h);
    g3_features* out = nullptr;
    const int rc = g3_extract(image.get(), w, h, &out, &o);
    return {rc, Features(out)};
}

// The library allocates the compressed buffer; its bytes are copied out and the buffer is released
// with KSFree. A failed compression is recorded by the EXPECT, and with length 0 the result is an
// empty vector.
Bytes record(const g3_features* set, const g3_option& o) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(0, g3_compress_feature(set, &buffer, &length, &o));
    Bytes bytes(buffer, buffer + length);
    KSFree(buffer);
    return bytes;
}

// Seeds a learned table for one test and puts the neutral values back.
class SeededTable {
public:
    // Copies the N current entries before overwriting them with Lcg values of the given bit width.
    // The destructor writes the copy back, so it also runs when an ASSERT leaves the test early
    // and later cases see the neutral table.
    template <size_t N>
    SeededTable(int32_t (&table)[N], uint32_t seed, int bits) : table_(table), saved_(table, table + N) {
        const std::vector<int32_t> w = nnet_test::Lcg(seed).fill(N, bits);
        std::copy(w.begin(), w.end(), table);
    }
    ~SeededTable() { std::copy(saved_.begin(), saved_.end(), table_); }

private:
    // Non-owning; the table must outlive this object.
    int32_t* table_;
    std::vector<int32_t> saved_;
};

// A case takes the defaults of `type`, then `adjust` changes them. A seed of 0 leaves that table
// untouched, and `name` selects the golden entry.
struct PipelineCase {
    const char* name;
    const char* fixture;
    uint32_t type;
    std::function<void(g3_option&)> adjust;
    uint32_t qtySeed;     // block-quality table (type 19 rating), 0: neutral
    uint32_t du616Seed;   // block table of the sensor that revokes by block
};

// The t23 cases start from type-19 defaults and fixtures and switch only sensor_type. Every name
// must have a golden entry with the same name.
const PipelineCase kCases[] = {
    {"t19_101_1", "type19_db1_101_1", 19, nullptr, 0, 0},
    {"t19_102_3", "type19_db1_102_3", 19, nullptr, 0, 0},
    {"t19_105_2", "type19_db3_105_2", 19, nullptr, 0, 0},
    {"t29_101_1", "type29_db1_101_1", 29, nullptr, 0, 0},
    {"t29_104_4", "type29_db1_104_4", 29, nullptr, 0, 0},
    {"t29_108_1", "type29_db3_108_1", 29, nullptr, 0, 0},
    {"t19_rated", "type19_db1_102_3", 19, nullptr, 203, 0},
    {"t19_bsd_bgsub", "type19_db1_101_1", 19,
     [](g3_option& o) {
         o.coverage_method = 2;
         o.intensity_normalization = 2;
     },
     0, 0},
    {"t19_no_coverage", "type19_db1_102_3", 19, [](g3_option& o) { o.coverage_method = 0; }, 0, 0},
    {"t23_map", "type19_db1_101_1", 19,
     [](g3_option& o) {
         o.sensor_type = 23;
         o.block_quality_mode = 1;
     },
     0, 209},
    {"t23_rects", "type19_db1_101_1", 19,
     [](g3_option& o) {
         o.sensor_type = 23;
         o.block_quality_mode = 2;
     },
     0, 209},
};

// Linear search by name. On a miss it records a non-fatal failure and returns the first entry so
// the loop can go on; the comparisons that follow will then report against that entry.
const PipelineGolden& goldenOf(const std::string& name) {
    for (const auto& g : kPipelineGolden) {
        if (name == g.name) {
            return g;
        }
    }
    ADD_FAILURE() << "no golden " << name;
    return kPipelineGolden[0];
}

TEST(Extraction, RecordsMatchTheReference) {
    // Equal counts, together with one lookup per case, make every golden entry compared when the
    // names are distinct.
    ASSERT_EQ(sizeof(kCases) / sizeof(kCases[0]), sizeof(kPipelineGolden) / sizeof(kPipelineGolden[0]));
    for (const PipelineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const PipelineGolden& g = goldenOf(c.name);
        g3_option o = optionFor(c.type);
        if (c.adjust) {
            c.adjust(o);
        }
        // Declared inside the loop so each table is restored at the end of its own case, before
        // the next case seeds or reads it.
        std::unique_ptr<SeededTable> qty;
        std::unique_ptr<SeededTable> du616;
        if (c.qtySeed != 0) {
            qty = std::make_unique<SeededTable>(VGG_WEIGHT_BLOCK_QTY_RU528, c.qtySeed, 17);
        }
        if (c.du616Seed != 0) {
            du616 = std::make_unique<SeededTable>(VGG_WEIGHT_BLOCK_QTY_RU528_DU616, c.du616Seed, 15);
        }
        const fvc2002::Loaded window = sensorimg::window(c.fixture);
        VT_FVC2002_REQUIRE(window);
        const fvc2002::Image& img = window.image;
        const Extraction e = extract(img.pixels, img.width, img.height, o);
        ASSERT_EQ(g.result, e.rc);
        ASSERT_NE(nullptr, e.set);
        EXPECT_EQ(g.count, e.set->count);
        EXPECT_EQ(g.width, e.set->width);
        EXPECT_EQ(g.height, e.set->height);
        EXPECT_EQ(g.coverage, e.set->coverage);
        EXPECT_EQ(g.quality, e.set->finger_value);
        EXPECT_EQ(g.mapWidth, e.set->map_width);
        EXPECT_EQ(g.mapHeight, e.set->map_height);
        // The golden keeps only the length and the FNV-1a 64-bit hash of the compressed record,
        // not its bytes.
        const Bytes r = record(e.set.get(), o);
        EXPECT_EQ(static_cast<size_t>(g.recordLength), r.size());
        EXPECT_EQ(g.recordHash, imgfix::fnv1a64(r));
    }
}

// Type 19 keeps neither maps nor a raw image, while type 29 keeps both. Sizes are those of the
// feature set produced from each fixture's sensor window.
TEST(Extraction, DriverSensorsSizesAndMaps) {
    const struct {
        const char* fixture;
        uint32_t type;
        int width, height, mapWidth, mapHeight;
        bool maps, raw;
    } cases[] = {{"type19_db1_101_1", 19, 107, 86, 22, 17, false, false},
                 {"type29_db1_104_4", 29, 218, 56, 50, 10, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const fvc2002::Loaded window = sensorimg::window(c.fixture);
        VT_FVC2002_REQUIRE(window);
        const fvc2002::Image& img = window.image;
        const Extraction e = extract(img.pixels, img.width, img.height, optionFor(c.type));
        ASSERT_EQ(0, e.rc);
        const g3_features& s = *e.set;
        EXPECT_EQ(c.width, s.width);
        EXPECT_EQ(c.height, s.height);
        EXPECT_EQ(3, s.descriptor_type);
        EXPECT_EQ(c.mapWidth, s.map_width);
        EXPECT_EQ(c.mapHeight, s.map_height);
        EXPECT_EQ(c.maps, s.bit_map != nullptr);
        EXPECT_EQ(c.maps, s.byte_map != nullptr);
        EXPECT_EQ(c.raw, s.raw_image != nullptr);
        // Enough features for an enrolment touch or a probe (fewer than 11
        // is a bad image to the callers).
        EXPECT_GE(s.count, 11);
        // Each record must have an angle in [0, 360), a quality of at most 8191, kind 0 and a
        // position inside the set's own width and height.
        for (int i = 0; i < s.count; ++i) {
            const g3_feature& f = s.records[i];
            ASSERT_GE(f.angle, 0);
            ASSERT_LT(f.angle, 360);
            ASSERT_LE(f.quality, 8191);
            ASSERT_EQ(0, f.kind);
            ASSERT_TRUE(f.x >= 0 && f.x < s.width && f.y >= 0 && f.y < s.height);
        }
        if (c.maps) {
            // Reads the map through row 0 for map_width * map_height entries, which relies on the
            // rows lying in one block. Every entry must be 0 or 1.
            for (int i = 0; i < s.map_width * s.map_height; ++i) {
                ASSERT_LE(s.bit_map[0][i], 1);
            }
        }
    }
}

// Flat images at the sensors' sizes (57x46 for type 19, 120x25 for type 29) at white, black and
// mid grey must be refused with G3_ERR_INVALID.
TEST(Extraction, ImageWithoutFeatures) {
    for (uint32_t type : {19u, 29u}) {
        const g3_option o = optionFor(type);
        const int w = type == 19 ? 57 : 120;
        const int h = type == 19 ? 46 : 25;
        for (uint8_t level : {uint8_t(255), uint8_t(0), uint8_t(128)}) {
            sensorimg::RowImage image = rowImage(Bytes(static_cast<size_t>(w) * h, level), w, h);
            // A sentinel that is never dereferenced; it shows whether a refusal writes the output.
            g3_features* out = reinterpret_cast<g3_features*>(0x1);
            EXPECT_EQ(G3_ERR_INVALID, g3_extract(image.get(), w, h, &out, &o)) << type << " " << int(level);
            EXPECT_EQ(reinterpret_cast<g3_features*>(0x1), out) << "output set on success only";
        }
    }
}

TEST(Extraction, DeterministicAndInputUntouched) {
    for (const char* fixture : {"type19_db3_105_2", "type29_db1_101_1"}) {
        const fvc2002::Loaded window = sensorimg::window(fixture);
        VT_FVC2002_REQUIRE(window);
        const fvc2002::Image& img = window.image;
        // Character 4 of "type19_..." is '1' and of "type29_..." is '2', so this picks the sensor
        // type from the fixture name.
        const g3_option o = optionFor(fixture[4] == '1' ? 19 : 29);
        sensorimg::RowImage image = rowImage(img.pixels, img.width, img.height);
        g3_features* first = nullptr;
        ASSERT_EQ(0, g3_extract(image.get(), img.width, img.height, &first, &o));
        // Compares from the first row for the whole pixel count, which assumes the row image is
        // contiguous.
        EXPECT_EQ(0, std::memcmp(img.pixels.data(), image.get()[0], img.pixels.size()))
            << "no preprocessing: the caller's image stays";
        g3_features* second = nullptr;
        // A second run on the same, unchanged image must give a byte-identical record and, when
        // kept, the same width * height raw image.
        ASSERT_EQ(0, g3_extract(image.get(), img.width, img.height, &second, &o));
        EXPECT_EQ(record(first, o), record(second, o)) << fixture;
        if (first->raw_image != nullptr) {
            EXPECT_EQ(0, std::memcmp(first->raw_image, second->raw_image,
                                     static_cast<size_t>(first->width) * first->height));
        }
        g3_free_features(first);
        g3_free_features(second);
    }
}

TEST(Extraction, PreprocessingWorksOnTheCallersImage) {
    const fvc2002::Loaded window = sensorimg::window("type19_db1_101_1");
    VT_FVC2002_REQUIRE(window);
    const fvc2002::Image& img = window.image;
    g3_option o = optionFor(19);
    // With intensity normalization 2 the caller's buffer is rewritten in place, the reverse of the
    // default case above.
    o.intensity_normalization = 2;
    sensorimg::RowImage image = rowImage(img.pixels, img.width, img.height);
    g3_features* out = nullptr;
    ASSERT_EQ(0, g3_extract(image.get(), img.width, img.height, &out, &o));
    EXPECT_NE(0, std::memcmp(img.pixels.data(), image.get()[0], img.pixels.size()));
    g3_free_features(out);
}

TEST(Extraction, ReleasesTheCallersImageWhenAsked) {
    // LeakSanitizer reports the image if the extraction keeps it; the
    // address sanitizer reports a second release.
    const fvc2002::Loaded window = sensorimg::window("type29_db1_104_4");
    VT_FVC2002_REQUIRE(window);
    const fvc2002::Image& img = window.image;
    g3_option o = optionFor(29);
    // Hands ownership of the input image to g3_extract: the test never frees the image it
    // allocates. Both the real fingerprint and an all-white copy, which is refused with
    // G3_ERR_INVALID, must release it.
    o.free_input_image = 1;
    for (const Bytes& pixels : {img.pixels, Bytes(img.pixels.size(), 255)}) {
        uint8_t** image = G3AllocByteImage(img.width, img.height);
        std::copy(pixels.begin(), pixels.end(), image[0]);
        g3_features* out = nullptr;
        const int rc = g3_extract(image, img.width, img.height, &out, &o);
        EXPECT_TRUE(rc == 0 || rc == G3_ERR_INVALID) << rc;
        g3_free_features(out);
    }
}

// Sensor types 23, 35 and 36 with a border extension take the response of
// every feature whose patch reaches into the generated border; other types
// (29 here) keep them.
TEST(Extraction, BorderTrimOfTheExtendingSensorTypes) {
    // Each case is compared against a run with the same options but sensor type 29, which does not
    // trim.
    const fvc2002::Loaded window = sensorimg::window("type29_db1_104_4");
    VT_FVC2002_REQUIRE(window);
    const fvc2002::Image& img = window.image;
    struct Case {
        uint32_t type;
        int code;
        bool trims;
    };
    // In a boundary code the tens digit is the columns added at each side and the units digit the
    // rows. Code 3 adds rows only; code 33 adds both.
    const Case cases[] = {{29, 3, false}, {23, 3, true}, {35, 3, true}, {36, 3, true}, {23, 33, true}, {29, 33, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", code " + std::to_string(c.code));
        // Starts from type 23 defaults so both runs share the same margin, scale and patch
        // settings; only sensor_type differs.
        g3_option o = optionFor(23);
        o.block_quality_mode = 0;  // no revocation by blocks: every feature stays
        o.boundary_extension = c.code;
        const Extraction untrimmed = [&] {
            g3_option base = o;
            base.sensor_type = 29;
            return extract(img.pixels, img.width, img.height, base);
        }();
        o.sensor_type = c.type;
        const Extraction e = extract(img.pixels, img.width, img.height, o);
        ASSERT_EQ(0, e.rc);
        ASSERT_EQ(0, untrimmed.rc);
        const g3_features& s = *e.set;
        const g3_features& u = *untrimmed.set;
        // Trimming only zeroes qualities, so counts and positions must match the untrimmed run
        // record by record.
        ASSERT_EQ(s.count, u.count);
        // Code 3 gives mx = edge_margin (no columns) and my = edge_margin + resample_scale * 3 /
        // 1024. Code 33 widens both bands by the same amount.
        const int64_t mx = o.edge_margin + int64_t{o.resample_scale} * (c.code / 10) / 1024;
        const int64_t my = o.edge_margin + int64_t{o.resample_scale} * (c.code % 10) / 1024;
        int inBand = 0;
        int trimmed = 0;
        for (int i = 0; i < s.count; ++i) {
            const g3_feature& f = s.records[i];
            const g3_feature& g = u.records[i];
            ASSERT_EQ(f.x, g.x);
            ASSERT_EQ(f.y, g.y);
            const bool band = f.y < my || f.y > s.height - my || f.x < mx || f.x > s.width - mx;
            inBand += band ? 1 : 0;
            if (band && c.trims) {
                EXPECT_EQ(0, f.quality) << f.x << "," << f.y;
                // Counts only features that had a nonzero response before, because a band feature
                // that was already 0 proves nothing about trimming.
                trimmed += g.quality != 0 ? 1 : 0;
            } else {
                EXPECT_EQ(g.quality, f.quality) << f.x << "," << f.y;
            }
        }
        // Without features in the band the case would pass vacuously.
        EXPECT_GT(inBand, 0) << "features in the border band";
        if (c.trims) EXPECT_GT(trimmed, 0) << "responses taken";
    }
}

TEST(Extraction, ReleasesTheCallersImageWhenAskedAlsoWhenItRefuses) {
    // LeakSanitizer reports an image an early refusal keeps.
    g3_option o = optionFor(29);
    // Each refusal below happens before any extraction work, yet it must still release the image
    // it was handed.
    o.free_input_image = 1;
    struct Case {
        int w, h;
        long passedW;
    } cases[] = {{40, 6, 40},   // the border generator reads 7 rows at each edge
                 {40, 30, 0},   // no width
                 {40, 30, 70000}};
    // Keeps the refusal messages out of the test output; the captured text is discarded.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        uint8_t** image = G3AllocByteImage(c.w, c.h);
        ASSERT_NE(nullptr, image);
        g3_features* out = nullptr;
        EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image, c.passedW, c.h, &out, &o)) << c.passedW;
        EXPECT_EQ(nullptr, out);
    }
    testing::internal::GetCapturedStdout();
}

TEST(Extraction, Refusals) {
    sensorimg::RowImage image = rowImage(imgfix::finger(57, 46, 5), 57, 46);
    g3_option o = optionFor(19);
    g3_features* out = nullptr;
    // A null output, a null option, a null image, a zero width, a negative height and an oversized
    // width are each refused.
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 57, 46, nullptr, &o));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 57, 46, &out, nullptr));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(nullptr, 57, 46, &out, &o));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 0, 46, &out, &o));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 57, -1, &out, &o));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 70000, 1, &out, &o));
    // Border codes no generator can produce.
    testing::internal::CaptureStdout();
    // Codes 6 and 35 are also rejected by the generator in the BoundaryExtend test below.
    for (int code : {6, 35, 133}) {
        o.boundary_extension = code;
        EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(image.get(), 57, 46, &out, &o)) << code;
    }
    // The border generator reads 7 rows at each edge.
    o = optionFor(29);
    // A height of 6 is one row short of the 7 the generator reads at each edge.
    sensorimg::RowImage low = rowImage(Bytes(40 * 6, 90), 40, 6);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(low.get(), 40, 6, &out, &o));
    testing::internal::GetCapturedStdout();
    // A sensor with maps needs room for them.
    o = optionFor(19);
    // Type 23 builds maps, and a 10x8 image has no room for them. The output stays null because no
    // refusal here writes it.
    o.sensor_type = 23;
    sensorimg::RowImage tiny = rowImage(Bytes(10 * 8, 90), 10, 8);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_extract(tiny.get(), 10, 8, &out, &o));
    EXPECT_EQ(nullptr, out);
}

// ---- Steps of the pipeline ----

TEST(BoundaryExtend, SensorType29GainsThreeRowsEachSide) {
    // Any content will do: the neutral generator repeats rows.
    const Bytes px = imgfix::noise(120, 25, 29);
    int w = 120;
    int h = 25;
    // Returns a new row image and updates w and h in place. Code 3 gives 25 + 2 * 3 = 31 rows,
    // with the original rows at 3..27.
    uint8_t** ext = dl_predict_boundary_extend(px.data(), &w, &h, 3);
    ASSERT_NE(nullptr, ext);
    EXPECT_EQ(120, w);
    EXPECT_EQ(31, h);
    EXPECT_EQ(0, std::memcmp(px.data(), ext[3], px.size()));
    // The neutral generator repeats the nearest row.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(0, std::memcmp(px.data(), ext[j], 120)) << j;
        // Rows 0..2 copy source row 0, and rows 28..30 copy source row 24.
        EXPECT_EQ(0, std::memcmp(px.data() + 24 * 120, ext[28 + j], 120)) << j;
    }
    G3FreeImage(ext);
    // Columns too, and the row-by-row generator.
    const struct {
        int code, width, height;
    } cases[] = {{33, 126, 31}, {55, 130, 35}, {21, 124, 27}, {4, 120, 33}};
    for (const auto& c : cases) {
        w = 120;
        h = 25;
        ext = dl_predict_boundary_extend(px.data(), &w, &h, c.code);
        ASSERT_NE(nullptr, ext) << c.code;
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        G3FreeImage(ext);
    }
    // Code 0 is an accepted option (no extension) but produces no image. Every null return leaves
    // w and h as they were.
    for (int code : {0, 6, 35, 53, -3}) {
        w = 120;
        h = 25;
        EXPECT_EQ(nullptr, dl_predict_boundary_extend(px.data(), &w, &h, code)) << code;
        EXPECT_EQ(120, w);
        EXPECT_EQ(25, h);
    }
    EXPECT_TRUE(g3_boundary_extension_supported(0));
    EXPECT_TRUE(g3_boundary_extension_supported(3));
    EXPECT_FALSE(g3_boundary_extension_supported(53));
    EXPECT_TRUE(g3_boundary_extension_fits(3, 120, 7));
    // Code 3 needs a height of at least 7, and code 33 also fails on a width of 6.
    EXPECT_FALSE(g3_boundary_extension_fits(3, 120, 6));
    EXPECT_FALSE(g3_boundary_extension_fits(33, 6, 25));
    w = 120;
    h = 6;
    EXPECT_EQ(nullptr, dl_predict_boundary_extend(px.data(), &w, &h, 3));
}

// Samples sit at x = 8 + 4k. Only samples whose ±4 neighbourhood lies wholly on one side of x = 26
// are checked: k = 3 (x = 20) must be 1, and k = 6 (x = 32) must be 0. k = 4 and k = 5 straddle
// the edge and are not checked.
TEST(PartialMap, SamplesTheTouchMaskEveryFourPixels) {
    // Left part flat and bright (touch mask set), right part a checkerboard
    // (deviation too large).
    const int w = 48;
    const int h = 36;
    Bytes px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            px[static_cast<size_t>(y) * w + x] = x < 26 ? 200 : ((x + y) % 2 ? 255 : 0);
        }
    }
    sensorimg::RowImage image = rowImage(px, w, h);
    uint8_t** map = GetPartialMap(image.get(), w, h, 8, 5);
    ASSERT_NE(nullptr, map);
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 8; ++k) {
            const int x = 8 + 4 * k;
            if (x + 4 < 26) {
                EXPECT_EQ(1, map[i][k]) << i << "," << k;
            } else if (x - 4 >= 26) {
                EXPECT_EQ(0, map[i][k]) << i << "," << k;
            }
        }
    }
    G3FreeImage(map);
    // The last sample must lie inside the image.
    EXPECT_EQ(nullptr, GetPartialMap(image.get(), w, h, 11, 5));
    EXPECT_EQ(nullptr, GetPartialMap(image.get(), w, h, 0, 5));
}

// Offsets are y * 57 + x, and each block marks a 16x16 square, rows then columns, with its class
// added. Block 1 spans rows 10..25, so map[25][25] = 1 and map[26][25] = 0; where it overlaps
// block 0, 2 + 1 = 3.
TEST(BadBlocks, MapAddsClassesAndRectanglesWidenBlocks) {
    block_quality_map blocks{};
    blocks.blocks = 2;
    blocks.classes[0] = 2;
    blocks.classes[1] = 1;
    blocks.offsets[0] = 4 * 57 + 2;   // (2, 4)
    blocks.offsets[1] = 10 * 57 + 10;  // (10, 10): overlaps the first
    uint8_t** map = set_mlqty_map(&blocks, 57, 46);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(0, map[3][2]);
    EXPECT_EQ(2, map[4][2]);
    EXPECT_EQ(3, map[12][12]);
    EXPECT_EQ(1, map[25][25]);
    EXPECT_EQ(0, map[26][25]);
    G3FreeImage(map);

    g3_option o = optionFor(19);  // scale 1920, patch radius 9
    o.block_quality_mode = 2;
    g3_block_rect* rects = nullptr;
    uint8_t** none = nullptr;
    // Mode 2 yields rectangles and leaves the map output null.
    ASSERT_EQ(0, count_bad_block(&blocks, 57, 46, &none, &rects, &o));
    ASSERT_NE(nullptr, rects);
    EXPECT_EQ(nullptr, none);
    // x0 = 1920 * 2 / 1024 - 9, x1 = 9 + (15 * 1920 + 1920 * 2) / 1024, ...
    EXPECT_EQ(2, rects[0].block_class);
    EXPECT_EQ(3 - 9, rects[0].x0);
    EXPECT_EQ(9 + 31, rects[0].x1);
    EXPECT_EQ(7 - 9, rects[0].y0);
    EXPECT_EQ(9 + 35, rects[0].y1);
    KSFree(rects);
    // Rows added by the border move the blocks down.
    o.boundary_extension = 3;
    rects = nullptr;
    ASSERT_EQ(0, count_bad_block(&blocks, 57, 46, nullptr, &rects, &o));
    // Code 3 adds 3 rows at the top, so block row 4 becomes 7: 1920 * 7 / 1024 = 13, minus 9 gives
    // 4. The x bounds do not change because no columns are added.
    EXPECT_EQ(1920 * 7 / 1024 - 9, rects[0].y0);
    EXPECT_EQ(3 - 9, rects[0].x0);
    KSFree(rects);
    o.block_quality_mode = 1;
    // Mode 1 fills a map instead; the earlier map was freed, so the pointer is reused as an
    // output.
    ASSERT_EQ(0, count_bad_block(&blocks, 57, 46, &map, nullptr, &o));
    EXPECT_EQ(3, map[12][12]);
    G3FreeImage(map);
    // Null block data is refused before any output is written.
    EXPECT_EQ(G3_ERR_ARGUMENT, count_bad_block(nullptr, 57, 46, &map, nullptr, &o));
}

TEST(ExtractWork, AllocatedZeroAndReleasedWhole) {
    // A null argument still gives a work area with every member null or zero.
    g3_extract_work* work = alloc_extract(nullptr);
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(nullptr, work->intensity);
    EXPECT_EQ(nullptr, work->coverage);
    EXPECT_EQ(0, work->width);
    work->intensity = matrix_alloc(4, 4);
    work->dx = matrix_alloc(4, 4);
    work->response = matrix_alloc(4, 4);
    work->coverage = G3CAllocByteImage(4, 4);
    work->image = G3CAllocByteImage(4, 4);
    work->position_x = static_cast<int32_t*>(KSCAlloc(4, sizeof(int32_t)));
    // free_extract must release each member that was set, of any allocator, and also accept null.
    free_extract(work);  // LeakSanitizer checks nothing stays behind
    free_extract(nullptr);
}

}  // namespace
