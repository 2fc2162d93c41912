// Match-detail, match-list and enrolment-environment records: the byte
// layout laid out by hand, round trips through real matches and a real
// enrolment, and refusals of records that are cut, damaged or too large
// (every record sits in a heap block of exactly its length, so a read past
// it is caught).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelSysLib.h"
#include "enroll_fixtures.h"
#include "g3_match_record.h"

namespace {

using namespace enrollfix;
using Bytes = std::vector<uint8_t>;

// Owns a record block that a compress call hands back through its out-pointer, and releases it
// with KSFree when the test leaves scope; p stays null when the call refuses, which the refusal
// tests check.
struct Block {
    uint8_t* p = nullptr;
    ~Block() { KSFree(p); }
};

// A heap copy of exactly the record's bytes (an empty record still has an
// address: a block of one byte, of which none is to be read).
struct Exact {
    // Placing the record alone in its own vector makes any read past its last byte leave the copy;
    // memcpy is skipped for n of zero, so a null p with length zero never reaches it.
    explicit Exact(const uint8_t* p, size_t n) : b(n > 0 ? n : 1) {
        if (n > 0) {
            std::memcpy(b.data(), p, n);
        }
    }
    std::vector<uint8_t> b;
};

// Writes the low byte, then the high byte; a negative value goes through unsigned, so -7 becomes
// F9 FF.
void le16(Bytes& out, int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
}
// Four bytes, least significant first; the 64-bit argument lets both 0x7FFFFFFF and negative
// distances through, e.g. -70000 is 0xFFFEEE90 and comes out as 90 EE FE FF.
void le32(Bytes& out, int64_t v) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
    }
}

// Three pairs between two small sets: (A2, B0), (A0, none), (A1, B3).
struct ThreePairs {
    // Set a has three records and b has four, so A indices run 0..2 and B indices 0..3; the
    // refusal cases below step just past these bounds.
    Set a = gridSet(3, 1);
    Set b = gridSet(4, 2);
    Detail detail;
    // Builds a detail with tables for three pairs; the unpaired A0 has a null pairs_b, which the
    // record stores as B index -1, and final_score is set only so the round trip can show it is
    // not stored.
    ThreePairs() {
        g3_alloc_match_detail(&detail.d, 3);
        g3_match_detail& d = detail.d;
        d.pair_count = 3;
        d.score = 0x01020304;
        d.rotation = -7;
        d.offset_x = 300;
        d.offset_y = -2;
        d.repeat_score = 12;
        d.repeat_count = 4;
        d.final_score = 999;
        const int ia[3] = {2, 0, 1};
        const int ib[3] = {0, -1, 3};
        const int32_t dist[3] = {5, -70000, 0x7FFFFFFF};
        for (int p = 0; p < 3; ++p) {
            d.pairs_a[p] = &a->records[ia[p]];
            d.pairs_b[p] = ib[p] >= 0 ? &b->records[ib[p]] : nullptr;
            d.distances[p] = dist[p];
        }
    }
    // Layout: pair count and score as 32-bit values, then five 16-bit fields, giving an 18-byte
    // header; then all distances as 32-bit values (bytes 18..29); then an A,B index pair of 16-bit
    // values for each pair (bytes 30..41). That makes 18 + 8 x 3 = 42 bytes.
    Bytes expected() const {
        Bytes r;
        le32(r, 3);
        le32(r, 0x01020304);
        for (int v : {-7, 300, -2, 12, 4}) {
            le16(r, v);
        }
        for (int64_t v : {5, -70000, 0x7FFFFFFF}) {
            le32(r, v);
        }
        for (int v : {2, 0, 0, -1, 1, 3}) {
            le16(r, v);
        }
        return r;
    }
};

