// The learned image generators on a frame: wet-to-normal, heavy-to-light and
// super-resolution, with the settings the super-resolution frames need while
// they are in force.
#include <memory>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_owners.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "g3_dl_interface.h"
#include "g3_enroll.h"
#include "g3_extract.h"
#include "img_util.h"
#include "ml_detect_front.h"

namespace {

using g3api_owners::ImagePtr;

// Sensor type codes compared with g_g3_sensor_type; 23 is also the type whose 151 x 38, 1330, 0
// setting g3api_extract_feature enforces.
constexpr uint32_t kTypeRU528 = 29;
constexpr uint32_t kTypeDU616 = 23;
constexpr uint32_t kTypeVU617 = 35;

// Super-resolution frames: 151 x 38 at a resample factor of 1330/1024 and no
// learned border.
constexpr int32_t kSrWidth = 151;
constexpr int32_t kSrHeight = 38;
// While g3api_super_resolution_init has set this scale and a border of 0 on a kTypeDU616 sensor,
// g3api_extract_feature refuses any probe that is not 151 x 38 with G3API_ERR_INTERNAL, so every
// frame extracted meanwhile must come from g3api_super_resolution.
constexpr int32_t kSrResampleScale = 1330;
constexpr int32_t kSrBoundaryExtension = 0;
// Rows the raw frame is extended by before it is resampled.
constexpr int kSrInputExtension = 3;

// Only kTypeRU528 and kTypeVU617 have their own table; every other type, kTypeDU616 included, gets
// the default one.
const int32_t* wetToNormalTable(uint32_t type) {
    switch (type) {
    case kTypeRU528:
        return Mar15_w2n_5028_W2N_table;
    case kTypeVU617:
        return Sep14_w2n_4031_W2N_table;
    default:
        return Jun01_w2n_1995_W2N_table;
    }
}

// Runs the generator into out: 0, -1007, -1008 for a side below 1, -1000
// when the generator's planes cannot be had (out then untouched).
int generate(const uint8_t* img, uint8_t* out, int w, int h, const int32_t* table) {
    // Null pointers are checked before the size, so a null image with a zero side reports -1007,
    // not -1008; any nonzero generator return becomes -1000.
    if (img == nullptr || out == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        return G3API_ERR_LENGTH;
    }
    return MLgenerate_WettoNormal(img, out, w, h, table) == 0 ? G3API_OK : G3API_ERR_NO_MEMORY;
}

}  // namespace

int g3api_wet_to_normal(const uint8_t* img, uint8_t* out, int w, int h) {
    G3API_LOG(G3_LOG_TRACE, "996101==>%d %d %u", w, h, g_g3_sensor_type);
    // The table follows the sensor type at the moment of the call, so a change of sensor between
    // calls changes the generator.
    const int rc = generate(img, out, w, h, wetToNormalTable(g_g3_sensor_type));
    G3API_LOG(G3_LOG_TRACE, "9961FF==>%d", rc);
    return rc;
}

int g3api_heavy_to_light(const uint8_t* img, uint8_t* out, int w, int h) {
    G3API_LOG(G3_LOG_TRACE, "997101==>%d %d %u", w, h, g_g3_sensor_type);
    const int32_t* table = Jul16_h2l_2499_H2L_table;
    // kTypeVU617 has its own table; kTypeDU616 still runs on the default table after the log line,
    // so its result is not an error.
    if (g_g3_sensor_type == kTypeVU617) {
        table = Sep14_h2l_1912_H2l_table;
    } else if (g_g3_sensor_type == kTypeDU616) {
        // No heavy-to-light model was trained for this sensor.
        G3API_LOG(G3_LOG_INFO, "997103==>616_h2l_not_train");
    }
    const int rc = generate(img, out, w, h, table);
    G3API_LOG(G3_LOG_TRACE, "9971FF==>%d", rc);
    return rc;
}

void g3api_wet_to_normal_init() {
    G3API_LOG(G3_LOG_TRACE, "996801==>");
    // Without an opened sensor's option record the flag is not set and nothing reports it.
    if (g_g3_option != nullptr) {
        g_g3_option->wet_to_normal = 1;
    }
}

void g3api_wet_to_normal_uninit() {
    G3API_LOG(G3_LOG_TRACE, "996901==>");
    if (g_g3_option != nullptr) {
        g_g3_option->wet_to_normal = 0;
    }
}

// Must come before g3api_super_resolution, which reads the saved caller size, and must not be
// repeated before uninit: a second call would save 1330 and 0 over the caller's scale and border,
// leaving uninit nothing else to restore.
int g3api_super_resolution_init(_extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "996501==>");
    if (info == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    info->caller_width = info->width;
    info->caller_height = info->height;
    info->width = kSrWidth;
    info->height = kSrHeight;
    g3_option* option = g_g3_option;
    option->saved_resample_scale = option->resample_scale;
    option->saved_boundary_extension = option->boundary_extension;
    option->resample_scale = kSrResampleScale;
    option->boundary_extension = kSrBoundaryExtension;
    G3API_LOG(G3_LOG_TRACE, "996502==>%d %d %d %d", kSrWidth, kSrHeight, kSrResampleScale,
              kSrBoundaryExtension);
    return G3API_OK;
}

int g3api_super_resolution_uninit(_extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "996601==>");
    if (info == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    // Restores from whatever the saved fields hold, without checking that init ran.
    info->width = info->caller_width;
    info->height = info->caller_height;
    g_g3_option->resample_scale = g_g3_option->saved_resample_scale;
    g_g3_option->boundary_extension = g_g3_option->saved_boundary_extension;
    G3API_LOG(G3_LOG_TRACE, "9966FF==>%d %d", g_g3_option->resample_scale,
              g_g3_option->boundary_extension);
    return G3API_OK;
}

int g3api_super_resolution(const uint8_t* img, uint8_t* out, _extract_info* info) {
    G3API_LOG(G3_LOG_TRACE, "996701==>");
    if (img == nullptr || out == nullptr || info == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // Only kTypeDU616 frames are accepted; out receives a 151 x 38 frame, 5738 bytes.
    if (g_g3_sensor_type != kTypeDU616) {
        G3API_LOG(G3_LOG_ERROR, "996702==>%u", g_g3_sensor_type);
        return G3API_ERR_SUPER_RESOLUTION;
    }
    // The raw frame has the size saved at the start of super-resolution.
    int w = info->caller_width;
    int h = info->caller_height;
    // w and h go in by address: the extension enlarges them to the extended frame's size, which is
    // the source size the resample then reads.
    ImagePtr extended(dl_predict_boundary_extend(img, &w, &h, kSrInputExtension));
    if (extended == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "996703==>Fail %d %d", info->caller_width, info->caller_height);
        return G3API_ERR_NO_MEMORY;
    }
    ImagePtr resampled(resample_image(extended.get()[0], w, h, kSrWidth, kSrHeight));
    if (resampled == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "996704==>Fail %d %d", w, h);
        return G3API_ERR_NO_MEMORY;
    }
    // A generator failure is reported as -1000, as in generate(); both ImagePtrs free their frames
    // on every return.
    if (MLgenerate_SuperResolution(resampled.get()[0], out, kSrWidth, kSrHeight,
                                   Mar22_srz_e200_SRZ_table) != 0) {
        G3API_LOG(G3_LOG_ERROR, "996705==>Fail");
        return G3API_ERR_NO_MEMORY;
    }
    G3API_LOG(G3_LOG_TRACE, "9967FF==>");
    return G3API_OK;
}
