#pragma once
// Feature containers of the fingerprint algorithm and their persisted forms.
//
// Extraction turns one image into a feature set (g3_features); enrolment
// gathers up to 64 sets (sub-templates) into an enrol feature; matching fills
// match details. A feature set travels as a 'G' record and an enrol feature
// as an 'E' record (a 40-byte header followed by its sub-templates' 'G'
// records). The descriptor length is not stored in a 'G' record: writer and
// reader must use the same learned_descriptor setting.
//
// Results: 0 or a length for success, G3_ERR_NO_MEMORY (-1000),
// G3_ERR_INVALID (-1001) or G3_ERR_ARGUMENT (-1002). Every block comes from
// KSAlloc/KSCAlloc; maps are byte images (a table of row pointers followed by
// the rows, in one block released with KSFree).
#include <cstddef>
#include <cstdint>

#include "g3_sys.h"

constexpr int G3_MAX_FEATURES = 4096;          // valid features of one set
constexpr int G3_MAX_SUBTEMPLATES = 64;        // sub-templates of one enrol feature
constexpr int G3_DESCRIPTOR_AREA = 64;         // descriptor bytes of a feature record
constexpr int G3_LEARNED_DESCRIPTOR_BYTES = 16;
constexpr int G3_FEATURE_HEADER_BYTES = 11;    // 'G' record header
// Largest width or height of the image behind a stored feature set: feature
// positions travel in 12 bits (at most 2047), so a record of a larger image
// could not carry the features across it. Extraction refuses frames whose
// set would be larger; the matcher sizes its grids from these sides.
constexpr int G3_MAX_FEATURE_SIDE = 2048;
constexpr int G3_FEATURE_ENTRY_BYTES = 8;      // 'G' entry without its descriptor
constexpr int G3_ENROLL_HEADER_BYTES = 40;     // 'E' record header
constexpr int G3_COMPRESS_STEP_MIN_BUFFER = 128;

// One feature. A negative angle marks it revoked.
struct g3_feature {
    int32_t x;
    int32_t y;
    int32_t quality;                // response strength, 0 to 8191
    uint8_t kind;                   // 0 or 1; only features of one kind are paired
    int8_t match_counter;           // -128..127, kept by template learning
    int16_t angle;                  // 0..359 degrees; negative: revoked
    uint8_t uniqueness;             // matcher's uniqueness of the feature, 0 = not computed
    uint8_t matcher_work[3];        // matcher's working bytes; never persisted
    uint8_t descriptor[G3_DESCRIPTOR_AREA];
};
static_assert(sizeof(g3_feature) == 84, "feature records are 84 bytes");

// A feature set: this header and its records in one block.
struct g3_features {
    int32_t count;                  // records in use
    uint16_t width;                 // size of the (resampled) image, also of the raw image
    uint16_t height;
    uint8_t descriptor_type;        // 0..3
    uint8_t coverage;               // per cent of the image covered, at most 128 (128: not measured)
    uint8_t finger_value;           // dark/wet measure or block quality, by sensor type
    uint8_t* raw_image;             // optional, width x height bytes
    uint8_t** bit_map;              // optional map of cells 0 or 1 (the partial-touch map)
    uint8_t** byte_map;             // optional map, one byte per cell (the uniqueness map)
    int32_t map_width;              // size of both maps
    int32_t map_height;
    int32_t capacity;               // records allocated
    g3_feature* records;            // directly behind the header
};
static_assert(sizeof(g3_features) == 64, "the feature-set header is 64 bytes");

// An enrol feature owns its sub-templates; the slot table follows the header
// in the same block.
struct g3_enroll_feature {
    int32_t count;                  // sub-templates in use
    uint8_t flag;                   // kept in byte 13 of the 'E' record
    int32_t capacity;               // slots allocated
    g3_features** features;
};

// One match of a probe against one sub-template, filled by the matcher. It
// owns its three tables, not the features they point to.
struct g3_match_detail {
    int32_t pair_count;
    int32_t* distances;             // one per pair
    uint32_t score;
    int16_t rotation;
    int16_t offset_x;
    int16_t offset_y;
    g3_feature** pairs_a;           // paired features of each side
    g3_feature** pairs_b;
    int16_t repeat_score;
    int16_t repeat_count;
    uint32_t final_score;           // after the predictor correction
};

// One match detail per sub-template. The list owns every detail and feature
// set it points to; both tables follow the header in the same block.
struct g3_match_detail_list {
    int32_t count;                  // slots
    int32_t matched_features;
    int32_t matched_area;           // per cent
    g3_match_detail** details;
    g3_features** features;
};

// Progress of an 'E' record written across several buffers.
struct g3_compress_step {
    int32_t subtemplate;            // sub-template being written
    int32_t header_pending;         // its 'G' header is still to be written
    int32_t feature;                // next record of it
    int32_t step_bytes;             // bytes written into the buffer by the last call
    int32_t total_bytes;            // bytes written by all calls; 0 starts a new record
};

