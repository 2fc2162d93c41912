// Probe extraction: one captured image to an enveloped probe, optionally
// stacking captures, and the finger-on flag.
//
// Extraction is not yet part of this build: it checks its arguments, then
// answers G3API_NOT_READY.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

uint8_t g_finger_on_state = 0;
uint8_t* g_max_img = nullptr;
g3_features* g_max_img_feat = nullptr;

int g3api_extract_feature(_extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "992301==>");
    if (info == nullptr || info->image == nullptr || info->feature == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    return g3api_not_ready(__func__);
}

void g3api_set_finger_on(unsigned int on) {
    G3API_LOG(G3_LOG_TRACE, "993701==>%d", static_cast<int>(on));
    g_finger_on_state = static_cast<uint8_t>(on);
}
