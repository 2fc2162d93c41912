/*
 * Tests the feature and enrollment containers and the byte records they are written to and read
 * back from. Helpers build sets with varied but legal fields and images in single allocations,
 * then write them and decode from an exact-size heap copy, so that any read past the given length
 * is visible to the sanitizer. Round trips are checked with expectSameFeatures, which skips
 * revoked features. Other tests cover sizes, truncation, damaged bytes, refused values, and the
 * multi-step enroll writer, whose joined pieces must equal the one-shot record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "KernelSysLib.h"
#include "g3_lib.h"
#include "g3_sensor_config.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owning pointers pair each library allocation with the library's own release function, so every
// test path frees through it.
struct SetDeleter {
    void operator()(g3_features* set) const { g3_free_features(set); }
};
using SetPtr = std::unique_ptr<g3_features, SetDeleter>;

struct EnrollDeleter {
    void operator()(g3_enroll_feature* enroll) const { g3_free_enroll_feature(enroll); }
};
using EnrollPtr = std::unique_ptr<g3_enroll_feature, EnrollDeleter>;

struct BufferDeleter {
    void operator()(uint8_t* buffer) const { KSFree(buffer); }
};
using BufferPtr = std::unique_ptr<uint8_t, BufferDeleter>;

// The result of g3api_set_opt is ignored; only the option it fills in for the type matters, and
// learned_descriptor is overwritten afterwards.
g3_option optionFor(uint32_t type, int learned = 0) {
    g3_option option{};
    (void)g3api_set_opt(type, &option);
    option.learned_descriptor = learned;
    return option;
}

// Learned descriptors take 16 bytes; otherwise type * 162 bits, rounded up to whole bytes: type 0
// gives 0, type 1 gives 21, type 2 gives 41 and type 3 gives 61.
int descriptorBytes(int type, bool learned) { return learned ? 16 : (type * 162 + 7) / 8; }

// A set of n valid features with varied fields; descriptor bytes past the
// persisted length stay zero so that a round trip restores whole records.
SetPtr makeSet(int n, int descriptorType = 3, bool learned = false, int seed = 1) {
    // The formulas below keep every field inside the range the record accepts: x and y in
    // -2048..2047, quality 0..8191, kind 0 or 1, match_counter -128..127 and angle 0..359. No
    // angle is negative, so all n features are valid.
    SetPtr set(g3_alloc_features(n));
    set->count = n;
    set->width = 57;
    set->height = 46;
    set->descriptor_type = static_cast<uint8_t>(descriptorType);
    set->coverage = 97;
    set->finger_value = 213;
    const int d = descriptorBytes(descriptorType, learned);
    for (int i = 0; i < n; ++i) {
        g3_feature& f = set->records[i];
        f.x = (i * 37 + seed) % 4096 - 2048;
        f.y = 2047 - (i * 53 + seed) % 4096;
        f.quality = (i * 977 + seed) % 8192;
        f.kind = static_cast<uint8_t>(i & 1);
        f.match_counter = static_cast<int8_t>((i * 7 + seed) % 256 - 128);
        f.angle = static_cast<int16_t>((i * 41 + seed) % 360);
        // Only the first d descriptor bytes are filled, so different descriptor settings persist
        // exactly what was set.
        for (int k = 0; k < d; ++k) {
            f.descriptor[k] = static_cast<uint8_t>(i * 13 + k * 7 + seed);
        }
    }
    return set;
}

// A single allocation holds a row pointer table followed by width * height bytes. Because the rows
// are contiguous, map[0][i] can walk the whole map as a flat array. Cell values are (index * seed)
// truncated to a byte, so seed 0 gives an all-zero map.
uint8_t** makeMap(int width, int height, int seed) {
    auto** map = static_cast<uint8_t**>(KSAlloc(height * sizeof(uint8_t*) + width * height + 1));
    uint8_t* row = reinterpret_cast<uint8_t*>(map + height);
    for (int i = 0; i < height; ++i, row += width) {
        map[i] = row;
        for (int k = 0; k < width; ++k) {
            row[k] = static_cast<uint8_t>((i * width + k) * seed);
        }
    }
    return map;
}

void addImages(g3_features* set, int mapWidth, int mapHeight) {
    // The raw image is sized from the set's width and height, 57 x 46 for makeSet, not from the
    // map size.
    set->raw_image = static_cast<uint8_t*>(KSAlloc(set->width * set->height));
    for (int i = 0; i < set->width * set->height; ++i) {
        set->raw_image[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    set->map_width = mapWidth;
    set->map_height = mapHeight;
    set->bit_map = makeMap(mapWidth, mapHeight, 1);
    // Bit map cells are masked to 0 or 1 because the record packs them eight to a byte. Any other
    // value would not survive a round trip.
    for (int i = 0; i < mapWidth * mapHeight; ++i) {
        set->bit_map[0][i] &= 1;
    }
    set->byte_map = makeMap(mapWidth, mapHeight, 7);
}

void expectSameFeatures(const g3_features* expected, const g3_features* actual) {
    // Only valid features are written, so the decoded count must equal the valid count. Expected
    // records with a negative angle are skipped, and the rest are compared in order against the
    // compacted output.
    ASSERT_EQ(valid_feature_count(expected), actual->count);
    EXPECT_EQ(expected->width, actual->width);
    EXPECT_EQ(expected->height, actual->height);
    EXPECT_EQ(expected->descriptor_type, actual->descriptor_type);
    EXPECT_EQ(expected->coverage, actual->coverage);
    EXPECT_EQ(expected->finger_value, actual->finger_value);
    int k = 0;
    for (int i = 0; i < expected->count; ++i) {
        const g3_feature& e = expected->records[i];
        if (e.angle < 0) {
            continue;
        }
        const g3_feature& a = actual->records[k++];
        SCOPED_TRACE("feature " + std::to_string(i));
        EXPECT_EQ(e.x, a.x);
        EXPECT_EQ(e.y, a.y);
        EXPECT_EQ(e.quality, a.quality);
        EXPECT_EQ(e.kind, a.kind);
        EXPECT_EQ(e.match_counter, a.match_counter);
        EXPECT_EQ(e.angle, a.angle);
        // The whole descriptor area is compared, not only the persisted bytes; this relies on
        // unused bytes being equal on both sides.
        EXPECT_EQ(0, std::memcmp(e.descriptor, a.descriptor, G3_DESCRIPTOR_AREA));
    }
    const int cells = expected->map_width * expected->map_height;
    EXPECT_EQ(expected->raw_image != nullptr, actual->raw_image != nullptr);
    if (expected->raw_image != nullptr && actual->raw_image != nullptr) {
        EXPECT_EQ(0, std::memcmp(expected->raw_image, actual->raw_image, expected->width * expected->height));
    }
    EXPECT_EQ(expected->bit_map != nullptr, actual->bit_map != nullptr);
    EXPECT_EQ(expected->byte_map != nullptr, actual->byte_map != nullptr);
    if (expected->bit_map != nullptr || expected->byte_map != nullptr) {
        EXPECT_EQ(expected->map_width, actual->map_width);
        EXPECT_EQ(expected->map_height, actual->map_height);
    }
    // Maps are compared as flat arrays through row 0, which needs the contiguous layout that
    // makeMap provides.
    for (int i = 0; i < cells; ++i) {
        if (expected->bit_map != nullptr && actual->bit_map != nullptr) {
            EXPECT_EQ(expected->bit_map[0][i], actual->bit_map[0][i]) << "bit cell " << i;
        }
        if (expected->byte_map != nullptr && actual->byte_map != nullptr) {
            EXPECT_EQ(expected->byte_map[0][i], actual->byte_map[0][i]) << "byte cell " << i;
        }
    }
}

// The bytes of a buffer the library allocated, which is then freed.
Bytes takeBuffer(uint8_t* buffer, size_t length) {
    // The buffer is freed when this returns, whether or not it was copied.
    BufferPtr owned(buffer);
    return buffer != nullptr ? Bytes(buffer, buffer + length) : Bytes();
}

// A heap copy of exactly the first length bytes, so that the sanitizer sees
// any read past them.
std::unique_ptr<uint8_t[]> exactCopy(const Bytes& record, size_t length) {
    // At least one byte is allocated so that a zero-length copy still yields a valid pointer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length > 0 ? length : 1]);
    std::memcpy(exact.get(), record.data(), length);
    return exact;
}

Bytes compress(const g3_features* set, const g3_option& option) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // EXPECT rather than ASSERT lets the caller go on with whatever buffer came back.
    EXPECT_EQ(G3_OK, g3_compress_feature(set, &buffer, &length, &option));
    return takeBuffer(buffer, length);
}

int decompress(const Bytes& record, size_t length, const g3_option& option, SetPtr* out) {
    const auto exact = exactCopy(record, length);
    g3_features* set = nullptr;
    // The result is either an error code or the number of bytes consumed, which the tests compare
    // with the record length.
    const int result = g3_decompress_feature(&set, exact.get(), static_cast<uint32_t>(length), &option);
    // The out pointer is reset even on failure, so callers can check that nothing was produced.
    out->reset(set);
    return result;
}

TEST(G3Features, ContainerSizes) {
    SetPtr set(g3_alloc_features(10));
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(10, set->capacity);
    EXPECT_EQ(0, set->count);
    // The records start 64 bytes after the container, and each record takes 84 bytes, so three
    // features give 3 * 84 + 64 = 316.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(set.get()) + 64, reinterpret_cast<uint8_t*>(set->records));
    set->count = 3;
    EXPECT_EQ(3 * 84 + 64, g3_feature_size(set.get()));
    EXPECT_EQ(0, g3_feature_size(nullptr));
    EXPECT_EQ(nullptr, g3_alloc_features(-1));
    g3_free_features(nullptr);

    // Feature counts are valid from 0 through 4096; enroll sizes are valid from 1 through 64.
    for (auto [n, valid] : {std::pair{-1, false}, {0, true}, {4096, true}, {4097, false}}) {
        EXPECT_EQ(valid, g3_is_valid_feature_size(n)) << n;
    }
    for (auto [n, valid] : {std::pair{0, false}, {1, true}, {64, true}, {65, false}}) {
        EXPECT_EQ(valid, g3_is_valid_enroll_size(n)) << n;
    }
}

TEST(G3Features, RevokedFeaturesAreSkippedAndRemovedInOrder) {
    SetPtr set = makeSet(6);
    // A negative angle marks a feature as revoked. Both -1 and -360 count, leaving 4 of 6.
    set->records[1].angle = -1;
    set->records[4].angle = -360;
    EXPECT_EQ(4, valid_feature_count(set.get()));
    g3_feature* list[6] = {};
    ASSERT_EQ(4, get_valid_feature_list(list, set.get()));
    EXPECT_EQ(&set->records[0], list[0]);
    EXPECT_EQ(&set->records[5], list[3]);
    const int x5 = set->records[5].x;
    const int x2 = set->records[2].x;
    // Removal compacts the survivors in their original order: former record 2 becomes record 1 and
    // record 5 becomes record 3.
    EXPECT_EQ(4, g3_remove_revoked_feature(set.get()));
    EXPECT_EQ(4, set->count);
    EXPECT_EQ(x2, set->records[1].x);
    EXPECT_EQ(x5, set->records[3].x);
    EXPECT_EQ(0, valid_feature_count(nullptr));
}

TEST(G3Features, CopyAndClone) {
    SetPtr source = makeSet(5);
    addImages(source.get(), 3, 2);

    SetPtr small(g3_alloc_features(4));
    // The destination's capacity of 4 is below the source's count of 5.
    EXPECT_EQ(G3_ERR_INVALID, g3_copy_features(small.get(), source.get()));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_copy_features(nullptr, source.get()));

    // A plain clone copies the records but none of the images; g3_clone_features_plus duplicates
    // them into new buffers.
    SetPtr clone(g3_clone_features(source.get()));
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(5, clone->capacity);
    EXPECT_EQ(nullptr, clone->raw_image);
    EXPECT_EQ(nullptr, clone->bit_map);
    EXPECT_EQ(nullptr, clone->byte_map);
    EXPECT_EQ(0, std::memcmp(source->records, clone->records, 5 * sizeof(g3_feature)));

    SetPtr deep(g3_clone_features_plus(source.get()));
    ASSERT_NE(nullptr, deep);
    EXPECT_NE(source->raw_image, deep->raw_image);
    EXPECT_NE(source->bit_map, deep->bit_map);
    expectSameFeatures(source.get(), deep.get());

    // Images are copied into a destination only where it has its own.
    SetPtr target = makeSet(5, 3, false, 9);
    // The target gets a raw image buffer but no maps, so after the copy only the raw image is
    // filled in.
    target->raw_image = static_cast<uint8_t*>(KSAlloc(source->width * source->height));
    ASSERT_EQ(G3_OK, g3_copy_features(target.get(), source.get()));
    EXPECT_EQ(0, std::memcmp(source->raw_image, target->raw_image, source->width * source->height));
    EXPECT_EQ(nullptr, target->bit_map);

    EXPECT_EQ(nullptr, g3_clone_features(nullptr));
    uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    BufferPtr image(g3_clone_image(pixels, 3, 2));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0, std::memcmp(pixels, image.get(), 6));
    EXPECT_EQ(nullptr, g3_clone_image(nullptr, 3, 2));
}

TEST(G3Features, ReallocKeepsRecordsAndImages) {
    // The set is released from its owner because realloc may replace the pointer; ownership goes
    // back to a SetPtr once growth succeeds.
    g3_features* raw = makeSet(4).release();
    addImages(raw, 4, 4);
    uint8_t* image = raw->raw_image;
    uint8_t** bitMap = raw->bit_map;
    g3_features* same = raw;
    EXPECT_EQ(G3_OK, g3_realloc_features(&raw, 4));
    EXPECT_EQ(same, raw);
    // Shrinking below the current count of 4 is refused, and the pointer is left unchanged.
    EXPECT_EQ(G3_ERR_INVALID, g3_realloc_features(&raw, 3));
    EXPECT_EQ(same, raw);
    // The last record is copied before growing because its old address may not survive the
    // realloc.
    const g3_feature last = raw->records[3];
    ASSERT_EQ(G3_OK, g3_realloc_features(&raw, 100));
    SetPtr grown(raw);
    EXPECT_EQ(100, grown->capacity);
    EXPECT_EQ(4, grown->count);
    EXPECT_EQ(0, std::memcmp(&last, &grown->records[3], sizeof(g3_feature)));
    // Growth moves the records but keeps the same image and map buffers.
    EXPECT_EQ(image, grown->raw_image);
    EXPECT_EQ(bitMap, grown->bit_map);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_realloc_features(nullptr, 5));
}

TEST(G3Features, EnrollFeatureCloneAndFree) {
    EnrollPtr enroll(g3_alloc_enroll_feature(64));
    ASSERT_NE(nullptr, enroll);
    EXPECT_EQ(0, enroll->count);
    EXPECT_EQ(64, enroll->capacity);
    for (int i = 0; i < 3; ++i) {
        enroll->features[i] = makeSet(5 + i).release();
    }
    enroll->count = 3;
    enroll->flag = 0x5A;
    EnrollPtr clone(g3_clone_enroll_feature(enroll.get()));
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(3, clone->count);
    EXPECT_EQ(0x5A, clone->flag);
    for (int i = 0; i < 3; ++i) {
        // Each sub-template in the clone is a separate allocation with the same contents.
        EXPECT_NE(enroll->features[i], clone->features[i]);
        expectSameFeatures(enroll->features[i], clone->features[i]);
    }
    g3_free_enroll_feature(nullptr);
}

TEST(G3Features, MatchDetailsOwnTheirTables) {
    g3_match_detail_list* list = g3_alloc_match_detail_list(3);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(3, list->count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, list->details[i]);
        EXPECT_EQ(nullptr, list->features[i]);
    }
    auto* detail = static_cast<g3_match_detail*>(KSAlloc(sizeof(g3_match_detail)));
    detail->score = 99;
    detail->rotation = 12;
    // Allocating the tables also resets score and rotation. The writes to index 39 below touch the
    // last slot of a 40-entry table, which the sanitizer would flag if it were shorter.
    ASSERT_EQ(G3_OK, g3_alloc_match_detail(detail, 40));
    EXPECT_EQ(0u, detail->score);
    EXPECT_EQ(0, detail->rotation);
    ASSERT_NE(nullptr, detail->distances);
    detail->distances[39] = 7;
    detail->pairs_a[39] = nullptr;
    list->details[1] = detail;
    list->features[2] = makeSet(2).release();
    // Freeing the list also frees every non-null detail with its tables and every feature set.
    g3_free_match_detail_list(list);  // the sanitizer reports anything left behind
    g3_free_match_detail_list(nullptr);

    g3_match_detail local{};
    // A zero-length table is accepted, and freeing sets all three table pointers to null.
    ASSERT_EQ(G3_OK, g3_alloc_match_detail(&local, 0));
    g3_free_match_detail(&local);
    EXPECT_EQ(nullptr, local.distances);
    EXPECT_EQ(nullptr, local.pairs_a);
    EXPECT_EQ(nullptr, local.pairs_b);
    g3_free_match_detail(nullptr);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_alloc_match_detail(nullptr, 3));
}

TEST(G3Features, Ceil2E14) {
    struct Case {
        int value;
        int result;
        int rounded;
    };
    // The result is value / 16384 rounded toward positive infinity, and rounded is 1 exactly when
    // a remainder was dropped: 16385 gives 2 and 1, -16385 gives -1 and 1, and -16384 gives -1 and
    // 0.
    const Case cases[] = {{0, 0, 0},     {1, 1, 1},      {16383, 1, 1}, {16384, 1, 0},
                          {16385, 2, 1}, {-1, 0, 1},     {-16384, -1, 0}, {-16385, -1, 1}};
    for (const auto& c : cases) {
        int rounded = -1;
        EXPECT_EQ(c.result, Ceil2E14(c.value, &rounded)) << c.value;
        EXPECT_EQ(c.rounded, rounded) << c.value;
    }
    // A null out pointer for the rounding flag is accepted.
    EXPECT_EQ(1, Ceil2E14(5, nullptr));
}

TEST(G3FeatureRecord, VersionBytes) {
    struct Case {
        uint8_t version;
        bool compatible;
    };
    // The cases show 0 to 3 accepted, as well as 0x12, 0x82 and 0xE2. The values 4, 5, 0x0E and
    // 0x86 are refused.
    const Case cases[] = {{0x00, true}, {0x01, true}, {0x02, true}, {0x03, true}, {0x82, true},
                          {0xE2, true}, {0x12, true}, {0x04, false}, {0x05, false}, {0x0E, false},
                          {0x86, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.compatible, is_compatible_features(c.version)) << int(c.version);
    }
}

// The bytes of a small record, laid out by hand.
TEST(G3FeatureRecord, ByteLayout) {
    const g3_option option = optionFor(29);
    SetPtr set(g3_alloc_features(2));
    set->count = 2;
    set->width = 0x0102;
    set->height = 0x0304;
    set->descriptor_type = 0;
    set->coverage = 128;
    set->finger_value = 0x99;
    set->records[0] = g3_feature{};
    set->records[0].x = -1;
    set->records[0].y = 300;
    set->records[0].angle = 300;
    set->records[0].quality = 0x1ABC;
    set->records[0].kind = 1;
    set->records[0].match_counter = -2;
    // With a revoked second record, only one entry is written and the count bytes read 0x01, 0x00.
    set->records[1].angle = -1;  // revoked: not written
    set->map_width = 3;
    set->map_height = 3;
    set->bit_map = makeMap(3, 3, 1);
    const uint8_t cells[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    std::memcpy(set->bit_map[0], cells, 9);

    // The record is an 11-byte header, then one 8-byte entry (descriptor type 0 adds no descriptor
    // bytes), then two map size bytes and nine cells packed into two bytes.
    const Bytes expected = {
        0x47, 0x42, 0x01, 0x00, 0x02, 0x01, 0x04, 0x03, 0x00, 0x80, 0x99,  // header
        0xFF, 0x2C, 0x2C, 0xBC, 0x7A, 0x7C, 0x00, 0xFE,                    // the one valid feature
        0x03, 0x03, 0x55, 0x01,                                            // 3 x 3 bit map
    };
    // The estimate must match the written length exactly, since callers may size buffers from it.
    EXPECT_EQ(static_cast<int>(expected.size()), estimate_feature_length(set.get(), &option));
    EXPECT_EQ(expected, compress(set.get(), option));
}

TEST(G3FeatureRecord, RoundTripsAcrossDescriptorSettings) {
    struct Case {
        int descriptorType;
        bool learned;
        bool images;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, false, false},
                          {3, false, true},  {3, true, false}, {0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.descriptorType) + (c.learned ? " learned" : "") +
                     (c.images ? " images" : ""));
        const g3_option option = optionFor(29, c.learned ? 1 : 0);
        SetPtr set = makeSet(40, c.descriptorType, c.learned);
        // Revoking one of 40 features leaves 39 entries in the record.
        set->records[7].angle = -5;
        if (c.images) {
            addImages(set.get(), 50, 10);
        }
        const Bytes record = compress(set.get(), option);
        // Each entry is 8 bytes plus the descriptor. For type 3 that is 69 bytes, so the record is
        // 11 + 39 * 69 = 2702 bytes.
        const int entry = 8 + descriptorBytes(c.descriptorType, c.learned);
        int expectedLength = 11 + 39 * entry;
        if (c.images) {
            // Images add the 57 x 46 raw image, a bit map of two size bytes plus 500 cells packed
            // into 63 bytes, and a byte map of two size bytes plus 500 bytes.
            expectedLength += 57 * 46 + (2 + 63) + (2 + 500);
        }
        ASSERT_EQ(static_cast<size_t>(expectedLength), record.size());
        SetPtr back;
        // A successful decode returns the number of bytes consumed, which here is the whole
        // record.
        ASSERT_EQ(expectedLength, decompress(record, record.size(), option, &back));
        expectSameFeatures(set.get(), back.get());
    }
}

TEST(G3FeatureRecord, PositionAndAngleLimits) {
    const g3_option option = optionFor(19);
    SetPtr set = makeSet(6);
    // Each coordinate reaches one end of its -2048..2047 range or sits next to the byte boundaries
    // 255/256, and the angles cover 0, 359 and both sides of 256.
    const int xs[6] = {-1, -2048, 2047, 0, 255, -256};
    const int ys[6] = {-2048, -1, 0, 2047, -257, 256};
    const int angles[6] = {0, 359, 256, 255, 1, 358};
    for (int i = 0; i < 6; ++i) {
        set->records[i].x = xs[i];
        set->records[i].y = ys[i];
        set->records[i].angle = static_cast<int16_t>(angles[i]);
    }
    set->records[0].quality = 8191;
    set->records[1].quality = 0;
    set->records[2].match_counter = 127;
    set->records[3].match_counter = -128;
    const Bytes record = compress(set.get(), option);
    SetPtr back;
    ASSERT_GT(decompress(record, record.size(), option, &back), 0);
    expectSameFeatures(set.get(), back.get());

    // What the record cannot carry is refused rather than altered.
    struct Bad {
        const char* what;
        void (*spoil)(g3_features*);
    };
    // Each case breaks exactly one limit on an otherwise valid set, so the refusal can only come
    // from that field.
    const Bad bad[] = {
        {"x 2048", [](g3_features* s) { s->records[0].x = 2048; }},
        {"y -2049", [](g3_features* s) { s->records[0].y = -2049; }},
        {"angle 360", [](g3_features* s) { s->records[0].angle = 360; }},
        {"kind 2", [](g3_features* s) { s->records[0].kind = 2; }},
        {"descriptor type 4", [](g3_features* s) { s->descriptor_type = 4; }},
        {"coverage 129", [](g3_features* s) { s->coverage = 129; }},
        {"map side 256",
         [](g3_features* s) {
             // A side of 256 is refused even though the map is well formed.
             s->map_width = 256;
             s->map_height = 1;
             s->byte_map = makeMap(256, 1, 3);
         }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        SetPtr spoilt = makeSet(3);
        b.spoil(spoilt.get());
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(G3_ERR_INVALID, g3_compress_feature(spoilt.get(), &buffer, &length, &option));
        KSFree(buffer);
    }
}

TEST(G3FeatureRecord, AllRevokedGivesAnEmptyRecord) {
    const g3_option option = optionFor(29);
    SetPtr set = makeSet(4);
    for (int i = 0; i < 4; ++i) {
        set->records[i].angle = -1;
    }
    const Bytes record = compress(set.get(), option);
    // With every feature revoked, only the 11-byte header remains. Its count bytes at offsets 2
    // and 3 are zero, and it still decodes to an empty set.
    ASSERT_EQ(11u, record.size());
    EXPECT_EQ(0, record[2]);
    EXPECT_EQ(0, record[3]);
    SetPtr back;
    EXPECT_EQ(11, decompress(record, record.size(), option, &back));
    EXPECT_EQ(0, back->count);
}

TEST(G3FeatureRecord, CompressArguments) {
    const g3_option option = optionFor(29);
    SetPtr set = makeSet(3);
    uint32_t length = 0;
    // A null buffer pointer asks only for the length: 11 + 3 * 69 = 218.
    EXPECT_EQ(G3_OK, g3_compress_feature(set.get(), nullptr, &length, &option));
    EXPECT_EQ(static_cast<uint32_t>(11 + 3 * 69), length);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_feature(nullptr, nullptr, &length, &option));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_feature(set.get(), nullptr, nullptr, &option));
    EXPECT_EQ(0, estimate_feature_length(nullptr, &option));
    SetPtr out;
    const Bytes record = compress(set.get(), option);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_decompress_feature(nullptr, record.data(), record.size(), &option));
    g3_features* none = nullptr;
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_decompress_feature(&none, nullptr, 20, &option));
}

TEST(G3FeatureRecord, TruncatedRecordsAreRefused) {
    const g3_option option = optionFor(29);
    SetPtr set = makeSet(12);
    addImages(set.get(), 9, 5);
    const Bytes record = compress(set.get(), option);
    // Every prefix shorter than the full record must be refused, and none may leave a partly built
    // set behind.
    for (size_t length = 0; length < record.size(); ++length) {
        SetPtr back;
        EXPECT_EQ(G3_ERR_INVALID, decompress(record, length, option, &back)) << length;
        EXPECT_EQ(nullptr, back);
    }
    SetPtr back;
    EXPECT_EQ(static_cast<int>(record.size()), decompress(record, record.size(), option, &back));
}

TEST(G3FeatureRecord, DamagedRecordsAreRefused) {
    const g3_option option = optionFor(29);
    SetPtr set = makeSet(3);
    set->map_width = 4;
    set->map_height = 2;
    set->bit_map = makeMap(4, 2, 0);
    set->byte_map = makeMap(4, 2, 5);
    const Bytes good = compress(set.get(), option);
    // The offset where the maps start: an 11-byte header plus three 69-byte entries.
    const size_t entries = 11 + 3 * 69;
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Damage cases[] = {
        {"magic", 0, 'E'},
        {"version 4", 1, 0x04},
        {"version 5", 1, 0x05},
        {"4097 features", 2, 0x01},  // with byte 3 below
        {"descriptor type 4", 8, 4},
        {"coverage 129", 9, 129},
        {"angle 360", 11 + 2, 0x68},  // with the angle's bit 8 set below
        {"maps of different sizes", entries + 2 + 1 + 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.offset] = c.value;
        if (std::string(c.what) == "4097 features") {
            bad[3] = 0x10;
        }
        if (std::string(c.what) == "angle 360") {
            bad[11 + 3 + 1] |= 0x20;  // packed word bit 13
        }
        SetPtr back;
        EXPECT_EQ(G3_ERR_INVALID, decompress(bad, bad.size(), option, &back));
    }
    // A version byte of 3 announces a raw image without bit 7.
    SetPtr plain = makeSet(2);
    Bytes record = compress(plain.get(), option);
    // Version 3 makes the reader expect a 57 x 46 raw image after the entries. Without it the
    // record is short, and once 2622 bytes are appended it decodes with the image.
    record[1] = 0x03;
    const size_t header = record.size();
    SetPtr back;
    EXPECT_EQ(G3_ERR_INVALID, decompress(record, record.size(), option, &back));
    record.resize(header + 57 * 46, 0x33);
    ASSERT_EQ(static_cast<int>(record.size()), decompress(record, record.size(), option, &back));
    ASSERT_NE(nullptr, back->raw_image);
    EXPECT_EQ(0x33, back->raw_image[57 * 46 - 1]);
}

TEST(G3FeatureRecord, WriterAndReaderMustAgreeOnLearnedDescriptors) {
    SetPtr set = makeSet(5, 3, true);
    const Bytes record = compress(set.get(), optionFor(36, 1));
    SetPtr back;
    // A learned descriptor takes 16 bytes, while type 3 takes 61. The mismatched reader must
    // therefore fail, or at least consume a different length.
    const int read = decompress(record, record.size(), optionFor(36, 0), &back);
    if (read > 0) {
        EXPECT_NE(static_cast<int>(record.size()), read);
    } else {
        EXPECT_EQ(G3_ERR_INVALID, read);
    }
}

EnrollPtr makeEnroll(const std::vector<int>& featureCounts, bool images = false) {
    // Each sub-template gets its own seed, so the round-trip comparisons can tell the
    // sub-templates apart.
    EnrollPtr enroll(g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    for (size_t i = 0; i < featureCounts.size(); ++i) {
        enroll->features[i] = makeSet(featureCounts[i], 3, false, static_cast<int>(i) + 1).release();
        if (images) {
            addImages(enroll->features[i], 4, 3);
        }
    }
    enroll->count = static_cast<int>(featureCounts.size());
    enroll->flag = 0xA7;
    return enroll;
}

Bytes compressEnroll(const g3_enroll_feature* enroll, const g3_option& option) {
    uint8_t* buffer = nullptr;
    int length = 0;
    EXPECT_EQ(G3_OK, g3_compress_enroll_feature(enroll, &buffer, &length, &option));
    return takeBuffer(buffer, static_cast<size_t>(length));
}

int decompressEnroll(const Bytes& record, size_t length, const g3_option& option, EnrollPtr* out) {
    const auto exact = exactCopy(record, length);
    // A fresh container with the maximum capacity is made before every decode, so results of
    // earlier attempts never mix in.
    out->reset(g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    return g3_decompress_enroll_feature(out->get(), exact.get(), static_cast<uint32_t>(length), &option);
}

TEST(G3EnrollRecord, RoundTripKeepsSubtemplatesThatPass) {
    const g3_option option = optionFor(29);  // at least 6 valid features per sub-template
    // The sub-template with 5 features is dropped. Revoking one feature still leaves the last with
    // 29 valid, so 3 of the 4 are stored.
    EnrollPtr enroll = makeEnroll({10, 5, 6, 30});
    enroll->features[3]->records[0].angle = -1;
    const Bytes record = compressEnroll(enroll.get(), option);
    int stored = 0;
    const int body = estimate_enroll_feature_length(enroll.get(), &stored, 6, &option);
    EXPECT_EQ(3, stored);
    // The enroll record is a 40-byte header followed by the stored sub-template records. Byte 2
    // holds the count and byte 13 the flag, and the other checked bytes stay zero.
    ASSERT_EQ(static_cast<size_t>(40 + body), record.size());
    EXPECT_EQ('E', record[0]);
    EXPECT_EQ(2, record[1]);
    EXPECT_EQ(3, record[2]);
    EXPECT_EQ(0, record[3]);
    EXPECT_EQ(0xA7, record[13]);
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 20, 39}) {
        EXPECT_EQ(0, record[i]) << i;
    }
    EnrollPtr back;
    ASSERT_EQ(G3_OK, decompressEnroll(record, record.size(), option, &back));
    EXPECT_EQ(3, back->count);
    EXPECT_EQ(0xA7, back->flag);
    expectSameFeatures(enroll->features[0], back->features[0]);
    // Stored sub-templates are compacted, so input slots 0, 2 and 3 come back in slots 0, 1 and 2.
    expectSameFeatures(enroll->features[2], back->features[1]);
    expectSameFeatures(enroll->features[3], back->features[2]);
}

TEST(G3EnrollRecord, BoundarySizes) {
    const g3_option option = optionFor(19);
    EnrollPtr full = makeEnroll(std::vector<int>(64, 5));
    const Bytes record = compressEnroll(full.get(), option);
    EXPECT_EQ(64, record[2]);
    EnrollPtr back;
    ASSERT_EQ(G3_OK, decompressEnroll(record, record.size(), option, &back));
    EXPECT_EQ(64, back->count);

    EnrollPtr large = makeEnroll({4096});
    const Bytes largeRecord = compressEnroll(large.get(), option);
    ASSERT_EQ(G3_OK, decompressEnroll(largeRecord, largeRecord.size(), option, &back));
    expectSameFeatures(large->features[0], back->features[0]);

    // Nothing passes: a 40-byte record that cannot be read back.
    EnrollPtr weak = makeEnroll({4, 2});
    const Bytes empty = compressEnroll(weak.get(), option);
    ASSERT_EQ(40u, empty.size());
    EXPECT_EQ(0, empty[2]);
    EXPECT_EQ(G3_ERR_INVALID, decompressEnroll(empty, empty.size(), option, &back));
}

TEST(G3EnrollRecord, CompressRefusals) {
    const g3_option option = optionFor(19);
    EnrollPtr enroll = makeEnroll({8, 8});
    int length = 0;
    uint8_t* buffer = nullptr;
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_enroll_feature(nullptr, &buffer, &length, &option));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_enroll_feature(enroll.get(), &buffer, nullptr, &option));
    EXPECT_EQ(G3_OK, g3_compress_enroll_feature(enroll.get(), nullptr, &length, &option));
    // The length-only call gives 40 + 2 * (11 + 8 * 69) = 1166.
    EXPECT_EQ(40 + 2 * (11 + 8 * 69), length);

    enroll->count = 0;
    EXPECT_EQ(G3_ERR_INVALID, g3_compress_enroll_feature(enroll.get(), &buffer, &length, &option));
    enroll->count = 65;
    EXPECT_EQ(G3_ERR_INVALID, g3_compress_enroll_feature(enroll.get(), &buffer, &length, &option));
    // A count that reaches an empty slot is refused, as is any sub-template holding an unwritable
    // field such as kind 3.
    enroll->count = 3;  // slot 2 is empty
    EXPECT_EQ(G3_ERR_INVALID, g3_compress_enroll_feature(enroll.get(), &buffer, &length, &option));
    enroll->count = 2;
    enroll->features[1]->records[4].kind = 3;
    EXPECT_EQ(G3_ERR_INVALID, g3_compress_enroll_feature(enroll.get(), &buffer, &length, &option));
    // After a refusal no buffer is handed back.
    EXPECT_EQ(nullptr, buffer);
}

TEST(G3EnrollRecord, TruncatedAndDamagedRecordsAreRefused) {
    const g3_option option = optionFor(29);
    EnrollPtr enroll = makeEnroll({7, 9, 6}, true);
    const Bytes record = compressEnroll(enroll.get(), option);
    for (size_t length = 0; length < record.size(); ++length) {
        EnrollPtr back;
        // Each prefix must fail, and none may leave any sub-template in the output container.
        EXPECT_LT(decompressEnroll(record, length, option, &back), 0) << length;
        for (int i = 0; i < G3_MAX_SUBTEMPLATES; ++i) {
            EXPECT_EQ(nullptr, back->features[i]) << length;
        }
    }
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Damage cases[] = {{"magic", 0, 'G'}, {"version", 1, 3}, {"count 65", 2, 65},
                            {"third sub-template magic", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = record;
        size_t offset = c.offset;
        if (std::string(c.what) == "third sub-template magic") {
            // header, six entries, raw image, 4 x 3 bit map and byte map
            offset = record.size() - (11 + 6 * 69 + 57 * 46 + (2 + 2) + (2 + 12));
        }
        bad[offset] = c.value;
        EnrollPtr back;
        EXPECT_EQ(G3_ERR_INVALID, decompressEnroll(bad, bad.size(), option, &back));
    }
    // A container with room for 2 cannot receive the 3 stored sub-templates.
    EnrollPtr small(g3_alloc_enroll_feature(2));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_decompress_enroll_feature(small.get(), record.data(),
                                                            static_cast<uint32_t>(record.size()), &option));
}

TEST(G3EnrollRecord, MultipleStepsWriteTheSameRecord) {
    const g3_option option = optionFor(29);
    EnrollPtr enroll = makeEnroll({10, 3, 25, 6});
    enroll->features[2]->records[5].angle = -1;
    const Bytes whole = compressEnroll(enroll.get(), option);
    // Buffer sizes run from the 128-byte minimum up to sizes larger than the whole record, so a
    // step boundary falls at many different offsets.
    for (int size : {128, 129, 150, 200, 1000, 5000}) {
        SCOPED_TRACE("buffer " + std::to_string(size));
        g3_compress_step state{};
        Bytes joined;
        std::vector<uint8_t> buffer(size);
        int result = 1;
        // A result of 1 means more bytes follow. The cap of 1000 calls stops a writer that never
        // finishes from hanging the test.
        for (int calls = 0; result == 1 && calls < 1000; ++calls) {
            result = g3_compress_enroll_feature_multiple_step(enroll.get(), buffer.data(), size, &state,
                                                              &option);
            ASSERT_GE(result, 0);
            ASSERT_GT(state.step_bytes, 0);
            ASSERT_LE(state.step_bytes, size);
            // Only the step_bytes written by this call are appended; the rest of the buffer is
            // stale.
            joined.insert(joined.end(), buffer.begin(), buffer.begin() + state.step_bytes);
        }
        EXPECT_EQ(G3_OK, result);
        EXPECT_EQ(whole, joined);
        EXPECT_EQ(static_cast<int>(whole.size()), state.total_bytes);
    }
}

TEST(G3EnrollRecord, MultipleStepRefusals) {
    const g3_option option = optionFor(29);
    EnrollPtr enroll = makeEnroll({10});
    g3_compress_step state{};
    uint8_t buffer[128];
    // A buffer under 128 bytes is refused, as are a null enroll and a null state.
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_enroll_feature_multiple_step(enroll.get(), buffer, 127, &state, &option));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_enroll_feature_multiple_step(nullptr, buffer, 128, &state, &option));
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_compress_enroll_feature_multiple_step(enroll.get(), buffer, 128, nullptr, &option));
    // Sub-templates with images cannot be written in this form.
    EnrollPtr withImages = makeEnroll({10}, true);
    EXPECT_EQ(G3_ERR_INVALID,
              g3_compress_enroll_feature_multiple_step(withImages.get(), buffer, 128, &state, &option));
    // A refused first step leaves the state's total at zero.
    EXPECT_EQ(0, state.total_bytes);
    enroll->count = 0;
    EXPECT_EQ(G3_ERR_INVALID, g3_compress_enroll_feature_multiple_step(enroll.get(), buffer, 128, &state, &option));
    enroll->count = 1;
}

}  // namespace
