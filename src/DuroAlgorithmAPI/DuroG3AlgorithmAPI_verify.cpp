// Verification: the loaded-template database, matching a probe against it,
// the verify queues and the fixed-pattern reference.
//
// Loading, matching, the queues and the fixed-pattern reference are not yet
// part of this build: those entries check their arguments and the state,
// then answer G3API_NOT_READY. Unloading and clearing the database work.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

g3_enroll_db g_g3_enroll_db = {};
int32_t g_learning = 2;
int32_t g_nbl = 1;
g3_verify_queue* g_verify_queues = nullptr;
g3_features* g_fix_pattern_ref = nullptr;
spd_mask_info* g_spd_info = nullptr;

int g3api_verify_init(_verify_init_* templates) {
    G3API_LOG(G3_LOG_TRACE, "991801==>");
    if (templates == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != G3API_STATE_OPEN) {
        return G3API_ERR_STATE;
    }
    if (templates->count > G3API_MAX_TEMPLATES) {
        return G3API_ERR_TOO_MANY;
    }
    return g3api_not_ready(__func__);
}

int g3api_verify(_verify_info_* info) {
    G3API_LOG(G3_LOG_TRACE, "992001==>");
    if (info == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != G3API_STATE_VERIFYING) {
        return G3API_ERR_STATE;
    }
    return g3api_not_ready(__func__);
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

int g3api_set_fix_pattern_ref(g3_fix_pattern_data* record) {
    if (record == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_fix_pattern_ref != nullptr) {
        return G3API_ERR_DUPLICATE;
    }
    return g3api_not_ready(__func__);
}

int g3api_get_fix_pattern_ref(g3_fix_pattern_data* record) {
    if (record == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_fix_pattern_ref == nullptr) {
        return G3API_ERR_EXTRACTION;
    }
    return g3api_not_ready(__func__);
}

g3_verify_queue* alloc_queue_list() {
    g3api_not_ready(__func__);
    return nullptr;
}

void free_queue_list(g3_verify_queue* queues) {
    // Nothing can have been allocated while the queues are not built.
    (void)queues;
}
