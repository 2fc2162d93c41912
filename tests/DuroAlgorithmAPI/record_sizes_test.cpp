// Templates and probes come back from files: a record whose width and height
// disagree with its maps, or describe an image larger than any record can,
// is refused where it is unpacked, before the matcher sizes anything from it.
#include <string>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "g3_dl_interface.h"
#include "img_util.h"
#include "match_fixtures.h"
#include "template_support.h"

namespace algotest {
namespace {

using matchfix::Set;

struct Geometry {
    const char* what;
    int width, height;
    int mapWidth, mapHeight;  // 0: no maps
    bool accepted;
};

// A type-29 extraction of 218 x 56 carries 50 x 10 maps ((side - 16) / 4).
const Geometry kGeometries[] = {
    {"maps of the grid", 218, 56, 50, 10, true},
    {"no maps", 218, 56, 0, 0, true},
    {"largest side without maps", G3_MAX_FEATURE_SIDE, G3_MAX_FEATURE_SIDE, 0, 0, true},
    {"too small for a grid, no maps", 19, 19, 0, 0, true},
    {"maps where no grid fits", 19, 19, 1, 1, false},
    {"height says 400", 218, 400, 50, 10, false},
    {"1 x 1 maps", 218, 56, 1, 1, false},
    {"one column short", 218, 56, 49, 10, false},
    {"one row over", 218, 56, 50, 11, false},
    {"width past the largest side", G3_MAX_FEATURE_SIDE + 1, 56, 0, 0, false},
    {"65535 x 65535", 65535, 65535, 0, 0, false},
};

// A finger of 30 features on a sensor window with the given header and maps.
Set finger(const Geometry& g, uint32_t seed = 5) {
    Set set = matchfix::gridSet(30, seed, 218, 56, 20, 10, 12, 10);
    set->width = static_cast<uint16_t>(g.width);
    set->height = static_cast<uint16_t>(g.height);
    if (g.mapWidth > 0) {
        set->bit_map = G3CAllocByteImage(g.mapWidth, g.mapHeight);
        set->byte_map = G3CAllocByteImage(g.mapWidth, g.mapHeight);
        set->map_width = g.mapWidth;
        set->map_height = g.mapHeight;
    }
    return set;
}

// The template envelope of sub-templates kept whole, maps included.
Bytes packedWithMaps(const std::vector<const g3_features*>& subs) {
    g3_enroll_feature* enroll = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
    for (const g3_features* s : subs) {
        enroll->features[enroll->count++] = g3_clone_features_plus(s);
    }
    uint8_t* out = nullptr;
    int length = 0;
    const uint8_t counter = 0;
    const int result = g3_pack_enroll_template(enroll, &out, &length, &counter);
    g3_free_enroll_feature(enroll);
    Bytes bytes = result == G3API_OK ? Bytes(out, out + length) : Bytes();
    KSFree(out);
    return bytes;
}

class RecordSizes : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(29));
        // The predictor reads the probe's maps over its grid.
        ASSERT_EQ(G3API_OK, g3api_load_table(2101, WGT_IMAGE_MATCH_PREDICT));
    }
};

TEST_F(RecordSizes, ProbesAreRefusedUnlessTheirMapsFitTheirSize) {
    const Geometry good = kGeometries[0];
    const Set enrolled = finger(good);
    Bytes tpl = packedWithMaps({enrolled.get()});
    ASSERT_FALSE(tpl.empty());
    _verify_init_ load = {};
    load.count = 1;
    load.templates[0] = tpl.data();
    load.sizes[0] = static_cast<int32_t>(tpl.size());
    ASSERT_EQ(G3API_OK, verify_init(&load));
    ASSERT_NE(nullptr, g_g3_enroll_db.slots[0].feature);

    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.what);
        const Bytes probe = packed_probe(finger(g).get());
        ASSERT_FALSE(probe.empty());
        Bytes out(G3API_TEMPLATE_OUT_BYTES, 0);
        _verify_info_ info = {};
        info.probe = probe.data();
        info.probe_length = static_cast<int32_t>(probe.size());
        info.template_out = out.data();
        info.selector = -1;
        const int result = verify(&info);
        if (g.accepted) {
            EXPECT_NE(G3API_ERR_PROBE_DECODE, result);
        } else {
            EXPECT_EQ(G3API_ERR_PROBE_DECODE, result);
            EXPECT_EQ(-1, info.matched_index);
        }
        // The maintenance entry that learns a probe into a slot unpacks it alike.
        _verify_info_ learn = info;
        learn.learning = 2;
        learn.score = 0;
        learn.second_round = 0;
        const int learned = g3api_learning(&learn, 0, nullptr, 255);
        EXPECT_EQ(g.accepted ? G3API_OK : G3API_ERR_PROBE_DECODE, learned);
    }
}

TEST_F(RecordSizes, TemplatesAreRefusedUnlessEverySubTemplateFits) {
    const Set good = finger(kGeometries[0]);
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(g.what);
        const Set sub = finger(g, 7);
        // The damaged sub-template second, behind a sound one.
        const Bytes tpl = packedWithMaps({good.get(), sub.get()});
        const Bytes sound = packedWithMaps({good.get()});
        ASSERT_FALSE(tpl.empty());
        int threshold = 1;
        const int expected = g.accepted ? 101 : G3API_ERR_INVALID;
        EXPECT_EQ(expected, algo_enroll_duplicate_check(tpl.data(), sound.data(),
                                                        static_cast<int>(tpl.size()),
                                                        static_cast<int>(sound.size()), &threshold));
        EXPECT_EQ(expected, algo_enroll_duplicate_check(sound.data(), tpl.data(),
                                                        static_cast<int>(sound.size()),
                                                        static_cast<int>(tpl.size()), &threshold));
        EXPECT_EQ(g.accepted ? G3API_OK : G3API_ERR_INVALID,
                  algo_check_enroll_template(tpl.data(), static_cast<unsigned>(tpl.size())));
    }
}

}  // namespace
}  // namespace algotest
