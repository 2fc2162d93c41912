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
    if (const int result = g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    return g3api_not_ready(__func__);
}
