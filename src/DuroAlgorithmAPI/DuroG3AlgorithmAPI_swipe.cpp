// Extended enrolment: touch modes hand over to the touch step; swipe and
// painting modes track frames with the quick matcher.
//
// The swipe and painting modes are not yet part of this build: they answer
// G3API_NOT_READY after the entry checks.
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
    return g3api_not_ready(__func__);
}
