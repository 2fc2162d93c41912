// Verification: the loaded-template database, matching a probe against it
// in most-recent-match order with learning, the verify queues and the
// fixed-pattern reference.
#include <cstring>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "g3_match_descriptor.h"
#include "spd_mask.h"

// Holds the enrolment templates loaded for verification, matches each probe against them and
// learns into the template that matched. g3api_verify_init unpacks the caller's templates into
// g_g3_enroll_db and moves the state to VERIFYING. g3api_verify then unpacks the probe, runs one
// or two rounds over the slots in g_match_index_array order, moves a matched slot to the front
// and, when learning changed it, repacks that template for the caller. g3api_verify_uninit clears
// the slots and returns to OPEN. Per-slot queues of recent probes give a fallback match, and a
// stored fixed-pattern feature set is compared with each new probe and then replaced by it.
g3_enroll_db g_g3_enroll_db = {};
// Learning runs only while this is above 0 and g_nbl is 1 or 3.
int32_t g_learning = 2;
int32_t g_nbl = 1;
// One queue per template slot, indexed like g_g3_enroll_db.slots, or null when no queues exist.
g3_verify_queue* g_verify_queues = nullptr;
// Owned here; while g_fix_pattern_flag is set, each verified probe replaces it with its own clone.
g3_features* g_fix_pattern_ref = nullptr;
spd_mask_info* g_spd_info = nullptr;

namespace {

// A probe matching this far above the floor ends the search of its round.
constexpr int kCertainMatchFactor = 3;
// A queue entry counts as the same finger above this score.
constexpr int kQueueMatchScore = 399;
// Turns a queue score back to the reported scale: a queue score of 450 with match_threshold 300 is
// reported as 450 - 400 + 300 = 350.
constexpr int kQueueScoreOffset = 400;

// The learning policy allows learning in these modes.
bool learning_mode_allows(int32_t mode) { return mode == 1 || mode == 3; }

}  // namespace

// Loads up to G3API_MAX_TEMPLATES sealed templates into the slots of the same index and enters
// VERIFYING. Entries that are null, too long or fail to unpack leave their slot without a feature
// and do not stop the load. Only a failed working copy aborts it, clears the database and returns
// to OPEN.
int g3api_verify_init(_verify_init_* templates) {
    G3API_LOG(G3_LOG_TRACE, "991801==>");
    if (templates == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != G3API_STATE_OPEN) {
        return G3API_ERR_STATE;
    }
    if (templates->count > G3API_MAX_TEMPLATES || templates->count < 0) {
        return G3API_ERR_TOO_MANY;
    }
    // Clears the slots of the previous load, using the count that load left behind.
    g3api_clear_enroll_db();
    const int32_t count = templates->count;
    // The match order goes back to 0, 1, 2, ... only when the template count changes, so reloading
    // the same number of templates keeps the most-recent-match order.
    if (count != g_g3_enroll_db.requested) {
        g_g3_enroll_db.requested = count;
        for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) {
            g_match_index_array[i] = i;
        }
    }
    // Counted before loading, so that clearing on a failure reaches every
    // slot this load filled.
    g_g3_enroll_db.count = count;
    for (int32_t i = 0; i < count; ++i) {
        g3_enroll_db_slot& slot = g_g3_enroll_db.slots[i];
        const int32_t size = templates->sizes[i];
        if (templates->templates[i] == nullptr || size > G3API_TEMPLATE_OUT_BYTES) {
            G3API_LOG(G3_LOG_ERROR, "991802==>%d,%d", i, size);
            continue;
        }
        const int result = g3_unpack_enroll_template(&slot.feature, templates->templates[i], size,
                                                     &slot.easy_mode_counter);
        // An allocation failure for the working copy ends the whole load; any other unpacking
        // error only empties this one slot.
        if (result == G3API_ERR_WORK_COPY) {
            G3API_LOG(G3_LOG_ERROR, "991803==>Fail %d", result);
            g3api_clear_enroll_db();
            g_g3_algo_api_state = G3API_STATE_OPEN;
            G3API_LOG(G3_LOG_ERROR, "9918FE==>%d", result);
            return result;
        }
        if (result != G3API_OK) {
            // A template that does not unpack leaves its slot empty.
            g3_free_enroll_feature(slot.feature);
            slot.feature = nullptr;
            slot.easy_mode_counter = 0;
        }
    }
    g_g3_algo_api_state = G3API_STATE_VERIFYING;
    G3API_LOG(G3_LOG_TRACE, "9918FF==>");
    return G3API_OK;
}

