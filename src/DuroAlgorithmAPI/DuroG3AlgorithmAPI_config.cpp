// Adjustments of the opened algorithm without a new opening: the weight table
// of the learned match predictor and six configuration keys, among them the
// security level that sets the match threshold and the predictor mode.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

int32_t g_init_max_enroll = G3API_DEFAULT_MAX_ENROLL;
uint8_t g_verify_queue_enable = 0;

namespace {

constexpr int kPredictorTable = 2101;

constexpr int kKeyRawImage = 2000;
constexpr int kKeyMaxEnroll = 2001;
constexpr int kKeyThreshold = 2002;
constexpr int kKeyReserved = 2003;
constexpr int kKeyRedundantScore = 2004;
constexpr int kKeySecurityLevel = 2005;

// Keys that are one field of the option record, read and written as they are.
struct OptionKey {
    int key;
    int32_t g3_option::*field;
};
constexpr OptionKey kOptionKeys[] = {
    {kKeyRawImage, &g3_option::keep_raw_image},
    {kKeyReserved, &g3_option::algo_config_2003},
    {kKeyRedundantScore, &g3_option::redundant_score},
};

// Threshold and predictor mode of each security level for the sensor types
// with a learned predictor of their own; other types move their own
// threshold by an offset.
struct LevelRow {
    int32_t threshold;
    int32_t predictorMode;
};
constexpr uint16_t kMaxSecurityLevel = 5;
constexpr LevelRow kLevelsType29[kMaxSecurityLevel + 1] = {{800, 4},  {900, 4},  {1000, 3},
                                                           {1100, 5}, {1300, 5}, {1800, 5}};
constexpr LevelRow kLevelsType23[kMaxSecurityLevel + 1] = {{500, 4}, {600, 4},  {700, 3},
                                                           {800, 5}, {1000, 5}, {1500, 5}};
constexpr int32_t kLevelOffsets[kMaxSecurityLevel + 1] = {-200, -100, 0, 100, 200, 400};
// Levels up to this one use the verify queue where it exists.
constexpr uint16_t kLastQueueLevel = 2;

const OptionKey* option_key(int key) {
    for (const OptionKey& k : kOptionKeys) {
        if (k.key == key) {
            return &k;
        }
    }
    return nullptr;
}

bool known_key(int key) { return key >= kKeyRawImage && key <= kKeySecurityLevel; }

// Whether the key reads or writes the option record, which exists only while
// the algorithm is open.
bool key_uses_option(int key, bool writing) {
    if (key == kKeyMaxEnroll) {
        return false;
    }
    return writing || option_key(key) != nullptr;
}

// The match and learning thresholds move together.
void set_thresholds(uint16_t threshold) {
    g_learning_policy[0] = threshold;
    g_learning_policy[4] = threshold;
    g_g3_option->match_threshold = threshold;
    g_g3_option->learning_score = threshold;
}

int set_security_level(uint16_t level) {
    // Kept also when the level is refused.
    g_learning_policy[1] = level;
    g_g3_option->score_normalize = 1;
    if (level > kMaxSecurityLevel) {
        return G3API_ERR_PARAMETER;
    }
    const LevelRow* rows = g_g3_sensor_type == 29   ? kLevelsType29
                           : g_g3_sensor_type == 23 ? kLevelsType23
                                                    : nullptr;
    if (rows == nullptr) {
        const int32_t base = static_cast<uint16_t>(g_g3_option->base_match_threshold);
        set_thresholds(static_cast<uint16_t>(base + kLevelOffsets[level]));
        return G3API_OK;
    }
    set_thresholds(static_cast<uint16_t>(rows[level].threshold));
    g_g3_option->predictor_mode = rows[level].predictorMode;
    if (g_verify_queue_alloc != 0) {
        g_verify_queue_enable = level <= kLastQueueLevel ? 1 : 0;
    }
    return G3API_OK;
}

}  // namespace

int g3api_load_table(int id, const int32_t* table) {
    if (table == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "995402==>%d", id);
        return G3API_ERR_INTERNAL;
    }
    G3API_LOG(G3_LOG_INFO, "995401==>%d %d %d %d %d %d", id, table[0], table[1], table[2], table[3],
              table[4]);
    if (id == kPredictorTable) {
        if (g_g3_option == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "995403==>%d", G3API_ERR_STATE);
            return G3API_ERR_STATE;
        }
        g_g3_option->match_predictor_weights = table;
    }
    G3API_LOG(G3_LOG_TRACE, "9954FF==>");
    return G3API_OK;
}

int g3api_set_algo_config(int key, int value) {
    G3API_LOG(G3_LOG_TRACE, "994601==>%d %d", key, value);
    if (!known_key(key)) {
        G3API_LOG(G3_LOG_ERROR, "994602==>%d", key);
        return G3API_ERR_PARAMETER;
    }
    if (key_uses_option(key, true) && g_g3_option == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "994603==>%d", G3API_ERR_STATE);
        return G3API_ERR_STATE;
    }
    int result = G3API_OK;
    if (const OptionKey* k = option_key(key)) {
        g_g3_option->*(k->field) = value;
    } else if (key == kKeyMaxEnroll) {
        if (value > G3API_MAX_ENROLL_LIMIT) {
            result = G3API_ERR_PARAMETER;
        } else {
            g_init_max_enroll = value;
        }
    } else if (key == kKeyThreshold) {
        set_thresholds(static_cast<uint16_t>(value));
    } else {
        result = set_security_level(static_cast<uint16_t>(value));
    }
    G3API_LOG(G3_LOG_TRACE, "9946FF==>%d", result);
    return result;
}

int g3api_get_algo_config(int key, int* out) {
    G3API_LOG(G3_LOG_TRACE, "994701==>%d", key);
    if (out == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (!known_key(key)) {
        G3API_LOG(G3_LOG_ERROR, "994702==>%d", key);
        return G3API_ERR_PARAMETER;
    }
    if (key_uses_option(key, false) && g_g3_option == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "994703==>%d", G3API_ERR_STATE);
        return G3API_ERR_STATE;
    }
    if (const OptionKey* k = option_key(key)) {
        *out = g_g3_option->*(k->field);
    } else if (key == kKeyMaxEnroll) {
        *out = g_init_max_enroll;
    } else if (key == kKeyThreshold) {
        *out = g_learning_policy[0];
    } else {
        *out = static_cast<int16_t>(g_learning_policy[1]);
    }
    G3API_LOG(G3_LOG_TRACE, "9947FF==>%d", *out);
    return G3API_OK;
}