// Zeroed set with capacity n (n >= 0), or null.
g3_features* g3_alloc_features(int n);
// Frees the raw image, both maps and the set; null is ignored.
void g3_free_features(g3_features* set);
// Copies the header fields and count records; the raw image and each map only
// when both sides have one. -1001 when the destination's capacity is too small.
int g3_copy_features(g3_features* destination, const g3_features* source);
// Gives *set capacity n, keeping its records, raw image and maps. Nothing
// happens when n is the capacity. -1000 with the old set kept when memory is
// short; -1001 when n is below the count.
int g3_realloc_features(g3_features** set, int n);
// Drops revoked records, keeping the order of the rest; returns the new count.
int g3_remove_revoked_feature(g3_features* set);
// New set of capacity = count with header and records, without raw image or maps.
g3_features* g3_clone_features(const g3_features* set);
// The same with copies of the raw image and maps.
g3_features* g3_clone_features_plus(const g3_features* set);
// New width x height byte buffer holding a copy of image, or null.
uint8_t* g3_clone_image(const uint8_t* image, int width, int height);

// Zeroed enrol feature with n slots and count 0, or null.
g3_enroll_feature* g3_alloc_enroll_feature(int n);
// New enrol feature of the same capacity whose slots hold clones of the
// source's feature sets, or null.
g3_enroll_feature* g3_clone_enroll_feature(const g3_enroll_feature* enroll);
// Frees the count feature sets and the enrol feature; null is ignored.
void g3_free_enroll_feature(g3_enroll_feature* enroll);

// Zeroed list with n slots, or null.
g3_match_detail_list* g3_alloc_match_detail_list(int n);
// Frees each slot's feature set and detail, then the list; null is ignored.
void g3_free_match_detail_list(g3_match_detail_list* list);
// Clears the detail's counts, scores and results and allocates its three
// tables for n pairs; -1000 (nothing kept) when memory is short.
int g3_alloc_match_detail(g3_match_detail* detail, int n);
// Frees the three tables and clears their pointers; null is ignored.
void g3_free_match_detail(g3_match_detail* detail);

int valid_feature_count(const g3_features* set);
// Stores a pointer to each valid record in out; returns their number.
int get_valid_feature_list(g3_feature** out, g3_features* set);
bool g3_is_valid_feature_size(int n);   // 0..4096
bool g3_is_valid_enroll_size(int n);    // 1..64
// n * 84 + 64 for a set of count n; 0 for null.
int g3_feature_size(const g3_features* set);
// value / 16384 rounded up; *rounded (may be null) says whether it was.
int Ceil2E14(int value, int* rounded);

// Whether a 'G' version byte can be read: bits 1 to 3 give 0 or 1.
bool is_compatible_features(uint8_t version);
// Bytes of the set's 'G' record; 0 for null.
int estimate_feature_length(const g3_features* set, const g3_option* option);
// Writes the 'G' record (estimate_feature_length bytes) into buffer; returns
// its length or -1001 for a set that cannot be written.
int g3_compress_feature_to_buffer(const g3_features* set, uint8_t* buffer, const g3_option* option);
// Stores the record length in *length. With buffer null that is all; else a
// block of length + 8 bytes is allocated, stored in *buffer and written. On
// -1001 the block stays in *buffer for the caller to free.
int g3_compress_feature(const g3_features* set, uint8_t** buffer, uint32_t* length,
                        const g3_option* option);
// Builds a set from the 'G' record in the length bytes at record; returns the
// bytes read. A record running past length is refused with -1001.
int g3_decompress_feature(g3_features** set, const uint8_t* record, uint32_t length,
                          const g3_option* option);
// Cells of the predictor maps of a set of width x height (0 or less: none):
// extraction samples a set's partial and uniqueness maps on the same grid.
inline int g3_p1_columns(int width) { return (width - 16) / 4; }
inline int g3_p1_rows(int height) { return (height - 16) / 4; }

// Whether a set could have come from an extraction: width and height at most
// G3_MAX_FEATURE_SIDE, and its partial and uniqueness maps, when it has any,
// of (width - 16) / 4 x (height - 16) / 4 cells, the grid the matcher reads
// them over. G3_OK, or -1001 for a set a damaged or made-up record built.
int g3_check_feature_geometry(const g3_features* set);

// Total length of the 'G' records of the sub-templates with at least
// minFeatures valid features; *count (may be null) receives their number.
int estimate_enroll_feature_length(const g3_enroll_feature* enroll, int* count, int minFeatures,
                                   const g3_option* option);
// Stores the 'E' record length in *length; with buffer not null allocates
// length + 8 bytes into *buffer and writes the record. Sub-templates with
// fewer than min_subtemplate_features valid features are left out.
int g3_compress_enroll_feature(const g3_enroll_feature* enroll, uint8_t** buffer, int* length,
                               const g3_option* option);
// Writes the same record piecewise into a buffer of at least 128 bytes: 1
// when the buffer is full (state->step_bytes written; call again with the
// next buffer), 0 when the record is complete. Raw images and maps are not
// written in this form: a sub-template carrying one is refused with -1001.
int g3_compress_enroll_feature_multiple_step(const g3_enroll_feature* enroll, uint8_t* buffer,
                                             int bufferLength, g3_compress_step* state,
                                             const g3_option* option);
// Fills an enrol feature from the 'E' record in the length bytes at record.
// On failure the sets built so far are freed and their slots cleared.
int g3_decompress_enroll_feature(g3_enroll_feature* enroll, const uint8_t* record, uint32_t length,
                                 const g3_option* option);
