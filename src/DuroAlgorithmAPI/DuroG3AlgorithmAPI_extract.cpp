// Probe extraction: one captured image to an enveloped probe, optionally
// stacking captures (the pixel-wise maximum of the captures of one touch)
// and enveloping the stacked image's feature for verification's second
// round; and the finger-on flag.
#include <cstring>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"

uint8_t g_finger_on_state = 0;
uint8_t* g_max_img = nullptr;
g3_features* g_max_img_feat = nullptr;

namespace {

// Size of the stacked image; every capture of a stack has it.
int32_t g_max_img_width = 0;
int32_t g_max_img_height = 0;

constexpr int kStackMode = 1;
// Sensor type whose super-resolution setting needs its own frame size.
constexpr uint32_t kSuperResolutionType = 23;
constexpr int32_t kSuperResolutionScale = 1330;
constexpr int kSuperResolutionWidth = 151;
constexpr int kSuperResolutionHeight = 38;


// Extracts a flat width x height image (left unchanged) into *out: 0;
// -1000 when memory is short; -1019 when extraction fails.
int extract_flat(const uint8_t* image, int width, int height, g3_features** out) {
    const int result = g3_extract_flat(image, width, height, out, g_g3_option);
    if (result == G3_OK) {
        return G3API_OK;
    }
    return result == G3_ERR_NO_MEMORY ? G3API_ERR_NO_MEMORY : G3API_ERR_EXTRACTION;
}

// Trace codes of one enveloping: compression, sizes, capacity, range, envelope.
struct envelope_traces {
    const char* compress;
    const char* sizes;  // null: not traced
    const char* capacity;
    const char* range;
    const char* seal;
};

// Compresses a feature set and envelopes it under the probe key into dest
// (capacity bytes). -1010, -1028, -1008 or -1009 by the failing step.
int envelope_probe(const g3_features* set, int capacity, uint8_t* dest, int32_t* length,
                   const envelope_traces& traces) {
    uint8_t* buffer = nullptr;
    uint32_t compressed = 0;
    if (g3_compress_feature(set, &buffer, &compressed, g_g3_option) != G3_OK) {
        G3API_LOG(G3_LOG_ERROR, "%s", traces.compress);
        KSFree(buffer);
        *length = 0;
        return G3API_ERR_BAD_DATA;
    }
    if (traces.sizes != nullptr) {
        G3API_LOG(G3_LOG_TRACE, "%s%u %d", traces.sizes, compressed, capacity);
    }
    int result = G3API_OK;
    int sealed = static_cast<int>(compressed);
    if (static_cast<int64_t>(compressed) + G3API_ENVELOPE_BYTES > capacity) {
        G3API_LOG(G3_LOG_ERROR, "%s", traces.capacity);
        result = G3API_ERR_INTERNAL;
    } else if (compressed < 1 || compressed > static_cast<uint32_t>(G3API_MAX_PROBE_BYTES)) {
        G3API_LOG(G3_LOG_TRACE, "%s", traces.range);
        result = G3API_ERR_LENGTH;
    } else if (g3api_encrypt_feature(buffer, &sealed, G3API_KEY_PROBE) != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "%s", traces.seal);
        result = G3API_ERR_WORK_COPY;
    } else {
        std::memcpy(dest, buffer, static_cast<size_t>(sealed));
        *length = sealed;
    }
    if (result != G3API_OK) {
        *length = 0;
    }
    KSFree(buffer);
    return result;
}

constexpr envelope_traces kProbeTraces = {"992304==>Fail", "992305==>", "992306=>Fail!",
                                          "992307==>Fail", "992308==>Fail"};
constexpr envelope_traces kStackTraces = {"992310==>Fail", nullptr, "992311=>Fail!",
                                          "992312==>Fail", "992313==>Fail"};

