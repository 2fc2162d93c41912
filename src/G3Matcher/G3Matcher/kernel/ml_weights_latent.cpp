// Neutral tables of the descriptor networks and latent-pair scorers: all
// zero, so a descriptor reads all ones and every scorer its bias-free
// answer (0, or 128 through the sigmoid) until trained tables are loaded.
#include <cstdint>

#include "g3_dl_interface.h"
#include "ml_latent.h"

namespace {

int32_t g_descriptor_2input[33564];
int32_t g_descriptor_3channel[33600];
int32_t g_latent_fc4[ML_FC4_WORDS];
int32_t g_latent_fc3_12[ML_FC3_LATENT_12_WORDS];
int32_t g_latent_fc6_12[ML_FC6_LATENT_12_WORDS];
int32_t g_latent_cnn_2x400[ML_CNN_LATENT_2X400_WORDS];

}  // namespace

int32_t (&VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR)[33564] = g_descriptor_2input;
int32_t (&VGG_WEIGHT_DESCRIPTOR_3CHANNEL)[33600] = g_descriptor_3channel;
int32_t (&WGT_LATENT_FC4)[34049] = g_latent_fc4;
int32_t (&WGT_LATENT_FC3_12)[833] = g_latent_fc3_12;
int32_t (&WGT_LATENT_FC6_12)[42497] = g_latent_fc6_12;
int32_t (&WGT_LATENT_CNN_2x400)[13050] = g_latent_cnn_2x400;
