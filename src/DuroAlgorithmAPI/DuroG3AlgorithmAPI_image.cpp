// Auxiliary image operations outside the enrolment and verification flow:
// wet-finger and coverage measures and matching two images directly.
//
// Not yet part of this build: each entry answers G3API_NOT_READY.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

int g3api_algo_wet_finger_detector(const uint8_t* image, int width, int height,
                                   unsigned long parameter) {
    (void)image;
    (void)width;
    (void)height;
    (void)parameter;
    return g3api_not_ready(__func__);
}

int g3api_algo_count_percentage_bsd(const uint8_t* image, int width, int height, int* percentage) {
    (void)image;
    (void)width;
    (void)height;
    (void)percentage;
    return g3api_not_ready(__func__);
}

int g3api_algo_check_vdm_coverage(const uint8_t* image, int width, int height, uint8_t* map,
                                  unsigned method) {
    (void)image;
    (void)width;
    (void)height;
    (void)map;
    (void)method;
    return g3api_not_ready(__func__);
}

int g3api_algo_match_two_image(const uint8_t* image1, int width1, int height1,
                               const uint8_t* image2, int width2, int height2, int* score, int* dx,
                               int* dy, int* rotation) {
    (void)image1;
    (void)width1;
    (void)height1;
    (void)image2;
    (void)width2;
    (void)height2;
    (void)score;
    (void)dx;
    (void)dy;
    (void)rotation;
    return g3api_not_ready(__func__);
}
