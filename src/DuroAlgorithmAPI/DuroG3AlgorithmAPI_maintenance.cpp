// Template maintenance outside the enrol and verify flow: clearing the
// easy-mode counter, folding new images into a template, judging a
// template, learning after verification (with the probe cache), adding to
// the probe cache, and adding a touch only when it brings new area.
#include <cstring>
#include <memory>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_enroll.h"
#include "DuroG3AlgorithmAPI_owners.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_cache.h"
#include "g3_enroll.h"
#include "g3_learning.h"
#include "g3_match.h"

namespace {

// g3api_evaluate_enroll_quality divides the total of valid features by this, so a template with
// exactly this many scores 100 and one with more scores above 100.
constexpr int kValidFeatureReference = 2463;  // valid features of a full template
// g3api_enroll_learning rejects as a bad image any flat feature set with fewer records than this.
constexpr int kMinFeatures = 11;

using g3api_owners::BufferPtr;
using g3api_owners::EnrollPtr;
using g3api_owners::ListPtr;
using g3api_owners::PredictorHold;
using g3api_owners::SetPtr;

// Unpacks a template; the enrol feature (also a half-made one) is owned.
int unpack(EnrollPtr* out, const uint8_t* tpl, int len, uint8_t* counter) {
    g3_enroll_feature* e = nullptr;
    const int rc = g3_unpack_enroll_template(&e, tpl, len, counter);
    // The owner takes the pointer even when unpacking fails, so a half-built feature is freed with
    // it.
    out->reset(e);
    return rc;
}

// Packs the enrol feature and copies the envelope to dst (its length to
// *len): 0 or the pack failure, dst untouched then.
int packInto(const g3_enroll_feature* enroll, uint8_t counter, uint8_t* dst, int32_t* len) {
    uint8_t* packed = nullptr;
    int length = 0;
    // The counter is passed by address, so only the local copy is handed to the packer and the
    // caller's value stays as given.
    const int rc = g3_pack_enroll_template(enroll, &packed, &length, &counter);
    // From here the packed buffer is owned and freed on every return, including after a failed
    // pack.
    BufferPtr hold(packed);
    if (rc != G3API_OK) {
        return rc;
    }
    // dst must have room for length bytes.
    std::memcpy(dst, packed, static_cast<size_t>(length));
    *len = length;
    return G3API_OK;
}

int extractFlat(const uint8_t* image, int w, int h, SetPtr* out) {
    g3_features* f = nullptr;
    bool copyFailed = false;
    const int rc = g3_extract_flat(image, w, h, &f, g_g3_option, &copyFailed);
    out->reset(f);
    if (rc == G3_OK && f != nullptr) {
        return G3API_OK;
    }
    // A failed copy reports G3API_ERR_NO_MEMORY. Otherwise a code at or below G3API_ERR_NO_MEMORY
    // passes through, and any other outcome, including success with no set, becomes
    // G3API_ERR_EXTRACTION.
    return copyFailed ? G3API_ERR_NO_MEMORY : (rc <= G3API_ERR_NO_MEMORY ? rc : G3API_ERR_EXTRACTION);
}

int illigel_features(const g3_features* set) {
    int n = 0;
    for (int i = 0; set != nullptr && i < set->count; ++i) {
        // Records with angle -1 are the ones counted; a null set counts 0.
        if (set->records[i].angle == -1) {
            ++n;
        }
    }
    return n;
}

bool cacheUsable(const g3_cache_template* cache) {
    // The header fields are checked before unpacking: a negative count or length, a null buffer,
    // or a length over G3API_TEMPLATE_OUT_BYTES makes the cache unusable.
    return cache->count >= 0 && cache->buf != nullptr && cache->len >= 0 &&
           cache->len <= G3API_TEMPLATE_OUT_BYTES;
}

}  // namespace

