// Block-wise judgements by small networks: whether finger blocks are the
// majority of a grid of 32 x 32 blocks, and a block image-quality score.
#include <cstring>

#include "ImageDetectLib_models.h"
#include "g3_dl_interface.h"
#include "idlib_work.h"
#include "img_util.h"
#include "ml_detect_front.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_quality.cpp";

constexpr int kBlock = 32;
constexpr int kBlockValues = kBlock * kBlock;
constexpr int kMaxBlocks = 255;  // the record counts blocks in one byte
// Blocks whose mean lies outside 35..220 are not shown to the network.
constexpr int64_t kSumLow = 35 * kBlockValues;
constexpr int64_t kSumHigh = 220 * kBlockValues;

constexpr int kFlagsAt = 2;
constexpr int kOffsetsAt = 258;

// The 16 x 16 grading of the 108 x 21 sensor family.
constexpr int kQtyW = 108;
constexpr int kQtyH = 21;

// Neighbours in the order holes look at them: above-left, above,
// above-right, left, right, below-left, below, below-right.
constexpr int kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Fills interior non-finger blocks that finger blocks surround: all eight
// neighbours finger, or seven with the eighth a hole that is filled too.
// Returns the number of blocks filled.
int fillHoles(uint8_t* flags, int across, int down) {
    if (across <= 2 || down <= 2) {
        return 0;
    }
    const int n = across * down;
    uint8_t around[kMaxBlocks] = {};
    uint8_t marked[kMaxBlocks] = {};
    for (int y = 1; y < down - 1; ++y) {
        for (int x = 1; x < across - 1; ++x) {
            const int b = y * across + x;
            if (flags[b] != 0) {
                continue;
            }
            for (int k = 0; k < 8; ++k) {
                around[b] = static_cast<uint8_t>(around[b] + flags[(y + kNeighbourY[k]) * across + x + kNeighbourX[k]]);
            }
        }
    }
    int filled = 0;
    for (int y = 1; y < down - 1; ++y) {
        for (int x = 1; x < across - 1; ++x) {
            const int b = y * across + x;
            if (around[b] == 8) {
                marked[b] = 1;
            } else if (around[b] == 7) {
                for (int k = 0; k < 8; ++k) {
                    const int nb = (y + kNeighbourY[k]) * across + x + kNeighbourX[k];
                    if (around[nb] != 0) {
                        marked[b] = around[nb] == 7 || marked[nb] != 0 ? 1 : 0;
                        break;
                    }
                }
            }
        }
    }
    for (int b = 0; b < n; ++b) {
        if (marked[b] != 0) {
            flags[b] = 1;
            ++filled;
        }
    }
    return filled;
}

// Grades the flat window with the four-class block network; the record's
// first byte is the usable percentage.
int gradeBlocks(const uint8_t* window, int w, int h, int across, int down, int* usable_out, int* score_out) {
    block_quality_map record{};
    const int score = MLfinger_detect_three_type_616_16(window, w, h, across, down,
                                                        IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616, &record);
    // A rating always counts its blocks: none means it could not run.
    if (score < 0 || record.blocks == 0) {
        return ID_ERR_NULL;
    }
    *score_out = score;
    *usable_out = record.usable;
    return ID_OK;
}

}  // namespace

int vgg_sample_blocks(const ml_block_config* sampling, int32_t* blocks, uint16_t* offsets) {
    return ml_vgg_sample_blocks(sampling, blocks, offsets);
}

