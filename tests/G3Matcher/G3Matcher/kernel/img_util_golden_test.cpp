// The image primitives against the golden values of the independent
// reference model (reference/img_util_reference.py), case by case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KernelSysLib.h"
#include "golden_lookup.h"
#include "img_util.h"
#include "img_util_fixtures.h"
#include "img_util_golden.h"

namespace {

using namespace imgfix;

// An unknown key adds a test failure and returns 0, so the EXPECT that uses it fails too unless
// the computed value happens to be 0.
uint64_t golden(const std::string& name) { return goldenLookup(kImgUtilGolden, name); }

// Stored values are unsigned 64-bit; the cast gives negative results their sign back, so a stored
// -1 compares equal to a returned -1.
int64_t goldenInt(const std::string& name) { return static_cast<int64_t>(golden(name)); }

// The key is streamed after each check so a failing comparison names its table entry.
#define EXPECT_GOLDEN_IMAGE(name, image) EXPECT_EQ(golden(name), hashOf(image)) << (name)
#define EXPECT_GOLDEN_INT(name, value) EXPECT_EQ(goldenInt(name), static_cast<int64_t>(value)) << (name)

// For example dims(120, 31) is "120x31", the size part of most keys.
std::string dims(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Keys take only five values, so most records tie; hashing the tags in their final order records
// exactly how G3Qsort arranges equal keys, which any other sort order would change.
TEST(ImgUtilGolden, SortOrdersEqualKeysAsTheMethodDoes) {
    struct Record {
        uint32_t key;
        uint32_t tag;
    };
    for (uint32_t n : {2u, 8u, 9u, 10u, 17u, 40u, 257u}) {
        Lcg g(n);
        std::vector<Record> records(n);
        for (uint32_t i = 0; i < n; ++i) {
            // The tag is the record's original index, so the hashed tags are the permutation the
            // sort produced.
            records[i] = {g.next() % 5, i};
        }
        G3Qsort(records.data(), n, sizeof(Record), [](const void* a, const void* b) {
            // Keys are 0..4, so the subtraction cannot overflow.
            return static_cast<int>(static_cast<const Record*>(a)->key) -
                   static_cast<int>(static_cast<const Record*>(b)->key);
        });
        std::vector<uint32_t> tags;
        for (const Record& r : records) {
            tags.push_back(r.tag);
        }
        EXPECT_EQ(golden("qsort/" + std::to_string(n)), fnv1a64Words(tags.data(), tags.size())) << n;
    }
}

TEST(ImgUtilGolden, Resampling) {
    struct Case {
        int w, h, nw, nh;
        uint32_t seed;
    };
    // Covers enlarging, shrinking, an unchanged size, a 1x1 source and a single-row source.
    const Case cases[] = {{120, 31, 218, 56, 7}, {57, 46, 107, 86, 3}, {13, 7, 13, 7, 5},
                          {10, 6, 19, 11, 9},    {20, 12, 13, 9, 2},   {1, 1, 4, 3, 4},
                          {5, 1, 9, 2, 6},       {9, 9, 5, 5, 8}};
    for (const Case& c : cases) {
        const Bytes src = noise(c.w, c.h, c.seed);
        // The source is passed flat and a new row-pointer image comes back, freed here; the hash
        // covers nw*nh bytes from its first row.
        uint8_t** out = resample_image(src.data(), c.w, c.h, c.nw, c.nh);
        ASSERT_NE(nullptr, out) << dims(c.w, c.h);
        EXPECT_EQ(golden("resample/" + dims(c.w, c.h) + "/" + dims(c.nw, c.nh)),
                  fnv1a64(out[0], static_cast<size_t>(c.nw) * c.nh));
        G3FreeImage(out);
    }
}

TEST(ImgUtilGolden, BoxMeanDeviationAndMedianAtEveryRadius) {
    struct Case {
        int w, h;
        uint32_t seed;
    };
    // Radius 12 exceeds the height of every case and the width of 13x9, 5x3 and 1x6, so those
    // results come almost wholly from border handling.
    for (const Case& c : {Case{13, 9, 1}, Case{5, 3, 2}, Case{1, 6, 3}, Case{40, 17, 4}}) {
        const Image src(c.w, c.h, noise(c.w, c.h, c.seed));
        for (int r : {0, 1, 3, 12}) {
            const std::string tag = dims(c.w, c.h) + "/r" + std::to_string(r);
            Image mean(c.w, c.h);
            ASSERT_EQ(0, G3SmoothImage(mean, src.get(), c.w, c.h, r));
            EXPECT_GOLDEN_IMAGE("smooth/" + tag, mean);
            for (int floor : {0, 40}) {
                Image dev(c.w, c.h);
                // Each deviation image is computed against the mean just produced at the same
                // radius, with floor 0 and 40.
                ASSERT_EQ(0, G3GetVarImage(dev, src.get(), mean.get(), c.w, c.h, r, floor));
                EXPECT_GOLDEN_IMAGE("var/" + tag + "/f" + std::to_string(floor), dev);
            }
            // Medians run at every radius only for images of at most 120 pixels: 13x9 is 117 and
            // qualifies at 12, while 40x17 runs only at radii 0, 1 and 3.
            if (c.w * c.h <= 120 || r <= 3) {
                Image median(c.w, c.h);
                ASSERT_EQ(0, G3MedianImage(median, src.get(), c.w, c.h, r));
                EXPECT_GOLDEN_IMAGE("median/" + tag, median);
            }
        }
    }
}

TEST(ImgUtilGolden, FiltersOnTheWorkingSizeOfSensorType29) {
    // One finger image at 218x56, filtered at the listed radii with both mean and deviation.
    const Image src(218, 56, finger(218, 56, 11));
    for (int r : {3, 4, 5, 8, 12}) {
        Image mean(218, 56);
        Image dev(218, 56);
        ASSERT_EQ(0, G3SmoothImage(mean, src.get(), 218, 56, r));
        ASSERT_EQ(0, G3GetVarImage(dev, src.get(), mean.get(), 218, 56, r, 0));
        EXPECT_GOLDEN_IMAGE("smooth/finger/r" + std::to_string(r), mean);
        EXPECT_GOLDEN_IMAGE("var/finger/r" + std::to_string(r), dev);
    }
    Image median(218, 56);
    ASSERT_EQ(0, G3MedianImage(median, src.get(), 218, 56, 2));
    EXPECT_GOLDEN_IMAGE("median/finger/r2", median);

    // medium_filter works in place on the flat pixels, so it gets its own copy of the finger.
    Image filtered(218, 56, finger(218, 56, 11));
    EXPECT_EQ(0, medium_filter(filtered.flat(), 218, 56));
    EXPECT_GOLDEN_IMAGE("medium/finger", filtered);
    // The 3x3, 4x3 and 9x7 noise images reach the smallest sizes the filter is tested at.
    for (auto [w, h, seed] : {std::tuple{3, 3, 1u}, std::tuple{4, 3, 2u}, std::tuple{9, 7, 3u}}) {
        Image small(w, h, noise(w, h, seed));
        EXPECT_EQ(0, medium_filter(small.flat(), w, h));
        EXPECT_GOLDEN_IMAGE("medium/" + dims(w, h), small);
    }
}

TEST(ImgUtilGolden, Normalisations) {
    const Bytes fing = finger(218, 56, 11);
    const Bytes small = finger(13, 9, 5);

    Image stretched(13, 9, small);
    // Stretches in place; its return value is not checked.
    max_min_normalize(stretched, 13, 9);
    EXPECT_GOLDEN_IMAGE("maxmin/finger13x9", stretched);

    // Each parameter triple runs on fresh copies of both images because moving_normalize
    // overwrites its input; (0, 0, 0) covers zero radii.
    for (auto [mr, vr, fl] : {std::tuple{5, 8, 0}, std::tuple{2, 3, 4}, std::tuple{0, 0, 0}}) {
        const std::string tag = std::to_string(mr) + "/" + std::to_string(vr) + "/" + std::to_string(fl);
        Image big(218, 56, fing);
        ASSERT_EQ(0, moving_normalize(big, 218, 56, mr, vr, fl));
        EXPECT_GOLDEN_IMAGE("moving/finger/" + tag, big);
        Image little(13, 9, small);
        ASSERT_EQ(0, moving_normalize(little, 13, 9, mr, vr, fl));
        EXPECT_GOLDEN_IMAGE("moving/finger13x9/" + tag, little);
    }

    // Each case carries its key, size, source pixels and a step bound to its extra parameters, so
    // one loop runs them all.
    struct InPlace {
        const char* name;
        int w, h;
        Bytes pixels;
        std::function<int(uint8_t**, int, int)> step;
    };
    auto intensity = [](int block) {
        return [block](uint8_t** i, int w, int h) { return intensity_normalize(i, w, h, block); };
    };
    // block_avg takes width and height before the image, unlike the other steps; radius 9 is as
    // large as 13x9's height.
    auto blockAverage = [](int r) { return [r](uint8_t** i, int w, int h) { return block_avg(w, h, i, 180, r); }; };
    auto background = [](uint8_t** i, int w, int h) { return background_subtraction(i, w, h, 7); };
    const InPlace cases[] = {
        {"intensity/finger/5", 218, 56, fing, intensity(5)},
        {"intensity/finger13x9/5", 13, 9, small, intensity(5)},
        {"intensity/noise20x10/3", 20, 10, noise(20, 10, 6), intensity(3)},
        {"blockavg/finger13x9/180/2", 13, 9, small, blockAverage(2)},
        {"blockavg/finger13x9/180/9", 13, 9, small, blockAverage(9)},
        {"background/finger13x9/7", 13, 9, small, background},
        {"background/finger/7", 218, 56, fing, background},
    };
    for (const InPlace& c : cases) {
        // A fresh image per case keeps the shared source vectors unchanged across cases.
        Image image(c.w, c.h, c.pixels);
        ASSERT_EQ(0, c.step(image, c.w, c.h)) << c.name;
        EXPECT_GOLDEN_IMAGE(c.name, image);
    }
}

TEST(ImgUtilGolden, OtsuClassesAndContrastStretch) {
    const Bytes fing = finger(218, 56, 11);
    const Bytes nz = noise(40, 17, 4);
    for (auto [name, data] : {std::pair<std::string, const Bytes*>{"finger", &fing}, {"noise", &nz}}) {
        for (int exclude : {0, 1}) {
            uint8_t upper = 0;
            uint8_t lower = 0;
            // Threshold, upper and lower are packed into one value as t | upper << 8 | lower <<
            // 16, so one stored number checks all three: t = 100, upper = 180, lower = 60 gives
            // 0x3CB464.
            const uint8_t t = otsu_info_all(data->data(), static_cast<int>(data->size()), &upper, &lower, exclude);
            EXPECT_EQ(golden("otsu/" + name + "/x" + std::to_string(exclude)),
                      t | (uint64_t(upper) << 8) | (uint64_t(lower) << 16));
        }
        EXPECT_GOLDEN_INT("otsuth/" + name, get_threshold_value_Otsu(data->data(), static_cast<int>(data->size())));
    }
    for (auto [span, low, exclude] : {std::tuple{150, 80, 0}, std::tuple{100, 20, 1}, std::tuple{200, 30, 0}}) {
        const std::string tag = "autogap/finger/" + std::to_string(span) + "/" + std::to_string(low) + "/" +
                                std::to_string(exclude);
        // auto_gap both returns a value and modifies the image, so each triple gets a fresh copy
        // and both are checked.
        Image image(218, 56, fing);
        EXPECT_GOLDEN_INT(tag, auto_gap(image.flat(), 218 * 56, span, low, exclude));
        EXPECT_GOLDEN_IMAGE(tag + "/image", image);
    }
    Image byOtsu(218, 56, fing);
    // Must return 1 and leave the same image that auto_gap produces with 150, 80 and 0, which is
    // why it reuses that key.
    EXPECT_EQ(1, auto_gap_by_otsu(byOtsu.flat(), 218, 56, 150, 80));
    EXPECT_GOLDEN_IMAGE("autogap/finger/150/80/0/image", byOtsu);
}

TEST(ImgUtilGolden, EdgesHistogramsAndStretches) {
    const Image e13(13, 9, noise(13, 9, 1));
    Block<uint16_t> sobel(13, 9);
    Block<uint16_t> scharr(13, 9);
    sobel_edge_detection(e13.get(), 13, 9, sobel);
    scharr_edge_detection(e13.get(), 13, 9, scharr);
    // The uint16_t edge maps are hashed as 4-byte little-endian words.
    EXPECT_EQ(golden("sobel/13x9"), fnv1a64Words(sobel.flat(), sobel.size()));
    EXPECT_EQ(golden("scharr/13x9"), fnv1a64Words(scharr.flat(), scharr.size()));

    const Bytes fing = finger(218, 56, 11);
    const Image src(218, 56, fing);
    Block<uint16_t> edges(218, 56);
    scharr_edge_detection(src.get(), 218, 56, edges);
    EXPECT_EQ(golden("scharr/finger"), fnv1a64Words(edges.flat(), edges.size()));
    Block<uint16_t> edges1d(218, 56);
    // The flat-input form must produce the same edges as the row-pointer form, so it is checked
    // against the same key.
    scharr_edge_detection_1d(fing.data(), 218, 56, edges1d);
    EXPECT_EQ(golden("scharr/finger"), fnv1a64Words(edges1d.flat(), edges1d.size()));

    Image stretched(218, 56);
    // Maps the uint16_t edges into the byte image stretched, which the histogram below then reads.
    normalize(edges.get(), 218, 56, stretched);
    EXPECT_GOLDEN_IMAGE("normalize/finger", stretched);

    const G3Rect roi{3, 40, 5, 30};
    Image roiOut(218, 56, fing);
    // roiOut and diff start as copies of the finger, so any pixel the functions leave alone keeps
    // its finger value in the hash.
    normalize_roi(edges.get(), 0, 0, roiOut, &roi);
    EXPECT_GOLDEN_IMAGE("normalizeroi/finger", roiOut);
    const Image other(218, 56, finger(218, 56, 12));
    Image diff(218, 56, fing);
    image_subtract(src.get(), other.get(), 218, 56, diff, &roi);
    EXPECT_GOLDEN_IMAGE("subtract/finger", diff);

    int32_t histogram[256] = {};
    get_image_histo(stretched.flat(), 218, 56, histogram);
    // q runs from 0 to 100, including both ends.
    for (int q : {0, 50, 82, 100}) {
        EXPECT_GOLDEN_INT("histo/finger/" + std::to_string(q), get_threshold_value_histo(218, 56, histogram, 256, q));
    }
    int32_t roiHistogram[256] = {};
    get_image_histo_roi(fing.data(), 218, 0, roiHistogram, &roi);
    // The histogram was filled from the ROI alone, so 38x26 is passed as the size it covers.
    EXPECT_GOLDEN_INT("histo/roi/82", get_threshold_value_histo(38, 26, roiHistogram, 256, 82));
    EXPECT_GOLDEN_INT("otsu/roi", get_threshold_value_ROI_Otsu(src.get(), 0, 0, &roi));

    // t runs from 0 to 256, one past the largest byte value, so both extremes are covered for
    // dilation and erosion.
    for (int t : {0, 1, 128, 255, 256}) {
        Image dilated(13, 9);
        Image eroded(13, 9);
        dilated_3x3(e13.flat(), dilated.flat(), 13, 9, t);
        erode_3x3(e13.flat(), eroded.flat(), 13, 9, t);
        EXPECT_GOLDEN_IMAGE("dilate/13x9/" + std::to_string(t), dilated);
        EXPECT_GOLDEN_IMAGE("erode/13x9/" + std::to_string(t), eroded);
    }
}

TEST(ImgUtilGolden, RegionsAndSmallRegionRemoval) {
    struct Case {
        int w, h;
        uint32_t seed;
        int k;
    };
    // The 1x7 and 9x1 cases reach a single-column and a single-row image; k gives three or two
    // pixel levels.
    for (const Case& c : {Case{13, 9, 1, 3}, Case{30, 20, 2, 2}, Case{1, 7, 3, 2}, Case{9, 1, 4, 2}}) {
        const Bytes img = levels(c.w, c.h, c.seed, c.k);
        for (int eight : {0, 1}) {
            const std::string tag = dims(c.w, c.h) + "/" + std::to_string(c.k) + "/" + std::to_string(eight);
            std::vector<int32_t> labels(img.size());
            // A capacity of 2 makes the entry table grow many times.
            EXPECT_GOLDEN_INT("connected/" + tag, connected(img.data(), labels.data(), c.w, c.h, eight, 2));
            EXPECT_EQ(golden("labels/" + tag), fnv1a64Words(labels.data(), labels.size())) << tag;
        }
    }
    struct Blob {
        int w, h;
        uint32_t seed;
        int percent, minSize;
    };
    for (const Blob& b : {Blob{20, 14, 5, 40, 4}, Blob{20, 14, 5, 60, 64}, Blob{218, 56, 6, 45, 64}}) {
        Image img(b.w, b.h, binary(b.w, b.h, b.seed, b.percent));
        // Filters in place with the given minimum size; the result is checked only through the
        // image hash.
        blob_img_filter(img.flat(), b.w, b.h, b.minSize, 0);
        EXPECT_GOLDEN_IMAGE("blob/" + dims(b.w, b.h) + "/" + std::to_string(b.percent) + "/" +
                                std::to_string(b.minSize),
                            img);
    }
}

TEST(ImgUtilGolden, CoverageAndDarkMeasuresOfFingers) {
    struct Case {
        const char* kind;
        int w, h;
        uint32_t seed;
    };
    const Case cases[] = {{"finger", 218, 56, 11}, {"wet", 218, 56, 11}, {"finger", 30, 20, 3},
                          {"wet", 30, 20, 3},      {"finger", 14, 14, 2}, {"finger", 107, 86, 4}};
    for (const Case& c : cases) {
        const std::string tag = c.kind + dims(c.w, c.h);
        // Wet cases use the same finger with a dark disc added, so the two can be compared key by
        // key.
        const Bytes pixels = std::string(c.kind) == "wet" ? wet(c.w, c.h, c.seed) : finger(c.w, c.h, c.seed);
        const Image img(c.w, c.h, pixels);
        EXPECT_GOLDEN_INT("variations/" + tag, variations(img.get(), c.w, c.h));

        Image mask(c.w, c.h);
        // Outputs are preset to -1 so a function that never writes them fails the golden
        // comparison.
        int coverage = -1;
        ASSERT_EQ(0, count_percentage(img.get(), c.w, c.h, mask, &coverage));
        EXPECT_GOLDEN_INT("coverage/" + tag, coverage);
        EXPECT_GOLDEN_IMAGE("coverage/" + tag + "/mask", mask);

        for (auto [mode, scale, flag] : {std::tuple{0, 128, 0}, std::tuple{0, 90, 0}, std::tuple{1, 128, 1},
                                         std::tuple{2, 128, 1}}) {
            const std::string key = "bsd/" + tag + "/" + std::to_string(mode) + "/" + std::to_string(scale) +
                                    "/" + std::to_string(flag);
            Image bsdMask(c.w, c.h);
            ASSERT_EQ(0, count_percentage_bsd_opt2(img.get(), c.w, c.h, bsdMask, mode, scale, flag, &coverage));
            EXPECT_GOLDEN_INT(key, coverage);
            EXPECT_GOLDEN_IMAGE(key + "/mask", bsdMask);
        }

        Image partial(c.w, c.h);
        ASSERT_EQ(0, get_partial_mask(partial, img.get(), c.w, c.h, 4, 128, 14));
        EXPECT_GOLDEN_IMAGE("partial/" + tag, partial);

        Image dark(c.w, c.h);
        int percentage = -1;
        ASSERT_EQ(0, count_dark_percentage_bias(dark, img.get(), c.w, c.h, 3, 128, 10, 2, &percentage));
        EXPECT_GOLDEN_INT("dark/" + tag, percentage);
        EXPECT_GOLDEN_IMAGE("dark/" + tag + "/mask", dark);

        // The median-based dark measure runs only up to 1000 pixels: 30x20 and 14x14 qualify,
        // 218x56 and 107x86 do not.
        if (c.w * c.h <= 1000) {
            Image darkMedian(c.w, c.h);
            uint8_t byteShare = 0;
            ASSERT_EQ(0, count_dark_percentage(darkMedian, img.get(), c.w, c.h, 2, 128, 30, &byteShare));
            EXPECT_GOLDEN_INT("darkmedian/" + tag, byteShare);
            EXPECT_GOLDEN_IMAGE("darkmedian/" + tag + "/mask", darkMedian);
        }

        int global = -1;
        int columns = -1;
        int rows = -1;
        // Returns a new map of columns x rows cells, freed with KSFree; the hash covers exactly
        // those cells.
        uint8_t* map = count_stddev_map(pixels.data(), c.w, c.h, &global, &columns, &rows);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(golden("stddev/" + tag), fnv1a64(map, static_cast<size_t>(columns) * rows)) << tag;
        EXPECT_GOLDEN_INT("stddev/" + tag + "/global", global);
        KSFree(map);

        Image vdmMask(c.w, c.h);
        int vdm = -1;
        // Takes flat pixels and a flat mask, unlike the row-pointer measures above.
        ASSERT_EQ(0, check_vdm_sbsd(pixels.data(), c.w, c.h, vdmMask.flat(), &vdm));
        EXPECT_GOLDEN_INT("vdm/" + tag, vdm);
        EXPECT_GOLDEN_IMAGE("vdm/" + tag + "/mask", vdmMask);
    }
}

TEST(ImgUtilGolden, BlockDeviationMeasuresAtTheirSmallestSizes) {
    for (auto [w, h, seed] : {std::tuple{6, 6, 1u}, std::tuple{7, 11, 2u}, std::tuple{120, 31, 3u},
                              std::tuple{12, 12, 4u}}) {
        const std::string tag = "noise" + dims(w, h);
        const Bytes pixels = noise(w, h, seed);
        const Image img(w, h, pixels);
        for (auto [mode, scale, flag] : {std::tuple{0, 128, 0}, std::tuple{1, 128, 1}}) {
            const std::string key = "bsd/" + tag + "/" + std::to_string(mode) + "/" + std::to_string(scale) + "/" +
                                    std::to_string(flag);
            Image mask(w, h);
            int coverage = -1;
            ASSERT_EQ(0, count_percentage_bsd_opt2(img.get(), w, h, mask, mode, scale, flag, &coverage));
            EXPECT_GOLDEN_INT(key, coverage);
            EXPECT_GOLDEN_IMAGE(key + "/mask", mask);
        }
        int columns = 0;
        int rows = 0;
        // A null global pointer is passed here, so the map must still be produced when the global
        // value is not requested.
        uint8_t* map = count_stddev_map(pixels.data(), w, h, nullptr, &columns, &rows);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(golden("stddev/" + tag), fnv1a64(map, static_cast<size_t>(columns) * rows)) << tag;
        KSFree(map);
        Image vdmMask(w, h);
        int vdm = -1;
        ASSERT_EQ(0, check_vdm_sbsd(pixels.data(), w, h, vdmMask.flat(), &vdm));
        EXPECT_GOLDEN_INT("vdm/" + tag, vdm);
        EXPECT_GOLDEN_IMAGE("vdm/" + tag + "/mask", vdmMask);
    }
}

}  // namespace