TEST(MatchDetailRecord, LayoutAndRoundTrip) {
    ThreePairs t;
    const Bytes want = t.expected();
    ASSERT_EQ(18u + 8 * 3, want.size());
    Bytes buffer(want.size());
    // Writing into a caller's buffer returns the number of bytes written.
    EXPECT_EQ(42, g3_compress_match_detail_to_buffer(&t.detail.d, buffer.data(), t.a.get(), t.b.get()));
    EXPECT_EQ(want, buffer);

    int length = 0;
    // With a null block pointer the call only reports the length it would need.
    EXPECT_EQ(0, g3_compress_match_detail(&t.detail.d, nullptr, &length, t.a.get(), t.b.get()));
    EXPECT_EQ(42, length);
    Block block;
    length = 0;
    ASSERT_EQ(0, g3_compress_match_detail(&t.detail.d, &block.p, &length, t.a.get(), t.b.get()));
    ASSERT_EQ(42, length);
    EXPECT_EQ(want, Bytes(block.p, block.p + 42));

    // Read back into a detail that already holds tables (they are replaced).
    Detail back;
    g3_alloc_match_detail(&back.d, 1);
    Exact rec(want.data(), want.size());
    // The return value is the number of bytes read, and the stored indices come back as pointers
    // into the same sets' records, so the pointer comparisons below hold.
    ASSERT_EQ(42, g3_decompress_match_detail(&back.d, rec.b.data(), 42, t.a.get(), t.b.get()));
    EXPECT_EQ(3, back.d.pair_count);
    EXPECT_EQ(0x01020304u, back.d.score);
    EXPECT_EQ(-7, back.d.rotation);
    EXPECT_EQ(300, back.d.offset_x);
    EXPECT_EQ(-2, back.d.offset_y);
    EXPECT_EQ(12, back.d.repeat_score);
    EXPECT_EQ(4, back.d.repeat_count);
    EXPECT_EQ(0u, back.d.final_score) << "the adjusted score is not stored";
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(t.detail.d.pairs_a[p], back.d.pairs_a[p]) << p;
        EXPECT_EQ(t.detail.d.pairs_b[p], back.d.pairs_b[p]) << p;
        EXPECT_EQ(t.detail.d.distances[p], back.d.distances[p]) << p;
    }
    // Without a distance table the distances are written as 0.
    int32_t* saved = t.detail.d.distances;
    // Only the table pointer is cleared; the three pairs still count, so the length stays 42.
    t.detail.d.distances = nullptr;
    EXPECT_EQ(42, g3_compress_match_detail_to_buffer(&t.detail.d, buffer.data(), t.a.get(), t.b.get()));
    t.detail.d.distances = saved;
    // Bytes 18 to 29 are the three 32-bit distances just after the 18-byte header.
    EXPECT_EQ(Bytes(12, 0), Bytes(buffer.begin() + 18, buffer.begin() + 30));
}

TEST(MatchDetailRecord, RefusalsLeaveTheDetailAsItWas) {
    ThreePairs t;
    const Bytes good = t.expected();
    // Writing: too many pairs, a pair outside its set, missing arguments.
    Bytes buffer(64);
    // Both 4097 and -1 lie outside the counts the writer takes; each gives -1001.
    t.detail.d.pair_count = 4097;
    EXPECT_EQ(-1001, g3_compress_match_detail_to_buffer(&t.detail.d, buffer.data(), t.a.get(), t.b.get()));
    t.detail.d.pair_count = -1;
    EXPECT_EQ(-1001, g3_compress_match_detail_to_buffer(&t.detail.d, buffer.data(), t.a.get(), t.b.get()));
    t.detail.d.pair_count = 3;
    // With the sets swapped, pairs_a points into a's records while the writer looks for it among
    // b's, so no index can be formed and the write is refused.
    EXPECT_EQ(-1001, g3_compress_match_detail_to_buffer(&t.detail.d, buffer.data(), t.b.get(), t.a.get()))
        << "A's records are not B's";
    int length = 0;
    Block block;
    EXPECT_EQ(-1001, g3_compress_match_detail(&t.detail.d, &block.p, &length, t.b.get(), t.a.get()));
    // A refused write leaves the block pointer null and allocates nothing for the caller.
    EXPECT_EQ(nullptr, block.p);
    // Missing arguments give -1002, whereas bad content gives -1001.
    EXPECT_EQ(-1002, g3_compress_match_detail(nullptr, &block.p, &length, t.a.get(), t.b.get()));
    EXPECT_EQ(-1002, g3_compress_match_detail(&t.detail.d, &block.p, nullptr, t.a.get(), t.b.get()));

    // Reading: cut records, counts out of range, indices outside the sets.
    struct Case {
        const char* what;
        Bytes record;
    };
    std::vector<Case> cases;
    // Cuts at 0, inside the header (3, 17), at exactly the header (18, no pair data) and one byte
    // short of the full record.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{17}, size_t{18}, good.size() - 1}) {
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + cut)});
    }
    Bytes big = good;
    big[0] = 0x01;
    // The count's first two bytes become 01 10, i.e. 0x1001.
    big[1] = 0x10;  // 4097
    cases.push_back({"4097 pairs", big});
    Bytes negative = good;
    // Setting the top bit of the count's last byte makes the 32-bit count negative.
    negative[3] = 0x80;
    cases.push_back({"negative count", negative});
    Bytes outA = good;
    // Byte 30 is the first pair's A index.
    outA[30] = 3;  // A has 3 records
    cases.push_back({"A index 3", outA});
    Bytes outB = good;
    // Byte 40 is the third pair's B index.
    outB[40] = 4;  // B has 4 records
    cases.push_back({"B index 4", outB});
    Bytes minus2 = good;
    // Bytes 36 and 37 are the second pair's B index; FE FF is -2, and only -1 stands for no
    // partner.
    minus2[36] = 0xFE;
    minus2[37] = 0xFF;
    cases.push_back({"B index -2", minus2});
    for (const Case& c : cases) {
        Detail d;
        // Each case starts from a detail holding two pairs and a score of 77; after the refusal
        // the count, the score and the distance table pointer must be unchanged, so the reader has
        // to check the whole record before it replaces anything.
        g3_alloc_match_detail(&d.d, 2);
        d.d.pair_count = 2;
        d.d.score = 77;
        int32_t* tables = d.d.distances;
        Exact rec(c.record.data(), c.record.size());
        EXPECT_EQ(-1001, g3_decompress_match_detail(&d.d, rec.b.data(), static_cast<int>(rec.b.size()),
                                                    t.a.get(), t.b.get()))
            << c.what;
        EXPECT_EQ(2, d.d.pair_count) << c.what;
        EXPECT_EQ(77u, d.d.score) << c.what;
        EXPECT_EQ(tables, d.d.distances) << c.what;
    }
    Detail d;
    // A null detail and a null record are both argument errors.
    EXPECT_EQ(-1002, g3_decompress_match_detail(nullptr, good.data(), 42, t.a.get(), t.b.get()));
    EXPECT_EQ(-1002, g3_decompress_match_detail(&d.d, nullptr, 42, t.a.get(), t.b.get()));
}

