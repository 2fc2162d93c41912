/*
 * Writes match details, per-template detail lists and the enrol environment as little-endian byte
 * records, and reads them back. Every writer runs over an Out, which only counts when it has no
 * buffer, so write_block first sizes a record and then fills an exactly sized allocation with the
 * same writer. Readers go through an In that refuses to pass its end. Feature sets travel as 'G'
 * records, and paired features become 16-bit indices into their sets, numbered either as in memory
 * or as the 'G' record keeps them. The list and environment readers build a fresh object, free it
 * on any failure and leave the output null.
 */
#include "g3_match_record.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "KernelSysLib.h"
#include "qm_lib.h"

namespace {

// First byte of an environment record; the reader rejects any other value.
constexpr uint8_t kEnvironmentTag = 'R';
// Upper bound on list slots and on environment capacity, checked on both write and read.
constexpr int kMaxSlots = 64;

// Sequential little-endian writer; with no buffer it only counts.
class Out {
public:
    // A null buffer makes every write only advance the count.
    explicit Out(uint8_t* buffer) : p_(buffer) {}
    void u8(uint8_t v) {
        if (p_ != nullptr) {
            p_[n_] = v;
        }
        ++n_;
    }
    void i16(int32_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
    }
    void i32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k) {
            u8(static_cast<uint8_t>(u >> (8 * k)));
        }
    }
    // A len of 0 writes nothing and leaves src unread.
    void bytes(const uint8_t* src, size_t len) {
        if (p_ != nullptr && len > 0) {
            std::memcpy(p_ + n_, src, len);
        }
        n_ += len;
    }
    // Room for len bytes written by someone else at here().
    uint8_t* reserve(size_t len) {
        uint8_t* at = p_ != nullptr ? p_ + n_ : nullptr;
        n_ += len;
        return at;
    }
    // True in a sizing pass, where writers that produce their own records only ask for lengths.
    bool counting() const { return p_ == nullptr; }
    size_t size() const { return n_; }

private:
    uint8_t* p_;
    size_t n_ = 0;
};