// Matches a probe against one enrolment template and may learn into it. The score is zeroed when
// the matched area is too small under the wet or resampled settings, and normalised when the
// option asks. *updated is 1 only when g3_learning succeeded.
int g3_verify_one_finger(g3_features* probe, g3_enroll_feature* enroll, int* updated,
                         int learning, int* score) {
    G3API_LOG(G3_LOG_TRACE, "991901==>");
    if (probe == nullptr || enroll == nullptr || updated == nullptr || score == nullptr ||
        g_g3_option == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    *updated = 0;
    const g3_option* option = g_g3_option;
    g3_match_detail_list* list = g3_alloc_match_detail_list(enroll->count);
    if (list == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "9919FE==>Failed");
        return G3API_ERR_WORK_COPY;
    }
    G3API_LOG(G3_LOG_TRACE, "991902==>%d %d %d %d %d", enroll->flag, enroll->count, probe->count,
              probe->count * 92 + 64, option->current_match_threshold);
    int result = g3_match_enroll(enroll, probe, list, option, score);
    if (result != G3_OK) {
        G3API_LOG(G3_LOG_ERROR, "9919FE==>Failed");
        g3_free_match_detail_list(list);
        return result;
    }
    G3API_LOG(G3_LOG_TRACE, "991903==>%d %d %d", *score, g_learning_policy[0],
              g_learning_policy[1]);
    if ((option->wet_to_normal == 1 || option->resample_scale == 1330) &&
        list->matched_area < option->min_matched_area) {
        *score = 0;
        G3API_LOG(G3_LOG_TRACE, "991904==>%d %d %d %d", option->resample_scale, list->matched_area,
                  option->min_matched_area, option->wet_to_normal);
    }
    if (option->score_normalize == 1) {
        *score = g3_normalize_score(*score, g_learning_policy[0], option->base_match_threshold);
    }
    // Learning needs all of these: learning on globally, a matched area under the learning limit,
    // the caller's learning flag at 1, g_nbl at 1 or 3, and a score above the fifth policy value.
    if (g_learning > 0 && list->matched_area < option->learning_area_limit && learning == 1 &&
        learning_mode_allows(g_nbl) && *score > g_learning_policy[4]) {
        int size = 0;
        // A null buffer asks only for the compressed size. Learning is skipped once the template
        // has reached max_template_size, so it stops growing.
        if (g3_compress_enroll_feature(enroll, nullptr, &size, option) == G3_OK &&
            size < option->max_template_size) {
            G3API_LOG(G3_LOG_TRACE, "991905==>%d %d %d %d", g_nbl, g_learning_policy[4], size,
                      list->matched_area);
            result = g3_learning(enroll, list, option);
            if (result != G3_OK) {
                *updated = 0;
                G3API_LOG(G3_LOG_ERROR, "991906==>%d ,Fail", result);
                G3API_LOG(G3_LOG_ERROR, "9919FE==>Failed");
                g3_free_match_detail_list(list);
                return result;
            }
            *updated = 1;
        }
    }
    g3_free_match_detail_list(list);
    G3API_LOG(G3_LOG_TRACE, "9919FF==>%d", *score);
    return G3API_OK;
}

// Moves slot to the front of the first n entries of order, shifting the ones before it back by
// one. Example: [3, 7, 1, 5] with slot 1 finds position 2 and becomes [1, 3, 7, 5]. A slot already
// first, or not found, leaves order as it was.
void SortMatchingIndex(int32_t* order, int count, int slot) {
    G3API_LOG(G3_LOG_TRACE, "990501==>");
    const int n = count < G3API_MAX_TEMPLATES ? count : G3API_MAX_TEMPLATES;
    int position = -1;
    for (int i = 0; i < n; ++i) {
        if (order[i] == slot) {
            position = i;
            break;
        }
    }
    // Only a slot among the first n entries moves to the front.
    if (position > 0) {
        std::memmove(order + 1, order, static_cast<size_t>(position) * sizeof(order[0]));
        order[0] = slot;
    }
    G3API_LOG(G3_LOG_TRACE, "9905FF==>");
}