// Stacking of one capture (stack mode 1).
int stack_capture(_extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "9923A01==>%d", info->stack_index);
    const size_t pixels = static_cast<size_t>(info->width) * info->height;
    if (info->stack_index == 0) {
        clear_stack_img_info();
        g_max_img = static_cast<uint8_t*>(KSAlloc(pixels));
        if (g_max_img == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "992309==>Fail");
            return G3API_ERR_EXTRACTION;
        }
        std::memcpy(g_max_img, info->image, pixels);
        g_max_img_width = info->width;
        g_max_img_height = info->height;
    } else if (g_max_img != nullptr && g_max_img_width == info->width &&
               g_max_img_height == info->height) {
        for (size_t i = 0; i < pixels; ++i) {
            if (info->image[i] > g_max_img[i]) {
                g_max_img[i] = info->image[i];
            }
        }
        g3_free_features(g_max_img_feat);
        g_max_img_feat = nullptr;
        g3_features* stacked = nullptr;
        if (extract_flat(g_max_img, info->width, info->height, &stacked) != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "992309==>Fail");
            return G3API_ERR_EXTRACTION;
        }
        g_max_img_feat = stacked;
        G3API_LOG(G3_LOG_TRACE, "9923A02==>%d %d", stacked->count, stacked->finger_value);
    } else {
        // No stack to add to (or a capture of another size): nothing is
        // stacked until the next first capture.
        clear_stack_img_info();
    }
    if (g_max_img != nullptr && info->stacked_image != nullptr) {
        std::memcpy(info->stacked_image, g_max_img, pixels);
    }
    if (info->want_stacked_feature != 0 && g_max_img_feat != nullptr &&
        info->stacked_feature != nullptr) {
        return envelope_probe(g_max_img_feat, info->capacity, info->stacked_feature,
                              &info->stacked_feature_length, kStackTraces);
    }
    return G3API_OK;
}

}  // namespace

void clear_stack_img_info() {
    G3API_LOG(G3_LOG_TRACE, "995801==>");
    KSFree(g_max_img);
    g_max_img = nullptr;
    g3_free_features(g_max_img_feat);
    g_max_img_feat = nullptr;
    g_max_img_width = 0;
    g_max_img_height = 0;
    G3API_LOG(G3_LOG_TRACE, "9958FF==>");
}

int g3api_extract_feature(_extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "992301==>");
    if (info == nullptr || info->image == nullptr || info->feature == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // Extraction needs the opened sensor's option record.
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    info->length = 0;
    const g3_option* option = g_g3_option;
    G3API_LOG(G3_LOG_TRACE, "992301s1==>%d %d %d %d", info->width, info->height,
              option->resample_scale, option->boundary_extension);
    if (info->width < 1 || info->height < 1) {
        G3API_LOG(G3_LOG_ERROR, "992302==>Fail");
        return G3API_ERR_EXTRACTION;
    }
    g3_features* features = nullptr;
    const int extracted = extract_flat(info->image, info->width, info->height, &features);
    if (extracted == G3API_ERR_NO_MEMORY) {
        return extracted;
    }
    if (g_g3_sensor_type == kSuperResolutionType && option->resample_scale == kSuperResolutionScale &&
        option->boundary_extension == 0 &&
        (info->width != kSuperResolutionWidth || info->height != kSuperResolutionHeight)) {
        G3API_LOG(G3_LOG_ERROR, "992301s2==>SRZ para setting error");
        g3_free_features(features);
        return G3API_ERR_INTERNAL;
    }
    if (extracted != G3_OK || features == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "992302==>Fail");
        g3_free_features(features);
        return G3API_ERR_EXTRACTION;
    }
    G3API_LOG(G3_LOG_TRACE, "992303==>%d %d", features->count, features->finger_value);
    int result = envelope_probe(features, info->capacity, info->feature, &info->length,
                                kProbeTraces);
    g3_free_features(features);
    if (result == G3API_OK && info->stack_mode == kStackMode) {
        result = stack_capture(info);
    }
    if (result == G3API_OK) {
        G3API_LOG(G3_LOG_TRACE, "9923FF==>");
    }
    return result;
}

void g3api_set_finger_on(unsigned int on) {
    G3API_LOG(G3_LOG_TRACE, "993701==>%d", static_cast<int>(on));
    g_finger_on_state = static_cast<uint8_t>(on);
}