// Sequential little-endian reader that never passes its end.
class In {
public:
    In(const uint8_t* p, size_t len) : p_(p), len_(len) {}
    // pos_ never passes len_, so the subtraction cannot wrap.
    bool has(size_t k) const { return len_ - pos_ >= k; }
    bool u8(uint8_t* v) {
        if (!has(1)) {
            return false;
        }
        *v = p_[pos_++];
        return true;
    }
    bool i16(int32_t* v) {
        if (!has(2)) {
            return false;
        }
        *v = static_cast<int16_t>(static_cast<uint16_t>(p_[pos_] | p_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool i32(int32_t* v) {
        if (!has(4)) {
            return false;
        }
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) {
            u |= static_cast<uint32_t>(p_[pos_ + k]) << (8 * k);
        }
        *v = static_cast<int32_t>(u);
        pos_ += 4;
        return true;
    }
    // The next len bytes, or null when the record ends before them.
    const uint8_t* take(size_t len) {
        if (!has(len)) {
            return nullptr;
        }
        const uint8_t* at = p_ + pos_;
        pos_ += len;
        return at;
    }
    size_t pos() const { return pos_; }

private:
    const uint8_t* p_;
    size_t len_;
    size_t pos_ = 0;
};

// How a detail's side is numbered: by the set's records as they are, or by
// the records a 'G' record of the set keeps (revoked ones are left out).
enum class Numbering { InMemory, AsWritten };

// Index of a paired feature in its set: -1 for none, -2 when it is not one
// of the set's records (or, as written, a revoked one).
int32_t index_in(const g3_feature* f, const g3_features* set, Numbering numbering) {
    if (f == nullptr) {
        return -1;
    }
    // Membership is decided by the pointer falling inside the set's record array.
    if (set == nullptr || f < set->records || f >= set->records + set->count) {
        return -2;
    }
    const auto raw = static_cast<int32_t>(f - set->records);
    if (numbering == Numbering::InMemory) {
        return raw;
    }
    // A record with a negative angle is left out of the set's 'G' record, so it has no index
    // there.
    if (f->angle < 0) {
        return -2;
    }
    // As written, the index counts kept records before f: with angles 5, -1, 7, 3, records[3]
    // becomes 2, while records[1] gives -2.
    int32_t kept = 0;
    for (int32_t i = 0; i < raw; ++i) {
        kept += set->records[i].angle >= 0 ? 1 : 0;
    }
    return kept;
}

// Checks the count and every index before writing, so a bad detail adds nothing to out. Layout:
// i32 pair count, i32 score, i16 rotation, x offset, y offset, repeat score and repeat count, then
// one i32 distance per pair, then one pair of i16 indices per pair.
int write_detail(const g3_match_detail* d, Out& out, const g3_features* a, const g3_features* b,
                 Numbering numberA = Numbering::InMemory, Numbering numberB = Numbering::InMemory) {
    const int n = d->pair_count;
    if (n < 0 || n > G3_MAX_MATCH_PAIRS || (n > 0 && (d->pairs_a == nullptr || d->pairs_b == nullptr))) {
        return G3_ERR_INVALID;
    }
    // Validation uses the same index_in results that are written below.
    for (int p = 0; p < n; ++p) {
        if (index_in(d->pairs_a[p], a, numberA) < -1 || index_in(d->pairs_b[p], b, numberB) < -1) {
            return G3_ERR_INVALID;
        }
    }
    out.i32(n);
    out.i32(static_cast<int32_t>(d->score));
    out.i16(d->rotation);
    out.i16(d->offset_x);
    out.i16(d->offset_y);
    out.i16(d->repeat_score);
    out.i16(d->repeat_count);
    for (int p = 0; p < n; ++p) {
        // A detail without distances writes zeros.
        out.i32(d->distances != nullptr ? d->distances[p] : 0);
    }
    for (int p = 0; p < n; ++p) {
        out.i16(index_in(d->pairs_a[p], a, numberA));
        out.i16(index_in(d->pairs_b[p], b, numberB));
    }
    return G3_OK;
}

// Header plus 8 bytes a pair: a 4-byte distance and two 2-byte indices.
int detail_bytes(int pairs) { return G3_MATCH_DETAIL_HEADER_BYTES + 8 * pairs; }

// Reads a detail into d against sets a and b and returns the bytes it took. d keeps its old
// contents unless the whole record fits and every index is in range. An index of -1 reads back as
// a null pointer.
int read_detail(g3_match_detail* d, In& in, g3_features* a, g3_features* b) {
    int32_t n = 0;
    int32_t score = 0;
    int32_t v[5] = {};
    if (!in.i32(&n)) {
        return G3_ERR_INVALID;
    }
    // The 4 bytes of n are already taken; the rest of the detail must be present before anything
    // more is read.
    if (n < 0 || n > G3_MAX_MATCH_PAIRS || !in.has(static_cast<size_t>(detail_bytes(n)) - 4)) {
        return G3_ERR_INVALID;
    }
    in.i32(&score);
    for (int32_t& f : v) {
        in.i16(&f);
    }
    // Check every index before anything of the detail changes.
    const uint8_t* distances = in.take(4 * static_cast<size_t>(n));
    // Distances and indices are only located here; the index block is checked through a second
    // reader before any index is used.
    const uint8_t* indices = in.take(4 * static_cast<size_t>(n));
    In check(indices, 4 * static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        int32_t ia = 0;
        int32_t ib = 0;
        check.i16(&ia);
        check.i16(&ib);
        // An index is valid when it is -1 or below its set's count; a non-negative index into a
        // null set fails.
        if (ia < -1 || ib < -1 || (ia >= 0 && (a == nullptr || ia >= a->count)) ||
            (ib >= 0 && (b == nullptr || ib >= b->count))) {
            return G3_ERR_INVALID;
        }
    }
    g3_free_match_detail(d);
    if (g3_alloc_match_detail(d, n) != G3_OK) {
        return G3_ERR_NO_MEMORY;
    }
    d->pair_count = n;
    d->score = static_cast<uint32_t>(score);
    d->rotation = static_cast<int16_t>(v[0]);
    d->offset_x = static_cast<int16_t>(v[1]);
    d->offset_y = static_cast<int16_t>(v[2]);
    d->repeat_score = static_cast<int16_t>(v[3]);
    d->repeat_count = static_cast<int16_t>(v[4]);
    In dist(distances, 4 * static_cast<size_t>(n));
    In idx(indices, 4 * static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        int32_t ia = 0;
        int32_t ib = 0;
        dist.i32(&d->distances[p]);
        idx.i16(&ia);
        idx.i16(&ib);
        // Indices become pointers into the records of a and b as they are in memory.
        d->pairs_a[p] = ia >= 0 ? &a->records[ia] : nullptr;
        d->pairs_b[p] = ib >= 0 ? &b->records[ib] : nullptr;
    }
    return detail_bytes(n);
}

// A 'G' record of the set into out (counted only when out counts).
int write_set(const g3_features* set, Out& out, const g3_option* opt) {
    const int len = estimate_feature_length(set, opt);
    if (len <= 0) {
        return G3_ERR_INVALID;
    }
    // The estimate sizes the record in both passes, and the writing pass must produce exactly that
    // many bytes, which keeps counting and writing in step.
    uint8_t* at = out.reserve(static_cast<size_t>(len));
    if (at != nullptr && g3_compress_feature_to_buffer(set, at, opt) != len) {
        return G3_ERR_INVALID;
    }
    return len;
}

// A 'G' record of exactly len bytes from in.
int read_set(In& in, int32_t len, g3_features** set, const g3_option* opt) {
    const uint8_t* at = len > 0 ? in.take(static_cast<size_t>(len)) : nullptr;
    if (at == nullptr) {
        return G3_ERR_INVALID;
    }
    *set = nullptr;
    // *set is cleared first so the failure path frees only what the decoder made.
    const int read = g3_decompress_feature(set, at, static_cast<uint32_t>(len), opt);
    // The decoder must use exactly len bytes; a partial set is freed and *set left null.
    if (read < 0 || read != len) {
        g3_free_features(*set);
        *set = nullptr;
        return read < 0 ? read : G3_ERR_INVALID;
    }
    return G3_OK;
}

// A list is writable when its count is 1..64 and within the template, matched_features is
// 0..G3_MAX_MATCH_PAIRS, every slot has both detail and set or neither, and every used
// sub-template exists.
bool slots_ok(const g3_match_detail_list* list, const g3_enroll_feature* enroll) {
    if (list->count < 1 || list->count > kMaxSlots || list->count > enroll->count ||
        list->details == nullptr || list->features == nullptr || enroll->features == nullptr ||
        list->matched_features < 0 || list->matched_features > G3_MAX_MATCH_PAIRS) {
        return false;
    }
    for (int i = 0; i < list->count; ++i) {
        if ((list->details[i] == nullptr) != (list->features[i] == nullptr) ||
            enroll->features[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// A slot whose sub-template did not match holds neither detail nor set; it
// is written as an empty set with a detail of no pairs (which no accepted
// match has) and read back as an empty slot.
const g3_features kNoSet{};
const g3_match_detail kNoDetail{};

// Read-side test for a slot written from kNoSet and kNoDetail: no features, no pairs and an
// all-zero header.
bool is_empty_slot(const g3_features* set, const g3_match_detail* d) {
    return set->count == 0 && d->pair_count == 0 && d->score == 0 && d->rotation == 0 &&
           d->offset_x == 0 && d->offset_y == 0 && d->repeat_score == 0 && d->repeat_count == 0;
}

// Layout: i32 count, matched features and matched area, then every slot's 'G' record, then every
// slot's detail.
int write_list(const g3_match_detail_list* list, Out& out, const g3_enroll_feature* enroll,
               const g3_option* opt) {
    if (!slots_ok(list, enroll)) {
        return G3_ERR_INVALID;
    }
    out.i32(list->count);
    out.i32(list->matched_features);
    out.i32(list->matched_area);
    for (int i = 0; i < list->count; ++i) {
        const g3_features* set = list->features[i] != nullptr ? list->features[i] : &kNoSet;
        const int rc = write_set(set, out, opt);
        if (rc < 0) {
            return rc;
        }
    }
    for (int i = 0; i < list->count; ++i) {
        const g3_match_detail* d = list->details[i] != nullptr ? list->details[i] : &kNoDetail;
        const g3_features* set = list->features[i] != nullptr ? list->features[i] : &kNoSet;
        // Side A indexes the enrol sub-template as in memory; side B indexes the clone as its 'G'
        // record keeps it, the form the reader gets back.
        const int rc = write_detail(d, out, enroll->features[i], set, Numbering::InMemory,
                                    Numbering::AsWritten);
        if (rc < 0) {
            return rc;
        }
    }
    // The whole record must fit an int length.
    return out.size() > INT_MAX ? G3_ERR_INVALID : G3_OK;
}

// Hands a buffer of the counted size, written by write, to the caller.
template <typename Write>
int write_block(uint8_t** buffer, int* length, Write write) {
    // The first pass counts the size, and with no buffer the caller gets only *length. The second
    // pass writes into a block of exactly that size; on failure *buffer is null.
    Out count(nullptr);
    int rc = write(count);
    if (rc < 0) {
        return rc;
    }
    if (count.size() > INT_MAX) {
        return G3_ERR_INVALID;
    }
    *length = static_cast<int>(count.size());
    if (buffer == nullptr) {
        return G3_OK;
    }
    auto* block = static_cast<uint8_t*>(KSAlloc(count.size()));
    if (block == nullptr) {
        *buffer = nullptr;
        return G3_ERR_NO_MEMORY;
    }
    Out out(block);
    rc = write(out);
    if (rc < 0) {
        KSFree(block);
        *buffer = nullptr;
        return rc;
    }
    *buffer = block;
    return G3_OK;
}

}  // namespace

// buffer must hold detail_bytes(pair_count) bytes, since no length is passed; returns the bytes
// written.
int g3_compress_match_detail_to_buffer(const g3_match_detail* detail, uint8_t* buffer,
                                       const g3_features* a, const g3_features* b) {
    if (detail == nullptr || buffer == nullptr) {
        return G3_ERR_INVALID;
    }
    Out out(buffer);
    const int rc = write_detail(detail, out, a, b);
    return rc < 0 ? rc : static_cast<int>(out.size());
}

// With buffer null only *length is filled.
int g3_compress_match_detail(const g3_match_detail* detail, uint8_t** buffer, int* length,
                             const g3_features* a, const g3_features* b) {
    if (detail == nullptr || length == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    return write_block(buffer, length, [&](Out& out) { return write_detail(detail, out, a, b); });
}

// a and b are the sets the stored indices refer to; returns the bytes consumed.
int g3_decompress_match_detail(g3_match_detail* detail, const uint8_t* record, int length,
                               g3_features* a, g3_features* b) {
    if (detail == nullptr || record == nullptr || length < 0) {
        return G3_ERR_ARGUMENT;
    }
    In in(record, static_cast<size_t>(length));
    return read_detail(detail, in, a, b);
}

// Size of the list's record, from a counting pass alone.
int g3_match_detail_list_length(const g3_match_detail_list* list,
                                const g3_enroll_feature* enroll, const g3_option* opt) {
    if (list == nullptr || enroll == nullptr || opt == nullptr) {
        return G3_ERR_INVALID;
    }
    Out count(nullptr);
    const int rc = write_list(list, count, enroll, opt);
    return rc < 0 ? rc : static_cast<int>(count.size());
}

// buffer must hold g3_match_detail_list_length bytes.
int g3_compress_match_detail_list_to_buffer(const g3_match_detail_list* list, uint8_t* buffer,
                                            const g3_enroll_feature* enroll,
                                            const g3_option* opt) {
    if (list == nullptr || buffer == nullptr || enroll == nullptr || opt == nullptr) {
        return G3_ERR_INVALID;
    }
    Out out(buffer);
    const int rc = write_list(list, out, enroll, opt);
    return rc < 0 ? rc : static_cast<int>(out.size());
}

int g3_compress_match_detail_list(const g3_match_detail_list* list, uint8_t** buffer,
                                  int* length, const g3_enroll_feature* enroll,
                                  const g3_option* opt) {
    if (list == nullptr || length == nullptr || enroll == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    return write_block(buffer, length,
                       [&](Out& out) { return write_list(list, out, enroll, opt); });
}

// Checks the header against the enrol template, reads every slot's set, then reads every slot's
// detail against its sub-template and set. Slots that read as empty become null. Any failure frees
// the whole list and leaves *list null.
int g3_decompress_match_detail_list(g3_match_detail_list** list, const uint8_t* record,
                                    int length, g3_enroll_feature* enroll, const g3_option* opt) {
    if (list == nullptr || record == nullptr || length < 0 || enroll == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *list = nullptr;
    In in(record, static_cast<size_t>(length));
    int32_t count = 0;
    int32_t pairs = 0;
    int32_t area = 0;
    // Header fields are checked before anything is allocated.
    if (!in.i32(&count) || !in.i32(&pairs) || !in.i32(&area) || count < 1 || count > kMaxSlots ||
        count > enroll->count || enroll->features == nullptr || pairs < 0 ||
        pairs > G3_MAX_MATCH_PAIRS) {
        return G3_ERR_INVALID;
    }
    g3_match_detail_list* built = g3_alloc_match_detail_list(count);
    if (built == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    built->count = count;
    built->matched_features = pairs;
    built->matched_area = area;
    int rc = G3_OK;
    for (int i = 0; i < count && rc == G3_OK; ++i) {
        // A 'G' record's length is found by reading it: the rest of the record.
        const size_t start = in.pos();
        const int read = g3_decompress_feature(&built->features[i], record + start,
                                               static_cast<uint32_t>(length - start), opt);
        if (read < 0) {
            rc = read;
        } else {
            // Advances the cursor past the bytes the decoder used.
            in.take(static_cast<size_t>(read));
        }
    }
    for (int i = 0; i < count && rc == G3_OK; ++i) {
        auto* d = static_cast<g3_match_detail*>(KSCAlloc(1, sizeof(g3_match_detail)));
        if (d == nullptr) {
            rc = G3_ERR_NO_MEMORY;
            break;
        }
        // The detail is placed in the list before reading, so freeing the list reaches it on a
        // later failure.
        built->details[i] = d;
        if (enroll->features[i] == nullptr) {
            rc = G3_ERR_INVALID;
            break;
        }
        const int read = read_detail(d, in, enroll->features[i], built->features[i]);
        rc = read < 0 ? read : G3_OK;
        // An all-empty slot goes back to a null detail and set, as it was before writing.
        if (rc == G3_OK && is_empty_slot(built->features[i], d)) {
            g3_free_features(built->features[i]);
            g3_release_match_detail(d);
            built->features[i] = nullptr;
            built->details[i] = nullptr;
        }
    }
    if (rc != G3_OK) {
        g3_free_match_detail_list(built);
        return rc;
    }
    *list = built;
    return G3_OK;
}

namespace {

// Size of the quick block, taken as that of qm_features.
constexpr int32_t kQuickBlockBytes = static_cast<int32_t>(sizeof(qm_features));

// Cells of the capacity x capacity tables: capacity 5 gives 25.
size_t cells(const g3_enroll_environment* env) {
    return static_cast<size_t>(env->capacity) * static_cast<size_t>(env->capacity);
}

// Counter bytes of a snapshot over a touch of `features` records.
int32_t snapshot_bytes(int32_t features) { return features > 0 ? features : 1; }

// A list of capacity 'G' records, each led by its length (0: none).
int write_sets(g3_features* const* sets, int capacity, Out& out, const g3_option* opt) {
    // The leading count is 0 when the array is missing, and then no entries follow.
    out.i32(sets != nullptr ? capacity : 0);
    for (int i = 0; sets != nullptr && i < capacity; ++i) {
        if (sets[i] == nullptr) {
            out.i32(0);
            continue;
        }
        // Each length prefix comes from the same estimate that write_set enforces.
        out.i32(estimate_feature_length(sets[i], opt));
        const int rc = write_set(sets[i], out, opt);
        if (rc < 0) {
            return rc;
        }
    }
    return G3_OK;
}

// After the padded header come used flags, cross matrix, touches, snapshots, images, previous set,
// sets, quick block, result template and cross details, each led by a count or length that is 0
// when the part is missing.
int write_environment(const g3_enroll_environment* env, Out& out, const g3_option* opt) {
    const int a = env->capacity;
    if (a < 1 || a > kMaxSlots) {
        return G3_ERR_INVALID;
    }
    out.u8(kEnvironmentTag);
    out.i16(env->unused16[0]);
    out.i16(env->unused16[1]);
    // Header values in the order read_environment stores them back.
    for (int32_t v : {env->touch_count, env->image_width, env->image_height, env->capacity,
                      env->enrolled_area, env->reference_length, env->image_count,
                      env->set_count}) {
        out.i32(v);
    }
    // Zero padding up to the fixed header size; the reader skips to the same offset.
    while (out.size() < G3_ENVIRONMENT_HEADER_BYTES) {
        out.u8(0);
    }
    // used and the cross matrix are raw bytes, a and a * a of them.
    out.i32(env->used != nullptr ? a : 0);
    out.bytes(env->used, env->used != nullptr ? static_cast<size_t>(a) : 0);
    out.i32(env->cross_matrix != nullptr ? static_cast<int32_t>(cells(env)) : 0);
    out.bytes(env->cross_matrix, env->cross_matrix != nullptr ? cells(env) : 0);
    int rc = write_sets(env->touches, a, out, opt);
    if (rc < 0) {
        return rc;
    }
    out.i32(env->snapshots != nullptr ? static_cast<int32_t>(cells(env)) : 0);
    // Snapshots and details go row by row, with cell [r][c] at position r * capacity + c.
    for (int r = 0; env->snapshots != nullptr && r < a; ++r) {
        for (int c = 0; c < a; ++c) {
            const auto* counters = static_cast<const uint8_t*>(env->snapshots[r][c]);
            if (counters == nullptr) {
                out.i32(0);
                continue;
            }
            // Counters cover stored touch c's features.
            if (env->touches == nullptr || env->touches[c] == nullptr) {
                return G3_ERR_INVALID;
            }
            // Only the counters of the records the touch's 'G' record keeps.
            const g3_features* touch = env->touches[c];
            // Counters of records with a negative angle are left out, and the block is padded with
            // zeros up to its stated count.
            const int32_t n = snapshot_bytes(valid_feature_count(touch));
            out.i32(n);
            int32_t kept = 0;
            for (int32_t i = 0; i < touch->count; ++i) {
                if (touch->records[i].angle >= 0) {
                    out.u8(counters[i]);
                    ++kept;
                }
            }
            for (; kept < n; ++kept) {
                out.u8(0);
            }
        }
    }
    // Negative dimensions count as 0 pixels, so such images are written with length 0.
    const size_t pixels = static_cast<size_t>(env->image_width > 0 ? env->image_width : 0) *
                          static_cast<size_t>(env->image_height > 0 ? env->image_height : 0);
    if (pixels > INT_MAX) {
        return G3_ERR_INVALID;
    }
    out.i32(env->images != nullptr ? a : 0);
    for (int i = 0; env->images != nullptr && i < a; ++i) {
        const bool present = env->images[i] != nullptr && pixels > 0;
        out.i32(present ? static_cast<int32_t>(pixels) : 0);
        out.bytes(env->images[i], present ? pixels : 0);
    }
    if (env->previous == nullptr) {
        out.i32(0);
    } else {
        out.i32(estimate_feature_length(env->previous, opt));
        rc = write_set(env->previous, out, opt);
        if (rc < 0) {
            return rc;
        }
    }
    rc = write_sets(env->sets, a, out, opt);
    if (rc < 0) {
        return rc;
    }
    out.i32(env->quick_block != nullptr ? kQuickBlockBytes : 0);
    out.bytes(static_cast<const uint8_t*>(env->quick_block),
              env->quick_block != nullptr ? static_cast<size_t>(kQuickBlockBytes) : 0);
    if (env->result == nullptr) {
        out.i32(0);
    } else {
        int len = 0;
        uint8_t* record = nullptr;
        // In the counting pass no buffer is requested, only the length; the writing pass gets the
        // record and copies it.
        rc = g3_compress_enroll_feature(env->result, out.counting() ? nullptr : &record, &len, opt);
        if (rc != G3_OK) {
            KSFree(record);
            return rc;
        }
        out.i32(len);
        out.bytes(record, static_cast<size_t>(len));
        KSFree(record);
    }
    out.i32(env->details != nullptr ? static_cast<int32_t>(cells(env)) : 0);
    for (int r = 0; env->details != nullptr && r < a; ++r) {
        for (int c = 0; c < a; ++c) {
            const auto* d = static_cast<const g3_match_detail*>(env->details[r][c]);
            if (d == nullptr) {
                out.i32(0);
                continue;
            }
            // Cross test [r][c] pairs stored touch r (A) with stored touch c (B).
            if (env->touches == nullptr || env->touches[r] == nullptr ||
                env->touches[c] == nullptr || d->pair_count < 0 ||
                d->pair_count > G3_MAX_MATCH_PAIRS) {
                return G3_ERR_INVALID;
            }
            // The length prefix equals the detail's size, which the reader checks against the
            // bytes it takes.
            out.i32(detail_bytes(d->pair_count));
            rc = write_detail(d, out, env->touches[r], env->touches[c], Numbering::AsWritten,
                              Numbering::AsWritten);
            if (rc < 0) {
                return rc;
            }
        }
    }
    return out.size() > INT_MAX ? G3_ERR_INVALID : G3_OK;
}

// A block's leading count, which must be 0 or the expected value.
bool block_count(In& in, int32_t expected, int32_t* count) {
    return in.i32(count) && (*count == 0 || *count == expected);
}

// Bytes of a block of exactly `expected` bytes (or none) into a new block.
int read_bytes_block(In& in, int32_t expected, uint8_t** out) {
    int32_t n = 0;
    if (!block_count(in, expected, &n)) {
        return G3_ERR_INVALID;
    }
    // A count of 0 leaves *out untouched.
    if (n == 0) {
        return G3_OK;
    }
    const uint8_t* at = in.take(static_cast<size_t>(n));
    if (at == nullptr) {
        return G3_ERR_INVALID;
    }
    *out = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(n)));
    if (*out == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    std::memcpy(*out, at, static_cast<size_t>(n));
    return G3_OK;
}

// Fills sets[i] for each entry of positive length; a count of 0 or a zero length leaves entries
// untouched.
int read_sets(In& in, int a, g3_features** sets, const g3_option* opt) {
    int32_t n = 0;
    if (!block_count(in, a, &n)) {
        return G3_ERR_INVALID;
    }
    for (int i = 0; i < n; ++i) {
        int32_t len = 0;
        if (!in.i32(&len) || len < 0) {
            return G3_ERR_INVALID;
        }
        if (len > 0) {
            const int rc = read_set(in, len, &sets[i], opt);
            if (rc != G3_OK) {
                return rc;
            }
        }
    }
    return G3_OK;
}

// Fills env in the writer's order; on error it returns with env partly filled, for the caller to
// free.
int read_environment(g3_enroll_environment* env, In& in, const g3_option* opt) {
    uint8_t tag = 0;
    int32_t v16[2] = {};
    int32_t f[8] = {};
    if (!in.u8(&tag) || tag != kEnvironmentTag || !in.i16(&v16[0]) || !in.i16(&v16[1])) {
        return G3_ERR_INVALID;
    }
    for (int32_t& v : f) {
        if (!in.i32(&v)) {
            return G3_ERR_INVALID;
        }
    }
    const int a = f[3];
    // Capacity must be 1..64 and the header's padding must be present; the padding is skipped.
    if (a < 1 || a > kMaxSlots || in.take(G3_ENVIRONMENT_HEADER_BYTES - in.pos()) == nullptr) {
        return G3_ERR_INVALID;
    }
    env->unused16[0] = static_cast<int16_t>(v16[0]);
    env->unused16[1] = static_cast<int16_t>(v16[1]);
    env->touch_count = f[0];
    env->image_width = f[1];
    env->image_height = f[2];
    env->capacity = a;
    env->enrolled_area = f[4];
    env->reference_length = f[5];
    env->image_count = f[6];
    env->set_count = f[7];
    // Every table is allocated for the full capacity before any block is read.
    const size_t n = static_cast<size_t>(a);
    env->touches = static_cast<g3_features**>(KSCAlloc(n, sizeof(g3_features*)));
    env->images = static_cast<uint8_t**>(KSCAlloc(n, sizeof(uint8_t*)));
    env->sets = static_cast<g3_features**>(KSCAlloc(n, sizeof(g3_features*)));
    env->snapshots = alloc_2d_ptr(a, a);
    env->details = alloc_2d_ptr(a, a);
    if (env->touches == nullptr || env->images == nullptr || env->sets == nullptr ||
        env->snapshots == nullptr || env->details == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Each step runs only while rc is still G3_OK, so the first failure stops the reading.
    int rc = read_bytes_block(in, a, &env->used);
    if (rc == G3_OK) {
        rc = read_bytes_block(in, a * a, &env->cross_matrix);
    }
    if (rc == G3_OK) {
        rc = read_sets(in, a, env->touches, opt);
    }
    int32_t count = 0;
    if (rc == G3_OK && !block_count(in, a * a, &count)) {
        rc = G3_ERR_INVALID;
    }
    // Entry k is cell [k / a][k % a]: with a = 3, k = 5 is row 1, column 2. Its length must equal
    // snapshot_bytes of that column's touch record count.
    for (int k = 0; rc == G3_OK && k < count; ++k) {
        int32_t len = 0;
        const uint8_t* at = nullptr;
        if (!in.i32(&len) || len < 0 || (len > 0 && (at = in.take(static_cast<size_t>(len))) == nullptr)) {
            rc = G3_ERR_INVALID;
        } else if (len > 0) {
            // Counters cover stored touch c's features, as many as it has.
            const g3_features* touch = env->touches[k % a];
            if (touch == nullptr || len != snapshot_bytes(touch->count)) {
                rc = G3_ERR_INVALID;
                break;
            }
            auto* counters = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(len)));
            if (counters == nullptr) {
                rc = G3_ERR_NO_MEMORY;
                break;
            }
            std::memcpy(counters, at, static_cast<size_t>(len));
            env->snapshots[k / a][k % a] = counters;
        }
    }
    // A 64-bit product, so large dimensions cannot overflow the comparison.
    const int64_t pixels = static_cast<int64_t>(env->image_width) * env->image_height;
    if (rc == G3_OK && !block_count(in, a, &count)) {
        rc = G3_ERR_INVALID;
    }
    for (int i = 0; rc == G3_OK && i < count; ++i) {
        int32_t len = 0;
        const uint8_t* at = nullptr;
        // An image is either absent or exactly width times height bytes, with a width of at least
        // 1.
        if (!in.i32(&len) || (len != 0 && (len != pixels || env->image_width < 1 ||
                                           (at = in.take(static_cast<size_t>(len))) == nullptr))) {
            rc = G3_ERR_INVALID;
        } else if (len > 0) {
            env->images[i] = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(len)));
            if (env->images[i] == nullptr) {
                rc = G3_ERR_NO_MEMORY;
            } else {
                std::memcpy(env->images[i], at, static_cast<size_t>(len));
            }
        }
    }
    // The previous set has a length prefix, and 0 means none.
    if (rc == G3_OK) {
        int32_t len = 0;
        if (!in.i32(&len) || len < 0) {
            rc = G3_ERR_INVALID;
        } else if (len > 0) {
            rc = read_set(in, len, &env->previous, opt);
        }
    }
    if (rc == G3_OK) {
        rc = read_sets(in, a, env->sets, opt);
    }
    if (rc == G3_OK) {
        uint8_t* block = nullptr;
        // The quick block is exactly the qm_features size or absent.
        rc = read_bytes_block(in, kQuickBlockBytes, &block);
        env->quick_block = block;
    }
    if (rc == G3_OK) {
        int32_t len = 0;
        const uint8_t* at = nullptr;
        if (!in.i32(&len) || len < 0 || (len > 0 && (at = in.take(static_cast<size_t>(len))) == nullptr)) {
            rc = G3_ERR_INVALID;
        } else if (len > 0) {
            // Room for the largest template; the decoder answers a positive byte count on success.
            env->result = g3_alloc_enroll_feature(kMaxSlots);
            rc = env->result == nullptr
                     ? G3_ERR_NO_MEMORY
                     : g3_decompress_enroll_feature(env->result, at, static_cast<uint32_t>(len), opt);
            rc = rc > 0 ? G3_OK : rc;
        }
    }
    if (rc == G3_OK && !block_count(in, a * a, &count)) {
        rc = G3_ERR_INVALID;
    }
    for (int k = 0; rc == G3_OK && k < count; ++k) {
        int32_t len = 0;
        if (!in.i32(&len) || len < 0) {
            rc = G3_ERR_INVALID;
        } else if (len > 0) {
            // Cross detail [r][c] indexes touch r on side A and touch c on side B.
            g3_features* ta = env->touches[k / a];
            g3_features* tb = env->touches[k % a];
            // The detail is stored in its cell before reading, so a failed read still leaves it
            // reachable from the environment.
            auto* d = static_cast<g3_match_detail*>(KSCAlloc(1, sizeof(g3_match_detail)));
            if (d == nullptr) {
                rc = G3_ERR_NO_MEMORY;
                break;
            }
            env->details[k / a][k % a] = d;
            const uint8_t* at = in.take(static_cast<size_t>(len));
            In part(at, at != nullptr ? static_cast<size_t>(len) : 0);
            const int read = ta != nullptr && tb != nullptr && at != nullptr
                                 ? read_detail(d, part, ta, tb)
                                 : G3_ERR_INVALID;
            // The detail must use exactly its length prefix.
            rc = read < 0 ? read : (read == len ? G3_OK : G3_ERR_INVALID);
        }
    }
    return rc;
}

}  // namespace

// Two passes through write_block: count, then write.
int g3_compress_enroll_environment(const g3_enroll_environment* env, uint8_t** buffer,
                                   int* length, const g3_option* opt) {
    if (env == nullptr || length == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    return write_block(buffer, length,
                       [&](Out& out) { return write_environment(env, out, opt); });
}

int g3_decompress_enroll_environment(g3_enroll_environment** env, const uint8_t* record,
                                     int length, const g3_option* opt) {
    if (env == nullptr || record == nullptr || length < 0 || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *env = nullptr;
    g3_enroll_environment* built = g3_enroll_init2();
    if (built == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Zeroed so every pointer starts null before reading.
    std::memset(built, 0, sizeof(*built));
    In in(record, static_cast<size_t>(length));
    const int rc = read_environment(built, in, opt);
    // A failed read frees the partial environment and leaves *env null.
    if (rc != G3_OK) {
        g3_free_enroll_environment(built);
        return rc;
    }
    *env = built;
    return G3_OK;
}
