#pragma once
// Probe cache: probes that could not be learned when they were verified are
// kept (merged with cached probes of the same finger) and tried against the
// template later. The cache is an enrol feature used as a list, most recent
// (or best confirmed) entry first.
#include "g3_lib.h"

constexpr int G3_CACHE_ENTRIES = 64;

// Puts the probe into the cache of at most capacity entries. The result of
// the last matcher call (0 normally); -1002 when an argument is missing.
int g3_cache_add(g3_enroll_feature* cache, int capacity, g3_features* probe, const g3_option* opt);
// Learns the first cached probe that matches the template and removes it
// from the cache; the template's learning generation grows by 1 (up to 255).
// 0 on success, -1003 when nothing was learned (or the cache is empty),
// -1000 on an allocation or matcher failure.
int g3_cache_learning(g3_enroll_feature* enroll, g3_enroll_feature* cache, const g3_option* opt);

// The match counters of a pair when one cached entry is folded into the best
// one: the best entry's feature (A) grows by 1 up to 127; the folded entry's
// (B) by 4, and a value of 123 or more becomes 127.
int8_t g3_cache_grow_best_counter(int8_t counter);
int8_t g3_cache_grow_folded_counter(int8_t counter);
