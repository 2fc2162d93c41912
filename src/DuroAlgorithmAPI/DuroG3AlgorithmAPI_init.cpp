// Opening and closing of the algorithm, the decision data that carries the
// learned policy and match order between openings, and the switch operation.
#include <cstring>

#include "AES.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "g3_constants.h"
#include "g3_dl_interface.h"
#include "g3_sensor_config.h"

int32_t g_g3_algo_api_state = G3API_STATE_CLOSED;
g3_option* g_g3_option = nullptr;
uint32_t g_g3_sensor_type = 0;
// Lives across openings: closing enciphers it into the caller's record, and the next opening
// replaces it from that record or through install_default_policy. Entries 0 and 4 serve as the
// match threshold and the learning floor, which g3_decrypt_decision_data raises to the option's
// values.
uint16_t g_learning_policy[G3API_POLICY_ENTRIES] = {};
// Starts as the identity order. A stored order replaces it only when it holds the same values, as
// check_match_idx_array decides.
int32_t g_match_index_array[G3API_MAX_TEMPLATES] = {0, 1, 2, 3, 4};
uint8_t g_fix_pattern_flag = 0;
// Set by operation kOperationVerifyQueue and read only when the algorithm opens, so it must be set
// before opening to take effect.
uint8_t g_verify_queue_alloc = 0;
// Never cleared, so closing and reopening does not look for the tables again.
bool g_g3_weight_tables_loaded = false;

namespace {

constexpr int kRecordBytes = G3API_DECISION_DATA_BYTES;
// g3_encrypt_decision_data accepts only lengths that are whole multiples of this block size.
constexpr int kCipherBlock = 16;
constexpr int kPolicyOffset = 2;
// Record layout: bytes 0 and 1 hold the magic, the policy follows as little-endian 16-bit entries
// from byte 2, and the match order follows as little-endian 32-bit entries from here.
constexpr int kOrderOffset = kPolicyOffset + 2 * G3API_POLICY_ENTRIES;  // 16
constexpr uint8_t kMagic0 = 'A';
constexpr uint8_t kMagic1 = 'E';
constexpr uint16_t kDefaultSecurityLevel = 2;

constexpr int kOperationVersion = 901;
constexpr int kOperationFixPattern = 902;
constexpr int kOperationVerifyQueue = 903;
// Each of the three version strings gets a field of this many bytes, NUL included, so the report
// fills 90 bytes of out.
constexpr size_t kVersionField = 30;
constexpr const char* kVersionPieces[] = {"_", "1.7.21", "_R", "15.2"};
constexpr const char* kMatcherVersion = "1.6.2.29";
constexpr const char* kInterfaceVersion = "1.0.2.31";

const char* sensor_name(uint32_t type) {
    // A type past the name table falls back to entry 0 instead of indexing beyond it.
    return SENSOR_NAME[type < G3_SENSOR_NAME_COUNT ? type : 0];
}

// Keeps only the low 16 bits: 70000 becomes 4464, so an option value above 65535 wraps around.
uint16_t low16(int32_t value) { return static_cast<uint16_t>(value); }

int decipher(uint8_t* record, int length) {
    // ECB mode takes no IV: each 16-byte block is deciphered on its own with the decision key from
    // the settings.
    return AESDecryptChecked(record, g3_setting_value(g3_setting::decision_key), length,
                             static_cast<unsigned>(g3_setting_size(g3_setting::decision_key)),
                             nullptr, AES_MODE_ECB);
}

int encipher(uint8_t* record, int length) {
    return AESEncryptChecked(record, g3_setting_value(g3_setting::decision_key), length,
                             static_cast<unsigned>(g3_setting_size(g3_setting::decision_key)),
                             nullptr, AES_MODE_ECB);
}

// The policy of unusable decision data; the match order is left as it is.
void install_default_policy() {
    // Entries 0 and 4 take the option's match threshold and learning score. These are the same
    // values g3_decrypt_decision_data raises good data to when it holds less.
    g_learning_policy[0] = low16(g_g3_option->match_threshold);
    g_learning_policy[1] = kDefaultSecurityLevel;
    g_learning_policy[2] = 0;
    g_learning_policy[3] = 0;
    g_learning_policy[4] = low16(g_g3_option->learning_score);
    g_learning_policy[5] = low16(g_g3_option->current_match_threshold);
    g_learning_policy[6] = 0;
}

// Policy entries 3, 2, 4, 0, 5 and 1, the order of the opening and closing lines.
#define G3API_POLICY_TRACE_ARGS                                                             \
    g_learning_policy[3], g_learning_policy[2], g_learning_policy[4], g_learning_policy[0], \
        g_learning_policy[5], g_learning_policy[1]

// The sensor types whose name the version report carries.
bool version_names_type(uint32_t type) {
    // Any other type, including 0 and types 10 to 13, reports the name of entry 0 instead.
    return (type >= 1 && type <= 9) || type == 14 || (type >= 16 && type <= 30) || type == 33 ||
           type == 34;
}

// Appends a piece only while it fits with its NUL in the field.
void append_piece(char* field, const char* piece) {
    const size_t used = std::strlen(field);
    const size_t length = std::strlen(piece);
    // The test is strict so the copied NUL fits. With 25 bytes used, a 5-byte piece would reach 30
    // and is skipped, while a later, shorter piece can still be appended.
    if (used + length < kVersionField) {
        std::memcpy(field + used, piece, length + 1);
    }
}

void write_version_report(uint8_t* out) {
    // Zeroing all three fields first gives append_piece an empty string to measure in each, and
    // leaves every field NUL-terminated.
    std::memset(out, 0, 3 * kVersionField);
    char* name = reinterpret_cast<char*>(out);
    // The first field becomes the sensor name followed by "_1.7.21_R15.2"; the matcher and
    // interface versions then fill the second and third fields.
    append_piece(name, version_names_type(g_g3_sensor_type) ? SENSOR_NAME[g_g3_sensor_type]
                                                            : SENSOR_NAME[0]);
    for (const char* piece : kVersionPieces) {
        append_piece(name, piece);
    }
    append_piece(reinterpret_cast<char*>(out + kVersionField), kMatcherVersion);
    append_piece(reinterpret_cast<char*>(out + 2 * kVersionField), kInterfaceVersion);
}

}  // namespace

