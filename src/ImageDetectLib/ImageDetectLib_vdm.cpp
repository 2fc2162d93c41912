// VDM coverage helpers of the image-detection library.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib.h"
#include "KernelSysLib.h"
#include "g3_dl_interface.h"
#include "ml_detect_front.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_vdm.cpp";
constexpr int kBlock = 16;
constexpr int kVdmWidth = 120;
constexpr int kVdmHeight = 25;

}  // namespace

// Returns w truncated column means of a w x h row-major image, in a KSCAlloc block the caller
// frees with KSFree. It returns null when w < 1; when h < 1 the zero-filled block comes back
// unchanged.
uint8_t* count_mean_clumn(const uint8_t* image, int w, int h) {
    if (w < 1) {
        return nullptr;
    }
    auto* means = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(w), 1));
    if (means == nullptr || h < 1) {
        return means;
    }
    for (int x = 0; x < w; ++x) {
        int64_t sum = 0;
        for (int y = 0; y < h; ++y) {
            sum += image[static_cast<int64_t>(y) * w + x];
        }
        means[x] = static_cast<uint8_t>(sum / h);
    }
    return means;
}

void IPremove_vertical_line_byte(uint8_t* image, int w, int h) {
    if (image == nullptr || w < 1 || h < 1) {
        return;
    }
    const int64_t n = static_cast<int64_t>(w) * h;
    auto* difference = static_cast<int16_t*>(KSAlloc(static_cast<uint64_t>(n) * sizeof(int16_t)));
    uint8_t* means = count_mean_clumn(image, w, h);
    if (difference != nullptr && means != nullptr) {
        int16_t smallest = 255;
        for (int64_t i = 0; i < n; ++i) {
            // Each pixel minus its column mean, e.g. 90 in a column averaging 100 gives -10.
            // Seeding smallest with 255 is safe because no difference exceeds 255.
            difference[i] = static_cast<int16_t>(image[i] - means[i % w]);
            smallest = std::min(smallest, difference[i]);
        }
        // The most negative difference maps to 0; a wider spread wraps.
        for (int64_t i = 0; i < n; ++i) {
            image[i] = static_cast<uint8_t>(difference[i] - smallest);
        }
    }
    // When either allocation fails the image is left untouched, and both blocks are still handed
    // to KSFree.
    KSFree(means);
    KSFree(difference);
}

// Copies the 16 x 16 window with top-left (x, y), widening each byte to int32, into a KSAlloc
// block the caller frees. It returns null when the window leaves the stride x height image or
// memory is short.
int32_t* sample_block(const uint8_t* image, int stride, int height, int x, int y) {
    if (image == nullptr || x < 0 || y < 0 || static_cast<int64_t>(x) + kBlock > stride ||
        static_cast<int64_t>(y) + kBlock > height) {
        return nullptr;
    }
    auto* block = static_cast<int32_t*>(KSAlloc(kBlock * kBlock * sizeof(int32_t)));
    if (block == nullptr) {
        return nullptr;
    }
    for (int r = 0; r < kBlock; ++r) {
        const uint8_t* row = image + static_cast<int64_t>(y + r) * stride + x;
        for (int c = 0; c < kBlock; ++c) {
            block[r * kBlock + c] = row[c];
        }
    }
    return block;
}

// Percent of sampled 16 x 16 blocks the network calls finger, on a grid from (2, 1) stepping stepX
// and stepY. It returns 0 on bad arguments, and blocks that cannot be allocated count as not
// finger.
int IP613_check_vdm_coverage(const uint8_t* image, int w, int h, int stepX, int stepY) {
    if (image == nullptr || w <= kBlock || h <= kBlock || stepX < 1 || stepY < 1) {
        return 0;
    }
    int finger = 0;
    // Example: w = h = 48 with steps 16 visits y in {1, 17} and x in {2, 18}, i.e. 4 blocks, while
    // the divisor is (32 / 16 + 1) squared = 9. So 4 finger blocks give 400 / 9 = 44.
    for (int y = 1; y < h - kBlock; y += stepY) {
        for (int x = 2; x < w - kBlock; x += stepX) {
            int32_t* block = sample_block(image, w, h, x, y);
            if (block == nullptr) {
                continue;
            }
            if (MLvgg_is_finger_block(block, 0, VGG_WEIGHT_DU613_VDM) != 0) {
                ++finger;
            }
            KSFree(block);
        }
    }
    // The grid size as the system has always counted it, whatever the loops
    // visited.
    return finger * 100 / (((h - kBlock) / stepY + 1) * ((w - kBlock) / stepX + 1));
}

// Runs the RU528 network on a 120 x 25 image. It returns ID_ERR_FAILED on null arguments or
// another size, ID_ERR_NULL when memory is short, and otherwise ID_OK with *coverage in 0..100.
int IPml_vdm_RU528(const uint8_t* image, int w, int h, const int32_t* weights, int* coverage) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IPml_vdm_RU528==>start");
    if (image == nullptr || weights == nullptr || coverage == nullptr || w != kVdmWidth ||
        h != kVdmHeight) {
        return ID_ERR_FAILED;
    }
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IPml_vdm_RU528==>wgt %d %d %d %d",
               weights[0], weights[1], weights[2], weights[3]);
    const int n = kVdmWidth * kVdmHeight;
    auto* copy = static_cast<uint8_t*>(KSAlloc(n));
    if (copy == nullptr) {
        return ID_ERR_NULL;
    }
    std::memcpy(copy, image, n);
    auto* plane = static_cast<int32_t*>(KSAlloc(n * sizeof(int32_t)));
    if (plane == nullptr) {
        KSFree(copy);
        output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IPml_vdm_RU528==>end");
        return ID_ERR_NULL;
    }
    for (int i = 0; i < n; ++i) {
        // Each byte is scaled by 255 / 64 with truncation, e.g. 64 gives 255 and 255 gives 1016.
        plane[i] = (copy[i] * 255) >> 6;
    }
    const int32_t c = MLvgg_inference_predict_VDM_RU528(plane, kVdmWidth, kVdmHeight, weights);
    // The network result is clamped to 0..1000 and then divided by 10, e.g. 857 gives 85, -3 gives
    // 0 and 1200 gives 100.
    const int value = std::min(1000, std::max(0, c)) / 10;
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IPml_vdm_RU528==>coverage %d", value);
    *coverage = value;
    KSFree(plane);
    KSFree(copy);
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IPml_vdm_RU528==>end");
    return ID_OK;
}
