// Enrolment: the context and its parameters, the touch steps, the practice
// step, the template database hook of the duplicate check and the release.
//
// Not yet part of this build: each entry checks its arguments, the state and
// the context magic, then answers G3API_NOT_READY.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

int32_t g_last_percentage = 0;
uint8_t g_easy_mode_counter = 0;

g3_enroll_context* g3api_enroll_init() {
    G3API_LOG(G3_LOG_TRACE, "990901==>");
    if (g_g3_algo_api_state != G3API_STATE_OPEN) {
        return nullptr;
    }
    g3api_not_ready(__func__);
    return nullptr;
}

int g3api_set_enroll_context(g3_enroll_context* context, unsigned long id, unsigned long value) {
    G3API_LOG(G3_LOG_TRACE, "991001==>%d %d", static_cast<int>(id), static_cast<int>(value));
    if (const int result = g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    return g3api_not_ready(__func__);
}

int g3api_get_enroll_context(g3_enroll_context* context, unsigned long id, int* out) {
    G3API_LOG(G3_LOG_TRACE, "991101==>%d", static_cast<int>(id));
    if (context == nullptr || out == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (!g3api_context_valid(context)) {
        return G3API_ERR_BAD_DATA;
    }
    return g3api_not_ready(__func__);
}

int g3api_enroll(const uint8_t* image, long width, long height, g3_enroll_context* context,
                 int* progress, int* matched) {
    (void)width;
    (void)height;
    G3API_LOG(G3_LOG_TRACE, "991201==>");
    if (const int result =
            g3api_check_enroll_entry(image != nullptr && progress != nullptr && matched != nullptr,
                                     context, G3API_STATE_ENROLLING)) {
        return result;
    }
    return g3api_not_ready(__func__);
}

int g3api_enroll_practice(const uint8_t* image, int width, int height, g3_enroll_context* context,
                          int ignored, int* matched) {
    (void)width;
    (void)height;
    (void)ignored;
    G3API_LOG(G3_LOG_TRACE, "991301==>");
    if (const int result = g3api_check_enroll_entry(matched != nullptr && image != nullptr, context,
                                                    G3API_STATE_ENROLLED)) {
        return result;
    }
    return g3api_not_ready(__func__);
}

int g3api_algo_enroll_setDB(g3_enroll_context* context, _verify_init_* templates) {
    G3API_LOG(G3_LOG_TRACE, "992801==>");
    if (const int result =
            g3api_check_enroll_entry(templates != nullptr, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    return g3api_not_ready(__func__);
}

int g3api_enroll_uninit(g3_enroll_context* context) {
    G3API_LOG(G3_LOG_TRACE, "991701==>");
    if (const int result =
            g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING, G3API_STATE_ENROLLED)) {
        return result;
    }
    return g3api_not_ready(__func__);
}