void g3api_wipe(void* data, size_t length) {
    // Writing through volatile keeps the compiler from dropping stores to a buffer that is about
    // to go out of scope.
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
}

int g3api_not_ready(const char* function) {
    G3API_LOG(G3_LOG_ERROR, "%s: not part of this build of the algorithm (%d)", function,
              G3API_NOT_READY);
    return G3API_NOT_READY;
}

int g3_algoAPI_set_sensor_type(int sensorType) {
    G3API_LOG(G3_LOG_TRACE, "990601==>");
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    // The type is stored before the option is set, so it stays recorded even when the template
    // size check below fails.
    g_g3_sensor_type = static_cast<uint32_t>(sensorType);
    // An unknown type runs on the base values.
    (void)g3api_set_opt(g_g3_sensor_type, g_g3_option);
    // The option for this type may not allow templates larger than G3API_MAX_TEMPLATE_BYTES. The
    // option is left in place here, and the opener frees it on this result.
    if (g_g3_option->max_template_size > G3API_MAX_TEMPLATE_BYTES) {
        G3API_LOG(G3_LOG_ERROR, "990602==>");
        return G3API_ERR_TEMPLATE_SIZE;
    }
    G3API_LOG(G3_LOG_TRACE, "9906FF==>");
    return G3API_OK;
}

int g3api_algorithm_initialization_by_sensor(const uint8_t* decisionData, unsigned long length,
                                             unsigned int sensorType, unsigned int reserved) {
    (void)reserved;
    G3API_LOG(G3_LOG_INFO, "990701==>%s non-neon", sensor_name(sensorType));
    if (decisionData == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // The null check on the blob comes first, so a null blob returns G3API_ERR_NULL_ARGUMENT
    // whatever the state.
    if (g_g3_algo_api_state != G3API_STATE_CLOSED) {
        return G3API_ERR_STATE;
    }
    if (g_g3_option == nullptr) {
        g_g3_option = g3_alloc_option();
        if (g_g3_option == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "990704==>Fail");
            return G3API_ERR_NO_MEMORY;
        }
    }
    // Only the size failure undoes the opening. set_sensor_type cannot return G3API_ERR_STATE
    // here, because the option was ensured just above.
    if (g3_algoAPI_set_sensor_type(static_cast<int>(sensorType)) == G3API_ERR_TEMPLATE_SIZE) {
        G3API_LOG(G3_LOG_ERROR, "990702==>");
        g3_free_option(g_g3_option);
        g_g3_option = nullptr;
        return G3API_ERR_TEMPLATE_SIZE;
    }
    // The queue list is built only when operation kOperationVerifyQueue set the flag before this
    // opening, and only while no list exists; closing frees it.
    if (g_verify_queue_alloc != 0 && g_verify_queues == nullptr) {
        G3API_LOG(G3_LOG_TRACE, "990702==>");
        g_verify_queues = alloc_queue_list();
    }
    // The state turns open before the decision data is read, so a bad or short blob still leaves
    // the algorithm open with the default policy.
    g_g3_algo_api_state = G3API_STATE_OPEN;
    // Trained weight tables are looked for once per process; the loader's
    // trace names every table that stays neutral.
    if (!g_g3_weight_tables_loaded) {
        g_g3_weight_tables_loaded = true;
        g3_dl_init_weight_tables(nullptr);
    }
    // A blob shorter than the record is not read: it cannot be ours.
    if (length < static_cast<unsigned long>(kRecordBytes)) {
        G3API_LOG(G3_LOG_ERROR, "990705==>%lu", length);
    }
    (void)g3_decrypt_decision_data(
        decisionData, length < static_cast<unsigned long>(kRecordBytes) ? 0 : kRecordBytes);
    // The decipher result is dropped, so an opening with unusable data still returns G3API_OK.
    // This trace is where the installed policy shows.
    G3API_LOG(G3_LOG_INFO, "9907FF==>%d %d %d %d %d %d", G3API_POLICY_TRACE_ARGS);
    return G3API_OK;
}

