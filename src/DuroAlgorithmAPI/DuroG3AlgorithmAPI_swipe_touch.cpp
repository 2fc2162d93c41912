// Swipe-touch enrolment: the frames of each swipe become one more piece of
// the enrol feature at finger off.
//
// Not yet part of this build: the entry checks its context and the state,
// then answers G3API_NOT_READY.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

int g3api_swipe_touch_enroll(const uint8_t* image, int width, int height,
                             g3_enroll_context* context) {
    (void)image;
    (void)width;
    (void)height;
    if (context == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != G3API_STATE_ENROLLING) {
        return G3API_ERR_STATE;
    }
    if (!g3api_context_valid(context)) {
        return G3API_ERR_BAD_DATA;
    }
    return g3api_not_ready(__func__);
}
