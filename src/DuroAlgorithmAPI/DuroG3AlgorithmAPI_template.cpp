// Templates and envelopes: enveloping and opening data, building the
// enrolment template, comparing and validating templates.
//
// Not yet part of this build: each entry checks its arguments, then answers
// G3API_NOT_READY (null for the template of an enrolment).
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

uint8_t* g_enroll_template = nullptr;
int32_t g_enroll_template_length = 0;

int g3api_encrypt_feature(uint8_t* buffer, int* length, int keySelector) {
    (void)keySelector;
    G3API_LOG(G3_LOG_TRACE, "990301==>");
    if (buffer == nullptr || length == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (*length < 1) {
        return G3API_ERR_LENGTH;
    }
    return g3api_not_ready(__func__);
}

int g3api_decrypt_feature(uint8_t* buffer, int* length, int keySelector) {
    (void)keySelector;
    G3API_LOG(G3_LOG_TRACE, "990401==>");
    if (buffer == nullptr || length == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (*length < 1 || *length > G3API_MAX_TEMPLATE_BYTES + G3API_ENVELOPE_BYTES) {
        return G3API_ERR_LENGTH;
    }
    return g3api_not_ready(__func__);
}

uint8_t* g3api_get_enroll_template(g3_enroll_context* context, int* length) {
    G3API_LOG(G3_LOG_TRACE, "992201==>");
    if (context == nullptr || length == nullptr || g_g3_algo_api_state != G3API_STATE_ENROLLED ||
        !g3api_context_valid(context)) {
        return nullptr;
    }
    g3api_not_ready(__func__);
    return nullptr;
}

int g3api_algo_enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB,
                                      int lengthA, int lengthB, int* threshold) {
    (void)threshold;
    G3API_LOG(G3_LOG_TRACE, "991401==>");
    if (templateA == nullptr || templateB == nullptr || lengthA > G3API_MAX_TEMPLATE_BYTES ||
        lengthB > G3API_MAX_TEMPLATE_BYTES) {
        G3API_LOG(G3_LOG_ERROR, "991402==>%d,%d", lengthA, lengthB);
        return G3API_ERR_NULL_ARGUMENT;
    }
    return g3api_not_ready(__func__);
}

int g3api_algo_check_enroll_template(const uint8_t* templateData, unsigned length) {
    G3API_LOG(G3_LOG_TRACE, "993001==>");
    if (templateData == nullptr || length > static_cast<unsigned>(G3API_MAX_TEMPLATE_BYTES)) {
        G3API_LOG(G3_LOG_ERROR, "993002==>%u", length);
        return G3API_ERR_LENGTH;
    }
    return g3api_not_ready(__func__);
}