// A template of three sub-templates and the list of a probe's match against it.
struct Matched {
    g3_option o = optionFor(19);
    Set finger0 = gridSet(40, 11);
    // The template holds finger0, an unrelated set and a turned copy of finger0, and the probe is
    // finger0 turned the other way, so slots 0 and 2 should match and slot 1 should not.
    Set finger1 = turned(finger0.get(), 4, 3, -2);
    Set other = gridSet(35, 12);
    Enroll tmpl = enrollOf({finger0.get(), other.get(), finger1.get()});
    Set probe = turned(finger0.get(), -3, 2, 1);
    List list{g3_alloc_match_detail_list(3)};
    int score = 0;
    // The match result is not checked here; the tests assert on what it left in the list.
    Matched() { g3_match_enroll(tmpl.get(), probe.get(), list.get(), &o, &score); }
};

TEST(MatchListRecord, RoundTripThroughARealMatch) {
    Matched m;
    ASSERT_EQ(3, m.list->count);
    ASSERT_GT(m.list->details[0]->pair_count, 10);
    int length = 0;
    ASSERT_EQ(0, g3_compress_match_detail_list(m.list.get(), nullptr, &length, m.tmpl.get(), &m.o));
    // The other finger's slot is empty: written as an empty set and a
    // detail of no pairs.
    ASSERT_EQ(nullptr, m.list->details[1]);
    ASSERT_EQ(nullptr, m.list->features[1]);
    // The turn moved a probe feature off its frame: the probe's 'G' record
    // leaves that revoked record out, so B is numbered as written.
    EXPECT_LT(valid_feature_count(m.list->features[0]), m.list->features[0]->count);
    const g3_features empty{};
    // 12 bytes of list header (slot count, matched features, matched area), then for each slot the
    // feature set's estimated length, an 18-byte detail header and 8 bytes per pair; the empty
    // slot 1 costs the length of an empty set plus 18.
    int expected = 12;
    for (int i = 0; i < 3; ++i) {
        const g3_match_detail* d = m.list->details[i];
        expected += estimate_feature_length(d != nullptr ? m.list->features[i] : &empty, &m.o) + 18 +
                    8 * (d != nullptr ? d->pair_count : 0);
    }
    EXPECT_EQ(expected, length);
    // The length function gives the same count without writing anything.
    EXPECT_EQ(length, g3_match_detail_list_length(m.list.get(), m.tmpl.get(), &m.o));
    Block block;
    ASSERT_EQ(0, g3_compress_match_detail_list(m.list.get(), &block.p, &length, m.tmpl.get(), &m.o));
    const Bytes record(block.p, block.p + length);
    Bytes header;
    le32(header, 3);
    le32(header, m.list->matched_features);
    le32(header, m.list->matched_area);
    EXPECT_EQ(header, Bytes(record.begin(), record.begin() + 12));

    Exact rec(record.data(), record.size());
    g3_match_detail_list* raw = nullptr;
    // The reader allocates a new list along with new probe feature sets; back takes ownership of
    // it.
    ASSERT_EQ(0, g3_decompress_match_detail_list(&raw, rec.b.data(), length, m.tmpl.get(), &m.o));
    List back(raw);
    ASSERT_EQ(3, back->count);
    EXPECT_EQ(m.list->matched_features, back->matched_features);
    EXPECT_EQ(m.list->matched_area, back->matched_area);
    EXPECT_EQ(nullptr, back->details[1]);
    EXPECT_EQ(nullptr, back->features[1]);
    // Only slots 0 and 2 hold details.
    for (int i : {0, 2}) {
        const g3_match_detail* a = m.list->details[i];
        const g3_match_detail* b = back->details[i];
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(a->pair_count, b->pair_count) << i;
        EXPECT_EQ(a->score, b->score);
        EXPECT_EQ(a->rotation, b->rotation);
        for (int p = 0; p < a->pair_count; ++p) {
            // A names the template's own records; B the same feature in the
            // list's new probe set (which holds no revoked records).
            EXPECT_EQ(a->pairs_a[p], b->pairs_a[p]);
            ASSERT_NE(nullptr, b->pairs_b[p]);
            EXPECT_EQ(a->pairs_b[p]->x, b->pairs_b[p]->x);
            EXPECT_EQ(a->pairs_b[p]->y, b->pairs_b[p]->y);
            EXPECT_EQ(a->pairs_b[p]->angle, b->pairs_b[p]->angle);
        }
    }
    // Written again, the list gives the same bytes.
    Block again;
    int length2 = 0;
    ASSERT_EQ(0, g3_compress_match_detail_list(back.get(), &again.p, &length2, m.tmpl.get(), &m.o));
    // Rewriting the list read back must reproduce the record byte for byte, so nothing is lost or
    // renumbered on the way through.
    EXPECT_EQ(record, Bytes(again.p, again.p + length2));
}