void g3api_algorithm_uninitialization(uint8_t* out, int length) {
    G3API_LOG(G3_LOG_TRACE, "990801==>");
    // The option is freed first; the record written below is built only from the policy and order
    // globals, not from the option.
    g3_free_option(g_g3_option);
    g_g3_option = nullptr;
    if (g_verify_queues != nullptr) {
        G3API_LOG(G3_LOG_TRACE, "990802==>");
        free_queue_list(g_verify_queues);
        g_verify_queues = nullptr;
    }
    // Nothing of this opening's enrolment, templates or capture reaches the
    // next one: a context the caller kept is retired, the built template,
    // the loaded templates and the stacked capture are released.
    g3api_retire_enroll_context();
    g3_release_enroll_template();
    g3api_clear_enroll_db();
    g_g3_enroll_db.count = 0;
    clear_stack_img_info();
    // The state closes before the record is written, so a failed encipher still leaves the
    // algorithm closed and only out unwritten.
    g_g3_algo_api_state = G3API_STATE_CLOSED;
    // out receives this opening's policy and match order, for the caller to hand back at the next
    // opening.
    const int result = g3_encrypt_decision_data(out, length);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "9908FE==>%d %d", result, length);
    }
    G3API_LOG(G3_LOG_INFO, "9908FF==>%d %d %d %d %d %d", G3API_POLICY_TRACE_ARGS);
}

int g3_push_decision_data(uint8_t* record) {
    if (record == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // Zeroing fills every byte past the match order, so the record carries no leftover stack data.
    std::memset(record, 0, kRecordBytes);
    record[0] = kMagic0;
    record[1] = kMagic1;
    for (int i = 0; i < G3API_POLICY_ENTRIES; ++i) {
        // Example: a policy entry of 0x1234 lands as 0x34 at byte 2 and 0x12 at byte 3.
        record[kPolicyOffset + 2 * i] = static_cast<uint8_t>(g_learning_policy[i]);
        record[kPolicyOffset + 2 * i + 1] = static_cast<uint8_t>(g_learning_policy[i] >> 8);
    }
    for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) {
        // The value is converted to unsigned so the shifts are well defined for negative values;
        // -1 is written as four 0xFF bytes.
        const auto v = static_cast<uint32_t>(g_match_index_array[i]);
        for (int b = 0; b < 4; ++b) {
            record[kOrderOffset + 4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
    return G3API_OK;
}

int g3_pop_decision_data(const uint8_t* bytes, g3_decision_data* record) {
    // Returns -1 rather than a G3API code; the caller only compares the result with 0.
    if (bytes == nullptr || record == nullptr || bytes[0] != kMagic0 || bytes[1] != kMagic1) {
        return -1;
    }
    for (int i = 0; i < G3API_POLICY_ENTRIES; ++i) {
        record->policy[i] = static_cast<uint16_t>(bytes[kPolicyOffset + 2 * i] |
                                                  bytes[kPolicyOffset + 2 * i + 1] << 8);
    }
    for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) {
            // Each value is reassembled least significant byte first, mirroring
            // g3_push_decision_data.
            v |= static_cast<uint32_t>(bytes[kOrderOffset + 4 * i + b]) << (8 * b);
        }
        record->order[i] = static_cast<int32_t>(v);
    }
    return 0;
}

// Returns 1 only when stored holds the same values as current, repeats counted, in any order.
// Example: {4,3,2,1,0} against {0,1,2,3,4} gives 1, while {0,0,1,2,3} gives 0 because the second 0
// finds its only match already used. A null argument gives 0.
int check_match_idx_array(const int32_t* stored, const int32_t* current) {
    if (stored == nullptr || current == nullptr) {
        return 0;
    }
    bool used[G3API_MAX_TEMPLATES] = {};
    for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) {
        bool found = false;
        for (int j = 0; j < G3API_MAX_TEMPLATES && !found; ++j) {
            if (!used[j] && current[j] == stored[i]) {
                used[j] = true;
                found = true;
            }
        }
        if (!found) {
            return 0;
        }
    }
    return 1;
}