int g3api_disable_easy_mode(_verify_init_* templates) {
    if (templates == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    G3API_LOG(G3_LOG_TRACE, "993901==>%d", templates->count);
    const int n = templates->count < G3API_MAX_TEMPLATES ? templates->count : G3API_MAX_TEMPLATES;
    for (int i = 0; i < n; ++i) {
        // A missing or oversized entry is logged and skipped. An unpack or pack failure below
        // instead ends the call, with the earlier entries already rewritten.
        if (templates->templates[i] == nullptr || templates->sizes[i] > G3API_MAX_TEMPLATE_BYTES) {
            G3API_LOG(G3_LOG_ERROR, "993902==>%d,%d", i, templates->sizes[i]);
            continue;
        }
        EnrollPtr enroll;
        const int rc = unpack(&enroll, templates->templates[i], templates->sizes[i], nullptr);
        if (rc != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "993903==>%d", rc);
            return rc;
        }
        // Only the counter byte changes: the new envelope has the old length.
        uint8_t* packed = nullptr;
        int length = 0;
        // Repacking with counter 0 is what clears the easy-mode counter.
        const uint8_t zero = 0;
        const int packed_rc = g3_pack_enroll_template(enroll.get(), &packed, &length, &zero);
        BufferPtr hold(packed);
        if (packed_rc != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "993904==>%d", packed_rc);
            return packed_rc;
        }
        std::memcpy(templates->templates[i], packed, static_cast<size_t>(length));
        templates->sizes[i] = length;
    }
    G3API_LOG(G3_LOG_TRACE, "9939FF==>");
    return G3API_OK;
}

int g3api_append_image_into_template(const uint8_t* images, int w, int h, int n, uint8_t* tpl,
                                     int* len) {
    G3API_LOG(G3_LOG_TRACE, "993101==>%d %d %d", w, h, n);
    if (images == nullptr || tpl == nullptr || len == nullptr || g_g3_option == nullptr || w <= 0 ||
        h <= 0) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    PredictorHold hold(1);
    const g3_option* opt = g_g3_option;
    EnrollPtr enroll;
    uint8_t counter = 0;
    // counter receives the template's current counter byte, and the final pack writes it back
    // unchanged.
    int rc = unpack(&enroll, tpl, *len, &counter);
    if (rc != G3API_OK) {
        return rc;
    }
    const size_t frame = static_cast<size_t>(w) * static_cast<size_t>(h);
    SetPtr base;
    int next = 0;
    // Images are tried in turn until one extracts. The increment still runs after the hit, so next
    // points past the base image. Example: image 0 fails and image 1 extracts, so image 1 becomes
    // the base and the second loop starts at image 2.
    for (; next < n && base == nullptr; ++next) {
        SetPtr f;
        if (extractFlat(images + frame * next, w, h, &f) == G3API_OK) {
            base = std::move(f);
        }
    }
    // When no image extracts, the template and *len are left untouched.
    if (base == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "993102==>Fail");
        return G3API_ERR_INVALID;
    }
    for (; next < n; ++next) {
        SetPtr f;
        rc = extractFlat(images + frame * next, w, h, &f);
        // An extraction code below -999 ends the call as a memory failure; any other failure that
        // leaves no set is caught just below.
        if (rc != G3API_OK && rc < -999) {
            G3API_LOG(G3_LOG_ERROR, "993103==>Fail %d", rc);
            return G3API_ERR_NO_MEMORY;
        }
        if (f == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "993103x1==>Fail");
            return G3API_ERR_NO_MEMORY;
        }
        g3_match_detail detail{};
        int score = 0;
        rc = g3_match(base.get(), f.get(), opt, &detail, &score);
        if (rc != G3API_OK) {
            g3_free_match_detail(&detail);
            G3API_LOG(G3_LOG_ERROR, "993104==>Fail %d", rc);
            return rc;
        }
        // An image that matches the base is merged into it. union_feature may replace the set, so
        // ownership is released to it and taken back from the pointer it leaves.
        if (score >= opt->match_threshold) {
            g3_features* target = base.release();
            rc = union_feature(&target, f.get(), &detail, 1, opt);
            base.reset(target);
            g3_free_match_detail(&detail);
            if (rc != G3API_OK) {
                G3API_LOG(G3_LOG_ERROR, "993106==>Fail %d", rc);
                return G3API_ERR_NO_MEMORY;
            }
            continue;
        }
        g3_free_match_detail(&detail);
        // An image that misses the base is matched against the stored sub-templates instead.
        ListPtr list(g3_alloc_match_detail_list(enroll->count));
        if (list == nullptr) {
            return G3API_ERR_WORK_COPY;
        }
        rc = g3_match_enroll_quick(enroll.get(), f.get(), list.get(), opt, &score);
        if (rc < 0) {
            return rc;
        }
        if (score >= opt->match_threshold) {
            // A learning failure here is only logged, and the loop goes on with the next image.
            rc = g3_learning(enroll.get(), list.get(), opt);
            if (rc != G3API_OK) {
                G3API_LOG(G3_LOG_ERROR, "993109==>Fail %d", rc);
            }
        } else if (enroll->count < G3_MAX_SUBTEMPLATES) {
            // An image that matches neither the base nor a sub-template is appended only while the
            // count is below G3_MAX_SUBTEMPLATES; otherwise it is dropped. g3_append_feature may
            // move the structure, hence the release and reset.
            g3_enroll_feature* grown = enroll.release();
            rc = g3_append_feature(&grown, f.get());
            enroll.reset(grown);
            if (rc != G3API_OK) {
                return G3API_ERR_NO_MEMORY;
            }
            // Runs after each append to keep the template within the option's feature size.
            rc = g3_keep_feature_size(enroll.get(), opt);
            if (rc != G3API_OK) {
                return rc;
            }
        }
    }
    // The list is sized after the loop, because the appends above may have raised the sub-template
    // count.
    ListPtr list(g3_alloc_match_detail_list(enroll->count));
    if (list == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    int score = 0;
    // Last, the merged base is matched against the grown template. If it matches it trains the
    // template, and it is also appended while room remains.
    if (g3_match_enroll_quick(enroll.get(), base.get(), list.get(), opt, &score) < 0) {
        return G3API_ERR_NO_MEMORY;
    }
    if (score >= opt->match_threshold) {
        rc = g3_learning(enroll.get(), list.get(), opt);
        // Nothing to learn is no failure: the base set is then kept whole.
        if (rc != G3API_OK && rc != G3_LEARNING_NOTHING) {
            G3API_LOG(G3_LOG_ERROR, "993110==>Fail %d", rc);
            return rc;
        }
    }
    if (enroll->count < G3_MAX_SUBTEMPLATES) {
        g3_enroll_feature* grown = enroll.release();
        rc = g3_append_feature(&grown, base.get());
        enroll.reset(grown);
        if (rc != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "993111==>Fail %d", rc);
            return G3API_ERR_NO_MEMORY;
        }
    }
    int32_t length = 0;
    // The template is written back into the caller's tpl; *len changes only after the pack
    // succeeds.
    rc = packInto(enroll.get(), counter, tpl, &length);
    if (rc != G3API_OK) {
        return rc;
    }
    *len = length;
    G3API_LOG(G3_LOG_TRACE, "9931FF==>%d", *len);
    return G3API_OK;
}

