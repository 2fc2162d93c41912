#pragma once
// Secret values of the algorithm's persisted data: the starting value of the
// template check hash and the keys of the decision data, the templates and
// the probes. They are settings with built-in defaults, held in one place so
// that an integrator can replace them; files written under other values no
// longer open. They are never logged.
#include <cstddef>
#include <cstdint>

enum class g3_setting : int {
    duro_hash_start,  // 16 bytes: starting value of duro_hash
    decision_key,     // 24 bytes: AES-192 key of the decision data
    template_key,     // 32 bytes: AES-256 key of enrolment templates (key selector 1)
    probe_key,        // 32 bytes: AES-256 key of probes and fixed-pattern references (selector 0)
};

// Size in bytes of a setting; 0 for a value outside the enumeration.
size_t g3_setting_size(g3_setting which);
// The current bytes of a setting (g3_setting_size of them); null for a value
// outside the enumeration.
const uint8_t* g3_setting_value(g3_setting which);
// Replaces a setting. 0; -1007 for null bytes; -1008 when length is not the
// setting's size (a key of another length is never taken); -1002 for a value
// outside the enumeration. On failure the setting is unchanged.
int g3_setting_set(g3_setting which, const uint8_t* bytes, size_t length);
// Puts every setting back to its built-in default.
void g3_settings_reset();

// Initialisation vector of LTTAESCipher / LTTAESDeCipher (AES-CBC).
extern const uint8_t G3_LTT_AES_IV[16];