TEST(MatchListRecord, Refusals) {
    Matched m;
    int length = 0;
    Block block;
    // A null list, a null length pointer or a null template each give -1002.
    EXPECT_EQ(-1002, g3_compress_match_detail_list(nullptr, &block.p, &length, m.tmpl.get(), &m.o));
    EXPECT_EQ(-1002, g3_compress_match_detail_list(m.list.get(), &block.p, nullptr, m.tmpl.get(), &m.o));
    EXPECT_EQ(-1002, g3_compress_match_detail_list(m.list.get(), &block.p, &length, nullptr, &m.o));
    const int pairs = m.list->matched_features;
    // 4097 matched features is refused with -1001, and the value is restored before the next
    // check.
    m.list->matched_features = 4097;
    EXPECT_EQ(-1001, g3_compress_match_detail_list(m.list.get(), &block.p, &length, m.tmpl.get(), &m.o));
    m.list->matched_features = pairs;
    // A slot count of 0, of 4 (one more than the template's three sub-templates) or of 65 is
    // refused by the length function.
    for (int count : {0, 4, 65}) {
        const int saved = m.list->count;
        m.list->count = count;
        EXPECT_EQ(-1001, g3_match_detail_list_length(m.list.get(), m.tmpl.get(), &m.o)) << count;
        m.list->count = saved;
    }
    ASSERT_EQ(0, g3_compress_match_detail_list(m.list.get(), &block.p, &length, m.tmpl.get(), &m.o));
    const Bytes good(block.p, block.p + length);
    const Bytes head(good.begin(), good.begin() + 12);
    // Cuts at 0, inside the 12-byte header (11), at exactly the header (12), inside the first slot
    // (40) and one byte short.
    for (size_t cut : {size_t{0}, size_t{11}, size_t{12}, size_t{40}, good.size() - 1}) {
        Exact rec(good.data(), cut);
        // raw starts out as a non-null, meaningless pointer, so the check below shows that a
        // refusal writes null into it rather than leaving it as it was.
        g3_match_detail_list* raw = reinterpret_cast<g3_match_detail_list*>(&length);
        EXPECT_EQ(-1001, g3_decompress_match_detail_list(&raw, rec.b.data(), static_cast<int>(cut),
                                                         m.tmpl.get(), &m.o))
            << cut;
        EXPECT_EQ(nullptr, raw);
    }
    struct Case {
        size_t at;
        uint8_t value;
    } damaged[] = {{0, 0}, {0, 4}, {0, 65}, {5, 0x10}, {12, 'X'}};
    for (const Case& c : damaged) {
        Bytes bad = good;
        bad[c.at] = c.value;
        Exact rec(bad.data(), bad.size());
        g3_match_detail_list* raw = nullptr;
        // Any negative code is accepted here, not only -1001.
        EXPECT_GT(0, g3_decompress_match_detail_list(&raw, rec.b.data(), static_cast<int>(bad.size()),
                                                     m.tmpl.get(), &m.o))
            << c.at;
        EXPECT_EQ(nullptr, raw);
    }
    g3_match_detail_list* raw = nullptr;
    EXPECT_EQ(-1002, g3_decompress_match_detail_list(&raw, nullptr, 12, m.tmpl.get(), &m.o));
}