int vgg_finger_detect(const uint8_t* image, int w, int h, int across, int down, int margin,
                      const int32_t* weights, int use_residual, uint8_t* record_out) {
    if (image == nullptr || weights == nullptr || across < 1 || down < 1 || across * down > kMaxBlocks) {
        return 0;
    }
    // Blocks partly outside the capture would be judged on made-up pixels.
    const bool whole = kBlock >= w && kBlock >= h;
    if (!whole && (kBlock > w || kBlock > h)) {
        return 0;
    }
    const ml_block_config sampling{image, w, h, across, down, kBlock};
    idlib::Block<int32_t> blocks(static_cast<size_t>(across) * down * kBlockValues);
    if (!blocks) {
        return 0;
    }
    uint16_t offsets[kMaxBlocks] = {};
    const int count = vgg_sample_blocks(&sampling, blocks.get(), offsets);
    if (count == 0) {
        return 0;
    }
    uint8_t record[ID_FINGER_BLOCK_RECORD_BYTES] = {};
    uint8_t* flags = record + kFlagsAt;
    int m = 0;
    for (int b = 0; b < count; ++b) {
        int32_t* block = blocks.get() + static_cast<size_t>(b) * kBlockValues;
        int64_t sum = 0;
        for (int k = 0; k < kBlockValues; ++k) {
            sum += block[k];
        }
        if (sum >= kSumLow && sum <= kSumHigh) {
            // The plain network's input is 16 x 16: it reads the block's
            // first 256 values.
            flags[b] = static_cast<uint8_t>(use_residual != 0 ? ML_rn_is_finger_block(block, margin, weights)
                                                              : MLvgg_is_finger_block(block, margin, weights));
        }
        m += flags[b] != 0 ? 1 : 0;
        std::memcpy(record + kOffsetsAt + 2 * b, &offsets[b], sizeof(uint16_t));
    }
    // A whole image smaller than one block is one block, not a grid.
    if (count == across * down) {
        m += fillHoles(flags, across, down);
    }
    record[0] = static_cast<uint8_t>(m * 100 / count);
    record[1] = static_cast<uint8_t>(count);
    if (record_out != nullptr) {
        std::memcpy(record_out, record, sizeof(record));
    }
    return m > count - m ? 1 : 0;
}

int IPvgg_finger_detect(const void*, const uint8_t* image, int w, int h, uint8_t* record_out) {
    return vgg_finger_detect(image, w, h, 5, 3, 0, VGG_WEIGHT, 0, record_out);
}

int IDapi_get_img_qty616(const uint8_t* image, int w, int h, int* usable_out, int* score_out) {
    if (image == nullptr || usable_out == nullptr || score_out == nullptr || w < kQtyW || h < kQtyH) {
        return ID_ERR_NULL;
    }
    idlib::Block<uint8_t> window(static_cast<size_t>(w) * h);
    if (!window) {
        return ID_ERR_NULL;
    }
    std::memcpy(window.get(), image, static_cast<size_t>(w) * h);
    crop_central_image8_g3(window.get(), w, h, kQtyW, kQtyH);
    return gradeBlocks(window.get(), kQtyW, kQtyH, 7, 2, usable_out, score_out);
}

int IDapi_get_img_qty617(const uint8_t* image, int w, int h, int* usable_out, int* score_out) {
    if (image == nullptr || usable_out == nullptr || score_out == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    // 5/7 of each side, rounded to the nearest pixel in 1/1024 steps.
    auto shrink = [](int v) {
        const int64_t s = static_cast<int64_t>(v) * 5120;
        return static_cast<int>(((s > 0 ? 1 : 0) + s / 7 + 511) >> 10);
    };
    const int sw = shrink(w);
    const int sh = shrink(h);
    uint8_t** small = resample_image(image, w, h, sw, sh);
    if (small == nullptr) {
        return ID_ERR_NULL;
    }
    const int rc = gradeBlocks(small[0], sw, sh, sw / 16 + 1, sh / 16 + 1, usable_out, score_out);
    G3FreeImage(small);
    return rc;
}

int IDapi_get_img_qty(const uint8_t* image, int w, int h, int* score_out) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "995901==>");
    int usable = 0;
    const int rc = w == 132 && h == 32 ? IDapi_get_img_qty617(image, w, h, &usable, score_out)
                                       : IDapi_get_img_qty616(image, w, h, &usable, score_out);
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "9959FF==>");
    return rc;
}