namespace {

// The outcome of the rounds of one verification.
struct verify_outcome {
    int result = G3API_NO_MATCH;
    // Best score of round 0 in best[0] and of round 1 in best[1]; best_slot is rewritten by every
    // round and stays -1 when no slot qualified.
    int best[2] = {0, 0};
    int best_slot = -1;
    bool updated = false;
    bool error = false;
};

// One round: the loaded templates in match order against a probe.
void verify_round(int round, g3_features* probe, const _verify_info_* info, verify_outcome* out) {
    const int n = g_g3_enroll_db.count;
    const int floor = g_g3_option->match_threshold;
    int bestSlot = -1;
    for (int i = 0; i < n && i < G3API_MAX_TEMPLATES; ++i) {
        const int slot = g_match_index_array[i];
        if (slot < 0 || slot >= G3API_MAX_TEMPLATES ||
            g_g3_enroll_db.slots[slot].feature == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "992010==>Fail");
            continue;
        }
        if (info->selector != -1 && info->selector != slot) {
            G3API_LOG(G3_LOG_TRACE, "992011==>%d %d", i, info->selector);
            continue;
        }
        int updated = 0;
        int score = 0;
        if (g3_verify_one_finger(probe, g_g3_enroll_db.slots[slot].feature, &updated,
                                 info->learning, &score) != G3API_OK) {
            out->error = true;
            return;
        }
        if (updated != 0) {
            out->updated = true;
        }
        // Tested before best is raised, so a slot qualifies only by beating every earlier score of
        // this round while reaching the first policy value.
        if (score >= g_learning_policy[0] && score > out->best[round]) {
            bestSlot = slot;
        }
        if (score > out->best[round]) {
            out->best[round] = score;
        }
        // Example: with match_threshold 300, a score of 900 or more ends the round without trying
        // the remaining slots.
        if (score >= kCertainMatchFactor * floor) {
            break;
        }
    }
    out->best_slot = bestSlot;
}

// Releases the probe copies of one queue.
void release_queue_entries(g3_verify_queue* queue) {
    for (int32_t i = 0; i < queue->count; ++i) {
        g3_free_features(queue->entries[i]);
        queue->entries[i] = nullptr;
    }
    queue->count = 0;
}

// Queues are used only when enabled and allocated.
bool queue_enabled() { return g_verify_queue_enable != 0 && g_verify_queues != nullptr; }

}  // namespace