// An environment after five touches of a hand-built finger, with a touch
// image and a quick-match block added.
struct Enrolled {
    g3_option o = enrolOption(19);
    Set f = finger(401);
    Env env{g3_enroll_init(&o)};
    Enrolled() {
        int area = 0;
        for (int k = 0; k < 5; ++k) {
            // The five touches move right by 22 pixels each time (x = 20, 42, 64, 86, 108) and
            // alternate between y = 70 and y = 82, so neighbouring touches overlap.
            Set t = touch(f.get(), 20 + 22 * k, 70 + (k % 2) * 12, 110, 90);
            g3_enroll_add_feature(t.get(), env.get(), &area, &o);
        }
        env->image_width = 7;
        env->image_height = 3;
        // A 7 x 3 image is placed only in slot 1, while image_count is 2, so slot 0 stays empty
        // and the record must keep it null.
        env->images[1] = static_cast<uint8_t*>(KSAlloc(21));
        for (int i = 0; i < 21; ++i) {
            env->images[1][i] = static_cast<uint8_t>(i * 11);
        }
        env->image_count = 2;
        // A zeroed 2208-byte block whose last byte is marked, so the round trip shows the whole
        // block is copied.
        env->quick_block = KSCAlloc(1, 2208);
        static_cast<uint8_t*>(env->quick_block)[2207] = 0x5A;
        env->unused16[0] = -3;
        env->unused16[1] = 0x1234;
    }
};

