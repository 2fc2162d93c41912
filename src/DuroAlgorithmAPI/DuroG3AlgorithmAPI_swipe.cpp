// Extended enrolment: touch modes hand over to the touch step; swipe and
// painting modes track frames with the quick matcher.
//
// The swipe and painting modes are not part of this build: after the entry
// checks they answer G3API_ENROLL_NOT_SERVED (-3), the result by which the
// extended enrolment refuses a call it cannot serve, and change nothing.
#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

namespace {

constexpr int32_t kModeTouch = 0;
constexpr int32_t kModeTouchPainted = 2;

}  // namespace

int g3api_enroll_ex(const uint8_t* image, int width, int height, g3_enroll_context* context,
                    int* progress, int paintWidth, int paintHeight, int* dx, int* dy,
                    int* qualityScore, int* swipeDirection, int* addResult) {
    (void)paintWidth;
    (void)paintHeight;
    (void)dx;
    (void)dy;
    (void)qualityScore;
    (void)swipeDirection;
    if (const int result =
            g3api_check_enroll_entry(progress != nullptr, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    if (context->mode == kModeTouch || context->mode == kModeTouchPainted) {
        return g3api_enroll(image, width, height, context, progress, addResult);
    }
    G3API_LOG(G3_LOG_ERROR, "9938FE==>mode %d not served", static_cast<int>(context->mode));
    *progress = g_last_percentage;
    return G3API_ENROLL_NOT_SERVED;
}