void g3_set_decision_data(const g3_decision_data* record) {
    if (record == nullptr) {
        return;
    }
    // The policy is taken without checks; entries 0 and 4 are raised afterwards in
    // g3_decrypt_decision_data.
    std::memcpy(g_learning_policy, record->policy, sizeof(g_learning_policy));
    // A stored order that is not a rearrangement of the current one is ignored, so the index array
    // only ever holds values it already had.
    if (check_match_idx_array(record->order, g_match_index_array) == 1) {
        std::memcpy(g_match_index_array, record->order, sizeof(g_match_index_array));
    }
}

int g3_encrypt_decision_data(uint8_t* out, int length) {
    G3API_LOG(G3_LOG_TRACE, "990101==>");
    if (out == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // Only whole blocks are enciphered: any other length would hand part of
    // the record out in the clear.
    if (length < kCipherBlock || length > kRecordBytes || length % kCipherBlock != 0) {
        return G3API_ERR_LENGTH;
    }
    uint8_t record[kRecordBytes];
    g3_push_decision_data(record);
    const int result = encipher(record, length);
    if (result == G3API_OK) {
        // out is written only on success, so a failed encipher leaves the caller's buffer as it
        // was.
        std::memcpy(out, record, static_cast<size_t>(length));
    }
    g3api_wipe(record, sizeof(record));
    if (result != G3API_OK) {
        return result;
    }
    G3API_LOG(G3_LOG_TRACE, "9901FF==>");
    return G3API_OK;
}

int g3_decrypt_decision_data(const uint8_t* in, int length) {
    G3API_LOG(G3_LOG_TRACE, "990201==>");
    if (in == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // The fallback policy and the floors below read the option, so the decipher is refused before
    // an option exists.
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    // Zero-filled so a short input leaves the unread tail at zero; the whole buffer is wiped
    // afterwards whatever the outcome.
    uint8_t bytes[kRecordBytes] = {};
    g3_decision_data record{};
    bool usable = false;
    if (length > 0) {
        // Input longer than the record is cut to kRecordBytes.
        const int n = length < kRecordBytes ? length : kRecordBytes;
        std::memcpy(bytes, in, static_cast<size_t>(n));
        usable = decipher(bytes, n) == G3API_OK && g3_pop_decision_data(bytes, &record) == 0;
    }
    g3api_wipe(bytes, sizeof(bytes));
    if (!usable) {
        // Also a first start without stored data: zeros decipher to noise.
        install_default_policy();
        return G3API_ERR_BAD_DATA;
    }
    g3_set_decision_data(&record);
    G3API_LOG(G3_LOG_TRACE, "990202==>good");
    // Raised to the option's floor: a stored learning score of 30 with an option value of 50
    // becomes 50, while a stored 70 stays.
    if (g_learning_policy[4] < g_g3_option->learning_score) {
        g_learning_policy[4] = low16(g_g3_option->learning_score);
    }
    if (g_learning_policy[0] < g_g3_option->match_threshold) {
        g_learning_policy[0] = low16(g_g3_option->match_threshold);
    }
    G3API_LOG(G3_LOG_TRACE, "9902FF==>");
    return G3API_OK;
}

int g3api_algorithm_do_other(int operation, const uint8_t* in, uint8_t* out) {
    G3API_LOG(G3_LOG_TRACE, "992501==>");
    // Any other operation falls to the default and returns G3API_OK with no effect.
    switch (operation) {
        case kOperationVersion:
            if (out == nullptr) {
                return G3API_ERR_NULL_ARGUMENT;
            }
            write_version_report(out);
            break;
        case kOperationFixPattern:
            if (in == nullptr) {
                return G3API_ERR_NULL_ARGUMENT;
            }
            // Only the first input byte is read, here and for the queue flag.
            g_fix_pattern_flag = in[0];
            break;
        case kOperationVerifyQueue:
            if (in == nullptr) {
                return G3API_ERR_NULL_ARGUMENT;
            }
            g_verify_queue_alloc = in[0];
            break;
        default:
            break;
    }
    return G3API_OK;
}

int g3api_set_accuracy_level() {
    // Does nothing beyond the trace and always reports success.
    G3API_LOG(G3_LOG_TRACE, "992401==>");
    return G3API_OK;
}
