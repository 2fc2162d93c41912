#pragma once
// Byte records of match results and of the enrolment environment, so that a
// matching state can be kept outside the process and read back. Integers
// are little-endian; feature sets inside them are 'G' records and templates
// 'E' records (g3_lib.h).
//
// Match-detail record, 18 + 8 n bytes for n pairs (n at most 4096):
//   0 pair count (int32), 4 score (int32), 8 rotation, 10 dx, 12 dy,
//   14 repeat score, 16 repeat count (int16 each), then n distances (int32;
//   0 when the detail has no distance table), then per pair the index of its
//   feature in set A and in set B (int16 each; -1 for a missing feature).
// The adjusted score is not stored; the reader needs both sets to turn the
// indices back into references.
//
// Match-detail list record: slot count, unique pair count, matched area
// (int32 each), every slot's probe set as a 'G' record in slot order, then
// every slot's match-detail record (A: the template's sub-template of that
// slot, B: the slot's probe set).
//
// Enrolment-environment record: 'R', the two int16 values, the eight int32
// fields from touch count to second-list count at bytes 5..36, zero bytes
// 37..41, then from byte 42 these blocks, each led by an int32 length or
// count (0: absent): the used flags (capacity bytes); the cross-match matrix
// (capacity x capacity bytes); the stored touches (capacity slots of an int32
// length and a 'G' record, or 0); the counter snapshots (capacity x capacity
// cells of a length and the counters, or 0); the touch images (capacity
// slots of a length, image width x height, and the pixels, or 0); the
// previous touch (a 'G' record); the second list (capacity slots as the
// touches); the quick-match block (2208 bytes); the result template (an 'E'
// record); the cross-test details (capacity x capacity cells of a length and
// a match-detail record between stored touches r and c, or 0).
//
// Readers take the record's length and never read past it.
#include <cstdint>

#include "g3_enroll.h"
#include "g3_lib.h"
#include "g3_sys.h"

constexpr int G3_MATCH_DETAIL_HEADER_BYTES = 18;
constexpr int G3_MATCH_LIST_HEADER_BYTES = 12;
constexpr int G3_ENVIRONMENT_HEADER_BYTES = 42;
constexpr int G3_MAX_MATCH_PAIRS = 4096;

// Writes the detail's record; bytes written, or -1001 for a pair count
// outside 0..4096 or a pair whose feature is not in its set.
int g3_compress_match_detail_to_buffer(const g3_match_detail* detail, uint8_t* buffer,
                                       const g3_features* a, const g3_features* b);
// *length = 18 + 8 n; with buffer null that is all, else a new block
// (KSFree) of that length is written and handed over in *buffer. 0; -1002
// without detail or length; -1000 when the block cannot be had; -1001 when
// the detail cannot be written (nothing handed over).
int g3_compress_match_detail(const g3_match_detail* detail, uint8_t** buffer, int* length,
                             const g3_features* a, const g3_features* b);
// Reads a record of at most length bytes into detail, whose tables are
// replaced by new ones for the record's pairs. Bytes read; -1002 for a null
// argument; -1001 for a record running past length, a pair count outside
// 0..4096 or an index outside its set; -1000 when the tables cannot be had.
int g3_decompress_match_detail(g3_match_detail* detail, const uint8_t* record, int length,
                               g3_features* a, g3_features* b);

// Bytes of the list's record, or -1001 when it cannot be written (slot count
// outside 1..64 or beyond the template, a missing detail or set, a unique
// pair count above 4096 or a detail above 4096 pairs).
int g3_match_detail_list_length(const g3_match_detail_list* list,
                                const g3_enroll_feature* enroll, const g3_option* opt);
// Writes the list's record; bytes written, -1001 as above, or the error of a
// 'G' record.
int g3_compress_match_detail_list_to_buffer(const g3_match_detail_list* list, uint8_t* buffer,
                                            const g3_enroll_feature* enroll,
                                            const g3_option* opt);
// *length first; with buffer null that is all, else a new block (KSFree).
// 0; -1002 for a null list, length, template or option; -1001; -1000.
int g3_compress_match_detail_list(const g3_match_detail_list* list, uint8_t** buffer,
                                  int* length, const g3_enroll_feature* enroll,
                                  const g3_option* opt);
// Builds a new list (g3_free_match_detail_list) from a record of at most
// length bytes, its details naming the template's sub-templates and the
// list's own probe sets. 0, or the first error: -1002 for a null argument,
// -1001 for a count out of range or a record that does not fit, -1000, or a
// 'G' record error; *list is then null and nothing is kept.
int g3_decompress_match_detail_list(g3_match_detail_list** list, const uint8_t* record,
                                    int length, g3_enroll_feature* enroll, const g3_option* opt);

// *length first; with buffer null that is all, else a new block (KSFree).
// 0; -1002 for a null environment, length or option; -1000; -1001 when a
// part cannot be written (a snapshot or detail without its touches).
int g3_compress_enroll_environment(const g3_enroll_environment* env, uint8_t** buffer,
                                   int* length, const g3_option* opt);
// Builds a new environment (g3_free_enroll_environment) from a record of at
// most length bytes. 0; -1002 for a null argument; -1001 for a first byte
// other than 'R', a capacity outside 1..64, a block of another size than the
// capacity gives or a record that does not fit; -1000; *env is then null.
int g3_decompress_enroll_environment(g3_enroll_environment** env, const uint8_t* record,
                                     int length, const g3_option* opt);
