#pragma once
// Descriptor distance and uniqueness.
//
// Every comparison of two features is the Hamming distance between their
// binary descriptors, read as consecutive 64-bit words of the descriptor
// area. A feature's uniqueness (1..255, 0 while not computed) tells how far
// its descriptor lies from the nearest ones of its own set; the matcher uses
// it to push indistinct pairs apart, and the learned match predictor reads
// it as a map. The fixed-pattern finder drops probe features that repeat a
// previous probe's features in place (dirt or marks on the sensor).
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

constexpr int G3_DESCRIPTOR_WORDS = G3_DESCRIPTOR_AREA / 8;   // 8

// Set bits of a 64-bit value (0..64).
int diff_feature(uint64_t value);
// Sum of diff_feature(p word XOR q word) over the first `words` words (at
// most the 8 of a descriptor area; more are not read), times 4 when quick is
// non-zero.
int count_hamming_distance(const uint8_t* p, const uint8_t* q, int words, int quick);
// Words compared for learned descriptors: 2.
int get_match_round_num();

// Fills every feature's uniqueness from the four smallest distances to the
// other features of the same kind at another position: (4 s1 + 2 s2 + s3 +
// s4 + 4) / 8, at least 1, distances capped at 255. Nothing is computed when
// the working rows cannot be had.
void fill_uniqueness(g3_features* set, int quick);
// fill_uniqueness(set, 0), then the set's uniqueness map: one byte per 4 x 4
// cell of the map grid holding the largest uniqueness of the features in it.
// The set keeps no map when it has no map size or the map cannot be had.
void create_uniqueness_map(g3_features* set);
// The distance d of a pair whose probe-side uniqueness is u, raised when u
// falls below the margin plus d; at least 1, at most 128 for learned
// descriptors and 486 otherwise. d itself without an option record.
int adjust_dist_by_uniqueness(int d, int u, const g3_option* option);
// Sets every feature's uniqueness to 0.
void clear_uniqueness(g3_features* set);

// Revokes each live feature of current that lies within the fixed-pattern
// radius of a live feature of the same kind in previous and whose descriptor
// is at most the distance limit from it. Returns the revoked share in 1/128
// of current's count (0 for an empty set) and stores it in *out (may be
// null). Without both sets and the option record nothing is done, *out is
// untouched and 0 is returned.
int g3_fix_pattern_finder(const g3_features* previous, g3_features* current,
                          const g3_option* option, int* out);