TEST(EnvironmentRecord, RoundTripGivesTheSameRecord) {
    Enrolled e;
    ASSERT_EQ(5, e.env->touch_count);
    ASSERT_NE(nullptr, e.env->previous);
    int length = 0;
    Block block;
    ASSERT_EQ(0, g3_compress_enroll_environment(e.env.get(), nullptr, &length, &e.o));
    const int counted = length;
    ASSERT_EQ(0, g3_compress_enroll_environment(e.env.get(), &block.p, &length, &e.o));
    ASSERT_EQ(counted, length);
    const Bytes record(block.p, block.p + length);
    // Header: the tag 'R', the two 16-bit values, then eight 32-bit values (touch count, width 7,
    // height 3, capacity, enrolled area, reference length, image count 2, set count), 37 bytes in
    // all. Bytes 37..41 are zero, and the capacity is repeated at bytes 42..45.
    Bytes header = {'R'};
    le16(header, -3);
    le16(header, 0x1234);
    for (int v : {e.env->touch_count, 7, 3, e.env->capacity, e.env->enrolled_area,
                  e.env->reference_length, 2, e.env->set_count}) {
        le32(header, v);
    }
    header.resize(42, 0);
    le32(header, e.env->capacity);  // the used flags follow
    EXPECT_EQ(header, Bytes(record.begin(), record.begin() + 46));

    Exact rec(record.data(), record.size());
    g3_enroll_environment* raw = nullptr;
    ASSERT_EQ(0, g3_decompress_enroll_environment(&raw, rec.b.data(), length, &e.o));
    Env back(raw);
    EXPECT_EQ(e.env->capacity, back->capacity);
    // The cross matrix holds capacity x capacity bytes.
    EXPECT_EQ(0, std::memcmp(e.env->cross_matrix, back->cross_matrix, e.env->capacity * e.env->capacity));
    EXPECT_EQ(Bytes(e.env->images[1], e.env->images[1] + 21), Bytes(back->images[1], back->images[1] + 21));
    EXPECT_EQ(nullptr, back->images[0]);
    EXPECT_EQ(0x5A, static_cast<uint8_t*>(back->quick_block)[2207]);
    int details = 0;
    // For each cell, a detail must be present in both environments or in neither, and the present
    // ones must pair the same features.
    for (int r = 0; r < e.env->capacity; ++r) {
        for (int c = 0; c < e.env->capacity; ++c) {
            const auto* a = static_cast<const g3_match_detail*>(e.env->details[r][c]);
            const auto* b = static_cast<const g3_match_detail*>(back->details[r][c]);
            ASSERT_EQ(a == nullptr, b == nullptr) << r << "," << c;
            if (a == nullptr) {
                continue;
            }
            ++details;
            ASSERT_EQ(a->pair_count, b->pair_count);
            for (int p = 0; p < a->pair_count; ++p) {
                ASSERT_NE(nullptr, b->pairs_b[p]);
                EXPECT_EQ(a->pairs_b[p]->x, b->pairs_b[p]->x);
                EXPECT_EQ(a->pairs_a[p]->y, b->pairs_a[p]->y);
            }
            // In the source environment, a snapshot is present exactly where a detail is.
            ASSERT_EQ(a == nullptr, e.env->snapshots[r][c] == nullptr);
        }
    }
    EXPECT_GE(details, 4) << "neighbouring touches were cross-tested";
    Block again;
    int length2 = 0;
    ASSERT_EQ(0, g3_compress_enroll_environment(back.get(), &again.p, &length2, &e.o));
    EXPECT_EQ(record, Bytes(again.p, again.p + length2));
}

TEST(EnvironmentRecord, DamagedOrCutRecordsAreRefused) {
    Enrolled e;
    int length = 0;
    Block block;
    ASSERT_EQ(0, g3_compress_enroll_environment(e.env.get(), &block.p, &length, &e.o));
    const Bytes good(block.p, block.p + length);
    // Every cut is refused and leaves nothing behind.
    for (int cut = 0; cut < length; cut += cut < 100 ? 1 : 37) {
        Exact rec(good.data(), static_cast<size_t>(cut));
        g3_enroll_environment* raw = nullptr;
        EXPECT_GT(0, g3_decompress_enroll_environment(&raw, rec.b.data(), cut, &e.o)) << cut;
        EXPECT_EQ(nullptr, raw);
    }
    struct Case {
        size_t at;
        uint8_t value;
        int rc;
    } damaged[] = {{0, 'E', -1001}, {17, 0, -1001}, {17, 65, -1001}, {42, 3, -1001}};
    for (const Case& c : damaged) {
        Bytes bad = good;
        bad[c.at] = c.value;
        Exact rec(bad.data(), bad.size());
        g3_enroll_environment* raw = nullptr;
        // The full length is passed, so only the changed byte can cause the refusal.
        EXPECT_EQ(c.rc, g3_decompress_enroll_environment(&raw, rec.b.data(), length, &e.o)) << c.at;
        EXPECT_EQ(nullptr, raw);
    }
    g3_enroll_environment* raw = nullptr;
    // A null out-pointer or a null record when reading, or a null environment when writing, each
    // give -1002.
    EXPECT_EQ(-1002, g3_decompress_enroll_environment(nullptr, good.data(), length, &e.o));
    EXPECT_EQ(-1002, g3_decompress_enroll_environment(&raw, nullptr, length, &e.o));
    EXPECT_EQ(-1002, g3_compress_enroll_environment(nullptr, &block.p, &length, &e.o));
    // A capacity outside 1..64 is not written either.
    const int capacity = e.env->capacity;
    e.env->capacity = 65;
    // The refusal also comes from the length-only call, so a bad capacity is caught before any
    // block is allocated.
    EXPECT_EQ(-1001, g3_compress_enroll_environment(e.env.get(), nullptr, &length, &e.o));
    e.env->capacity = capacity;
}

}  // namespace