// Verifies one sealed probe against the loaded templates and fills info with the slot, scores,
// queue slot and any relearned template. A missing probe or a bad selector is only traced, and the
// call returns G3API_NO_MATCH. A probe that fails to unpack returns the unpacking error. A match
// error resets the outputs and returns G3API_NO_MATCH.
int g3api_verify(_verify_info_* info) {
    G3API_LOG(G3_LOG_TRACE, "992001==>");
    if (info == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != G3API_STATE_VERIFYING) {
        return G3API_ERR_STATE;
    }
    info->second_round_match = 0;
    verify_outcome outcome;
    int queueSlot = -1;
    int queueScore = 0;
    int unpackResult = G3API_OK;
    int closing = G3API_NO_MATCH;  // what the closing trace shows
    bool matched = false;
    g3_features* probe = nullptr;

    if (info->probe == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "992002==>NULL");
        closing = G3API_ERR_EXTRACTION;
    } else if (info->selector < -1 || info->selector >= G3API_MAX_TEMPLATES) {
        G3API_LOG(G3_LOG_ERROR, "992003==>%d", info->selector);
        closing = G3API_ERR_SELECTOR;
    } else if ((unpackResult = g3_unpack_verify_template(&probe, info->probe,
                                                         info->probe_length)) != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "992004==>%d, Fail", unpackResult);
        closing = unpackResult;
    } else {
        const g3_option* option = g_g3_option;
        if (g_fix_pattern_flag != 0) {
            // Cloned before the mask and response revision below change the probe, so the next
            // reference holds the probe as unpacked.
            g3_features* copy = g3_clone_features(probe);
            if (g_fix_pattern_ref != nullptr) {
                int revoked = 0;
                // The old reference is compared with this probe, and the revoked count is only
                // traced before the old reference is replaced.
                g3_fix_pattern_finder(g_fix_pattern_ref, probe, option, &revoked);
                G3API_LOG(G3_LOG_TRACE, "992005==>%d", revoked);
                g3_free_features(g_fix_pattern_ref);
            }
            g_fix_pattern_ref = copy;
        }
        if (g_spd_info != nullptr && g_spd_info->mask != nullptr) {
            G3API_LOG(G3_LOG_TRACE, "992006==>%d",
                      g3_revoke_features_by_spd_mask(g_spd_info->mask, g_spd_info->map_width,
                                                     g_spd_info->map_height, probe));
        }
        // Every match in this call uses the sixth learning policy value as its current threshold.
        g_g3_option->current_match_threshold = g_learning_policy[5];
        G3API_LOG(G3_LOG_TRACE, "992009==>%d %d %d", g_learning_policy[5], g_verify_queue_alloc,
                  g_verify_queue_enable);
        g3_revise_response(probe, option);

        const int rounds = info->second_round > 0 ? 2 : 1;
        for (int round = 0; round < rounds && !matched && !outcome.error; ++round) {
            // The second round runs only when the caller asks for it, and it matches
            // g_max_img_feat, not the probe; a null one ends the rounds.
            g3_features* subject = round == 0 ? probe : g_max_img_feat;
            if (subject == nullptr) {
                G3API_LOG(G3_LOG_TRACE, "992009a==>");
                break;
            }
            if (g_g3_enroll_db.count < 1) {
                G3API_LOG(G3_LOG_TRACE, "992011a==>%d %d %d", -1, g_verify_queue_enable,
                          info->second_round);
            } else {
                verify_round(round, subject, info, &outcome);
                if (outcome.error) {
                    break;
                }
                G3API_LOG(G3_LOG_TRACE, "992011a==>%d %d %d", outcome.best_slot,
                          g_verify_queue_enable, info->second_round);
            }
            if (outcome.best_slot >= 0) {
                const int slot = outcome.best_slot;
                if (queue_enabled()) {
                    // The queue always gets the unpacked probe, even when the match came from the
                    // second round.
                    add_queue(&g_verify_queues[slot], probe);
                    G3API_LOG(G3_LOG_TRACE, "992020==>%d %d", slot, g_verify_queues[slot].count);
                }
                SortMatchingIndex(g_match_index_array, g_g3_enroll_db.count, slot);
                if (round == 1) {
                    info->second_round_match = 1;
                }
                matched = true;
                outcome.result = G3API_OK;
                closing = G3API_OK;
            } else if (queue_enabled() && info->second_round > 0) {
                queue_match(probe, &queueSlot, &queueScore);
                G3API_LOG(G3_LOG_TRACE, "992021==>%d %d %d", -1, queueSlot, queueScore);
                if (queueSlot >= 0) {
                    add_queue(&g_verify_queues[queueSlot], probe);
                    G3API_LOG(G3_LOG_TRACE, "992022==>%d %d %d %d", -1, queueSlot, queueScore,
                              g_verify_queues[queueSlot].count);
                }
            }
        }
    }

    info->updated = outcome.updated ? 1 : 0;
    info->template_out_length = 0;
    if (matched) {
        info->matched_index = outcome.best_slot;
    } else {
        // A queue hit reports its slot as matched_index and a rescaled score, while the result
        // stays G3API_NO_MATCH.
        info->matched_index = queueSlot;
        if (queueSlot >= 0) {
            outcome.best[0] = queueScore - kQueueScoreOffset + g_g3_option->match_threshold;
        }
    }
    info->score = outcome.best[0];
    info->queue_index = queueSlot;
    info->second_round_score = outcome.best[1];
    G3API_LOG(G3_LOG_TRACE, "992016==>%d %d %d %d %d", info->matched_index, outcome.best[0],
              outcome.best[1], queueSlot, queueScore);
    g3_free_features(probe);

    const bool errorEnding = outcome.error;
    // Only a matched template that learning changed is repacked, and it gets that slot's own
    // easy-mode counter.
    if (!errorEnding && matched && outcome.updated) {
        const int slot = outcome.best_slot;
        G3API_LOG(G3_LOG_TRACE, "992017==>%d", slot);
        uint8_t* packed = nullptr;
        int length = 0;
        int packResult = g3_pack_enroll_template(g_g3_enroll_db.slots[slot].feature, &packed,
                                                 &length,
                                                 &g_g3_enroll_db.slots[slot].easy_mode_counter);
        if (packResult == G3API_OK && info->template_out == nullptr) {
            packResult = G3API_ERR_INTERNAL;
        }
        if (packResult == G3API_OK) {
            G3API_LOG(G3_LOG_TRACE, "992019==>%d", length);
            // The caller's template_out must hold the whole sealed envelope; length bytes are
            // copied without a size check.
            std::memcpy(info->template_out, packed, static_cast<size_t>(length));
            info->template_out_length = length;
        } else {
            // The match stands with its slot and score; only the learned
            // template cannot be handed back.
            G3API_LOG(G3_LOG_ERROR, "992018==>%d ,Fail", packResult);
            info->updated = 0;
        }
        KSFree(packed);
    }
    if (outcome.error) {
        outcome.result = G3API_NO_MATCH;
        closing = G3API_NO_MATCH;
    }
    // After a match error, every reported slot, score and template output is reset, so a partial
    // round leaves nothing usable.
    if (errorEnding) {
        info->template_out_length = 0;
        info->score = 0;
        info->matched_index = -1;
        info->updated = 0;
        G3API_LOG(G3_LOG_ERROR, "9920FE==>%d", closing);
    } else {
        G3API_LOG(G3_LOG_TRACE, "9920FF==>%d", closing);
    }
    // An unpacking error takes precedence; otherwise the result is G3API_OK only after a slot
    // match.
    return unpackResult != G3API_OK ? unpackResult : outcome.result;
}