int g3api_evaluate_enroll_quality(const uint8_t* tpl, int len, int* total, int* largest, int* area) {
    if (tpl == nullptr || total == nullptr || largest == nullptr || area == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    EnrollPtr enroll;
    const int rc = unpack(&enroll, tpl, len, nullptr);
    if (rc != G3API_OK) {
        return rc;
    }
    // t sums the valid features over all sub-templates, and m keeps the largest single count.
    // Example: sub-templates with 600 and 400 valid features give t 1000, total 40 (100000/2463
    // rounded down) and largest 60; largest is 0 when no valid feature exists.
    int t = 0, m = 0;
    for (int i = 0; i < enroll->count; ++i) {
        const g3_features* s = enroll->features[i];
        if (s == nullptr) {
            continue;
        }
        const int valid = s->count - illigel_features(s);
        t += valid;
        if (valid > m) {
            m = valid;
        }
    }
    *total = t * 100 / kValidFeatureReference;
    *largest = t != 0 ? m * 100 / t : 0;
    *area = g3_enroll_area(enroll.get());
    G3API_LOG(G3_LOG_TRACE, "994503==>%d %d %d", *total, *largest, *area);
    return G3API_OK;
}

int g3api_learning(_verify_info_* vi, int slot, g3_cache_template* cache, int limit) {
    G3API_LOG(G3_LOG_TRACE, "995601==>%d", slot);
    if (vi == nullptr || g_g3_option == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // Only learning mode 2 is served; any other value returns G3API_ERR_INTERNAL.
    if (vi->learning != 2) {
        return G3API_ERR_INTERNAL;
    }
    // The slot must hold an enrolment loaded into the global database, and that feature is trained
    // in place.
    if (slot < 0 || slot >= G3API_MAX_TEMPLATES || g_g3_enroll_db.slots[slot].feature == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    g3_enroll_feature* enroll = g_g3_enroll_db.slots[slot].feature;
    SetPtr unpacked;
    g3_features* probe = nullptr;
    int score = 0;
    // A second-round match learns from the global image feature set with the second-round score.
    // Without that set there is nothing to learn, and success is returned.
    if (vi->second_round != 0) {
        if (g_max_img_feat == nullptr) {
            return G3API_OK;
        }
        probe = g_max_img_feat;
        score = vi->second_round_score;
    } else {
        if (vi->probe == nullptr || vi->probe_length <= 0) {
            return G3API_ERR_EXTRACTION;
        }
        g3_features* f = nullptr;
        // Otherwise the probe template is unpacked and stays owned by unpacked for the rest of the
        // call.
        const int rc = g3_unpack_verify_template(&f, vi->probe, vi->probe_length);
        unpacked.reset(f);
        if (rc != G3API_OK) {
            return rc;
        }
        probe = f;
        score = vi->score;
    }
    // Cleared before every later return, so a caller never sees a stale update flag.
    vi->updated = 0;
    const int floor = g_learning_policy[4];
    // The score must exceed the floor strictly: with a floor of 50, a score of 50 learns nothing.
    if (score <= floor) {
        return G3API_OK;
    }
    ListPtr list(g3_alloc_match_detail_list(enroll->count));
    if (list == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    int s = 0;
    // The probe is matched again to fill the detail list that learning needs; a failed match is
    // reported as G3API_ERR_NO_MEMORY.
    if (g3_match_enroll(enroll, probe, list.get(), g_g3_option, &s) != G3API_OK) {
        return G3API_ERR_NO_MEMORY;
    }
    G3API_LOG(G3_LOG_TRACE, "995603==>%d %d", s, list->matched_area);
    // Learning needs g_nbl of 1 or 3, a new score above the floor, and a matched area under
    // learning_area_limit. g3_learning is evaluated last, so it is not called when an earlier test
    // fails, and its failure returns success with updated still 0.
    if (!((g_nbl == 1 || g_nbl == 3) && s > floor &&
          list->matched_area < g_g3_option->learning_area_limit &&
          g3_learning(enroll, list.get(), g_g3_option) == G3API_OK)) {
        return G3API_OK;
    }
    // An empty cache is skipped; an unusable one is only logged, and the template is still written
    // out below.
    if (cache != nullptr && cache->count != 0) {
        if (!cacheUsable(cache)) {
            G3API_LOG(G3_LOG_ERROR, "995604==>Fail %d %d", cache->count, cache->len);
        } else {
            EnrollPtr cached;
            // The cache is trained only when the enrolment's flag is below limit; a cache that
            // fails to unpack is left as it was.
            if (unpack(&cached, cache->buf, cache->len, nullptr) == G3API_OK && enroll->flag < limit) {
                g3_cache_learning(enroll, cached.get(), g_g3_option);
                if (cached->count > 0) {
                    int32_t length = 0;
                    // The cache is repacked in place with counter 0; if packing fails, its old
                    // length and count stay.
                    if (packInto(cached.get(), 0, cache->buf, &length) == G3API_OK) {
                        cache->len = length;
                        cache->count = cached->count;
                    }
                } else {
                    // Every cached probe was learned: nothing is left to keep.
                    cache->len = 0;
                    cache->count = 0;
                }
            }
        }
    }
    // By this point the cache may already be rewritten, so this error comes after the cache
    // change.
    if (vi->template_out == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    int32_t length = 0;
    // The trained template is packed with the slot's easy-mode counter, so learning keeps that
    // counter as it was.
    const int rc = packInto(enroll, g_g3_enroll_db.slots[slot].easy_mode_counter, vi->template_out, &length);
    if (rc != G3API_OK) {
        return rc;
    }
    vi->template_out_length = length;
    vi->updated = 1;
    G3API_LOG(G3_LOG_TRACE, "9956FF==>");
    return G3API_OK;
}

int g3api_cache_add(g3_cache_template* cache, _verify_info_* vi, int limit) {
    G3API_LOG(G3_LOG_TRACE, "995701==>");
    if (cache == nullptr || vi == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (cache->buf == nullptr || vi->probe == nullptr) {
        return G3API_ERR_EXTRACTION;
    }
    // Checked before unpacking; a cache longer than G3API_TEMPLATE_OUT_BYTES or with negative
    // fields is refused.
    if (cache->len > G3API_TEMPLATE_OUT_BYTES || cache->len < 0 || cache->count < 0 ||
        vi->probe_length <= 0) {
        return G3API_ERR_PROBE_CACHE;
    }
    // limit may not exceed G3_CACHE_ENTRIES, the capacity a new cache is allocated with below.
    if (limit > G3_CACHE_ENTRIES) {
        return G3API_ERR_INTERNAL;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    EnrollPtr cached;
    // An empty cache starts a new enrolment structure; a non-empty one is unpacked from the
    // caller's buffer.
    if (cache->count == 0) {
        cached.reset(g3_alloc_enroll_feature(G3_CACHE_ENTRIES));
        if (cached == nullptr) {
            return G3API_ERR_WORK_COPY;
        }
    } else {
        const int rc = unpack(&cached, cache->buf, cache->len, nullptr);
        if (rc != G3API_OK) {
            return rc;
        }
    }
    g3_features* f = nullptr;
    int rc = g3_unpack_verify_template(&f, vi->probe, vi->probe_length);
    SetPtr probe(f);
    if (rc != G3API_OK) {
        return rc;
    }
    // A refusal by g3_cache_add is logged and reported as success, with the caller's cache
    // unchanged.
    rc = g3_cache_add(cached.get(), limit, probe.get(), g_g3_option);
    if (rc != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "995710==>Fail %d", rc);
        return G3API_OK;
    }
    int32_t length = 0;
    // The cache envelope is always packed with counter 0.
    rc = packInto(cached.get(), 0, cache->buf, &length);
    if (rc != G3API_OK) {
        return rc;
    }
    cache->len = length;
    cache->count = cached->count;
    G3API_LOG(G3_LOG_TRACE, "9957FF==>%d", cache->count);
    return G3API_OK;
}

int g3api_enroll_learning(const uint8_t* img, int w, int h, g3_enroll_context* ctx, int* progress,
                          int* add_result) {
    G3API_LOG(G3_LOG_TRACE, "997001==>");
    if (img == nullptr || ctx == nullptr || progress == nullptr || add_result == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // A context whose magic does not match is refused before any other field of it is read.
    if (ctx->magic != G3_ENROLL_CONTEXT_MAGIC) {
        return G3API_ERR_BAD_DATA;
    }
    if (g_g3_option == nullptr || ctx->environment == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    SetPtr f;
    if (extractFlat(img, w, h, &f) != G3API_OK) {
        return G3API_ERR_EXTRACTION;
    }
    // With too few features, progress reports the last percentage and the image is not added.
    if (f->count < kMinFeatures) {
        G3API_LOG(G3_LOG_TRACE, "997004==>bad image");
        *progress = g_last_percentage;
        return G3API_BAD_IMAGE;
    }
    const g3_enroll_feature* current = ctx->environment->result;
    // The match runs on a copy of the current result, or on an empty enrolment when none exists
    // yet, so the context's own result is not handed to the match.
    EnrollPtr copy(current != nullptr ? g3_clone_enroll_feature(current) : g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    if (copy == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    // At least one entry is allocated even when the copy has no sub-templates.
    ListPtr list(g3_alloc_match_detail_list(copy->count > 0 ? copy->count : 1));
    if (list == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    int score = 0;
    const int rc = g3_match_enroll(copy.get(), f.get(), list.get(), g_g3_option, &score);
    G3API_LOG(G3_LOG_TRACE, "997005==>%d %d %d", rc, score, list->matched_area);
    // The touch is added only when it overlaps what is enrolled (matched area not 0) but by less
    // than redundant_area, so a disjoint touch or one that repeats known area is skipped.
    if (rc == G3API_OK && list->matched_area != 0 && list->matched_area < g_g3_option->redundant_area) {
        PredictorHold hold(0);
        g3_enroll_add_feature(f.get(), ctx->environment, add_result, g_g3_option);
    }
    G3API_LOG(G3_LOG_TRACE, "9970FF==>");
    // Every path past the feature count returns G3API_ENROLL_MORE; add_result is written only by
    // g3_enroll_add_feature, and progress is not changed on this path.
    return G3API_ENROLL_MORE;
}