int g3api_verify_uninit() {
    G3API_LOG(G3_LOG_TRACE, "992101==>");
    if (g_g3_algo_api_state != G3API_STATE_VERIFYING) {
        return G3API_ERR_STATE;
    }
    g3api_clear_enroll_db();
    g_g3_algo_api_state = G3API_STATE_OPEN;
    G3API_LOG(G3_LOG_TRACE, "9921FF==>");
    return G3API_OK;
}

// Frees the features of the first count slots, up to the maximum, and zeroes their fields. The
// count itself is left unchanged, so g3api_verify_init sees the previous load's size.
void g3api_clear_enroll_db() {
    G3API_LOG(G3_LOG_TRACE, "991501==>");
    const int32_t count =
        g_g3_enroll_db.count < G3API_MAX_TEMPLATES ? g_g3_enroll_db.count : G3API_MAX_TEMPLATES;
    for (int32_t i = 0; i < count; ++i) {
        g3_enroll_db_slot& slot = g_g3_enroll_db.slots[i];
        g3_free_enroll_feature(slot.feature);
        slot.feature = nullptr;
        slot.value = 0;
        slot.easy_mode_counter = 0;
    }
    G3API_LOG(G3_LOG_TRACE, "9915FF==>");
}

// Appends a clone of the feature set to a first-in, first-out queue of G3API_QUEUE_ENTRIES. A full
// queue frees entries[0] and shifts the rest down first, so its count stays at the limit with the
// newest entry last. A failed clone leaves the queue unchanged.
int add_queue(g3_verify_queue* queue, const g3_features* features) {
    if (queue == nullptr || features == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    g3_features* copy = g3_clone_features(features);
    if (copy == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    if (queue->count == G3API_QUEUE_ENTRIES) {
        g3_free_features(queue->entries[0]);
        std::memmove(queue->entries, queue->entries + 1,
                     (G3API_QUEUE_ENTRIES - 1) * sizeof(queue->entries[0]));
        --queue->count;
    }
    queue->entries[queue->count++] = copy;
    return G3API_OK;
}

// Tries every queue in slot order, oldest entry first, and reports the first entry that scores
// above 399. *slot and *score are written only on such a hit, so the caller must set them first. A
// match error ends the search early with that error.
int queue_match(const g3_features* probe, int* slot, int* score) {
    if (probe == nullptr || slot == nullptr || score == nullptr || g_g3_option == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    if (g_verify_queues == nullptr) {
        return G3API_OK;
    }
    for (int q = 0; q < G3API_MAX_TEMPLATES; ++q) {
        const g3_verify_queue& queue = g_verify_queues[q];
        for (int32_t e = 0; e < queue.count; ++e) {
            // Each entry is matched against a fresh clone, never the caller's probe, and the clone
            // and match detail are freed before the next entry.
            g3_features* copy = g3_clone_features(probe);
            if (copy == nullptr) {
                return G3API_ERR_WORK_COPY;
            }
            g3_match_detail detail = {};
            int entryScore = 0;
            const int result = g3_match(queue.entries[e], copy, g_g3_option, &detail, &entryScore);
            g3_free_match_detail(&detail);
            g3_free_features(copy);
            if (result != G3_OK) {
                return result;  // the queues were not all tried
            }
            if (entryScore > kQueueMatchScore) {
                *slot = q;
                *score = entryScore;
                return G3API_OK;
            }
        }
    }
    return G3API_OK;
}

// Zero-filled, so every queue starts with count 0 and null entries.
g3_verify_queue* alloc_queue_list() {
    return static_cast<g3_verify_queue*>(KSCAlloc(G3API_MAX_TEMPLATES, sizeof(g3_verify_queue)));
}

void free_queue_list(g3_verify_queue* queues) {
    if (queues == nullptr) {
        return;
    }
    for (int q = 0; q < G3API_MAX_TEMPLATES; ++q) {
        release_queue_entries(&queues[q]);
    }
    KSFree(queues);
}

int clean_queue(g3_verify_queue* queue) {
    if (queue == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    release_queue_entries(queue);
    return G3API_OK;
}

// Stores a clone of the unpacked fixed-pattern record as the reference, refusing when one is
// already held. The flag is set to 1 whatever the result, so later verifications start keeping
// references even after a failed unpack.
int g3api_set_fix_pattern_ref(g3_fix_pattern_data* record) {
    if (record == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_fix_pattern_ref != nullptr) {
        return G3API_ERR_DUPLICATE;
    }
    G3API_LOG(G3_LOG_TRACE, "993301==>%d", record->length);
    g3_features* unpacked = nullptr;
    int result = g3_unpack_verify_template(&unpacked, record->data, record->length);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_TRACE, "993302==>Fail %d", result);
    } else {
        g_fix_pattern_ref = g3_clone_features(unpacked);
        if (g_fix_pattern_ref == nullptr) {
            result = G3API_ERR_NO_MEMORY;
        } else {
            G3API_LOG(G3_LOG_TRACE, "993303==>%d", g_fix_pattern_ref->count);
        }
    }
    g_fix_pattern_flag = 1;
    g3_free_features(unpacked);
    G3API_LOG(G3_LOG_TRACE, "9933FF==>%d", result);
    return result;
}

// Packs a clone of the current fixed-pattern reference as a sealed probe and hands the buffer to
// record, which the caller then owns. Only on success are the reference dropped and the flag
// cleared; a failure keeps both.
int g3api_get_fix_pattern_ref(g3_fix_pattern_data* record) {
    if (record == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_fix_pattern_ref == nullptr) {
        return G3API_ERR_EXTRACTION;
    }
    g3_features* copy = g3_clone_features(g_fix_pattern_ref);
    G3API_LOG(G3_LOG_TRACE, "993401==>%d", g_fix_pattern_ref->count);
    uint8_t* packed = nullptr;
    int length = 0;
    const int result = copy == nullptr ? G3API_ERR_NO_MEMORY
                                       : g3_pack_verify_template(copy, &packed, &length);
    g3_free_features(copy);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "993402==>%d", result);
        G3API_LOG(G3_LOG_TRACE, "9934FE==>%d", result);
        return result;
    }
    g3_free_features(g_fix_pattern_ref);
    g_fix_pattern_ref = nullptr;
    record->data = packed;
    record->length = length;
    G3API_LOG(G3_LOG_TRACE, "993403==>%d", length);
    g_fix_pattern_flag = 0;
    G3API_LOG(G3_LOG_TRACE, "9934FF==>%d", G3API_OK);
    return G3API_OK;
}
