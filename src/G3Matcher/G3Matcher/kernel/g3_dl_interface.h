#pragma once
// Weight tables of the learned models and their loader.
//
// The library carries neutral tables of the exact model shapes: the match
// predictor's is all zero (it neither raises nor lowers a score), the border
// generators repeat the real row next to the edge into every generated row,
// and the image filters pass the image through. Trained tables replace them
// at initialisation from one file per table, "<table name>.bin" in a weight
// folder, holding exactly the table's words as little-endian 32-bit integers.
// The algorithm's trace says which tables are still neutral.
//
// Tables are written only by g3_dl_init_weight_tables; everything else reads
// them. The algorithm runs on one thread at a time.
#include <cstddef>
#include <cstdint>

// Match-score predictor of sensor type 29 (installed with table id 2101).
extern int32_t (&WGT_IMAGE_MATCH_PREDICT)[7454];
// Shape of ml_inference_predict_RU528_50x10; no network is given it.
extern int32_t (&VGG_WEIGHT_RU528_PREDICT)[7382];
// Border-row generators.
extern int32_t (&VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3)[3101];
extern int32_t (&IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3)[3101];
extern int32_t (&VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5)[5641];
extern int32_t (&VGG_WEIGHT_RU528_PREDICT_BOUNDARY)[5089];
// Image filters: wet to normal, heavy to light, super-resolution.
extern int32_t (&Sep14_w2n_4031_W2N_table)[1113];
extern int32_t (&Mar15_w2n_5028_W2N_table)[1113];
extern int32_t (&Jun01_w2n_1995_W2N_table)[1113];
extern int32_t (&Feb04_w2n_2000_W2N_table)[1113];
extern int32_t (&Sep14_h2l_1912_H2l_table)[1113];
extern int32_t (&Jul16_h2l_2499_H2L_table)[1113];
extern int32_t (&Mar22_srz_e200_SRZ_table)[1113];
// Classifiers of the image-detection library: the finger-block network
// (mlvgg_inference) and the VDM coverage network.
extern int32_t (&VGG_WEIGHT_DU613_VDM)[292];
extern int32_t (&WGT_VDM_528)[1777];
// Block-quality classifiers: on 16 x 16 blocks (the extraction's image
// rating), the DU616 family on framed 16 x 16 blocks (revocation by block),
// the older three-output net, and the older finger-block net.
extern int32_t (&VGG_WEIGHT_BLOCK_QTY_RU528)[4563];
extern int32_t (&VGG_WEIGHT_BLOCK_QTY_RU528_DU616)[2388];
extern int32_t (&VGG_WEIGHT_BLOCK_QTY_DU616)[2388];
extern int32_t (&IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616)[2388];
extern int32_t (&VGG_WEIGHT_RA713_QTY)[297];
extern int32_t (&VGG_WEIGHT)[292];

// Descriptor networks and latent-pair scorers (all zero until trained
// tables are loaded): the two-input descriptor net's shape, the
// three-channel descriptor net, ml_fc4, ml_fc3_latent_12, ml_fc6_latent_12
// and ml_cnn_latent_2x400.
extern int32_t (&VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR)[33564];
extern int32_t (&VGG_WEIGHT_DESCRIPTOR_3CHANNEL)[33600];
extern int32_t (&WGT_LATENT_FC4)[34049];
extern int32_t (&WGT_LATENT_FC3_12)[833];
extern int32_t (&WGT_LATENT_FC6_12)[42497];
extern int32_t (&WGT_LATENT_CNN_2x400)[13050];

// One weight table of the library.
struct G3WeightTable {
    const char* name;
    int32_t* words;
    size_t count;
};

// Every table the loader knows, in a fixed order.
extern const G3WeightTable g3_weight_tables[];
extern const size_t g3_weight_table_count;

// Where trained tables are looked for when no folder is given.
constexpr const char* G3_DL_WEIGHT_FOLDER = "/etc/veltrane/vt209/weights/";

// Loads every table whose file the folder holds (null: G3_DL_WEIGHT_FOLDER;
// the folder path ends with "/"), then traces each table still neutral.
// A file of the wrong length or one that cannot be read is reported and
// leaves its table as it was. Returns the number of tables loaded.
int g3_dl_init_weight_tables(const char* folder);

// Whether a table (by its first word) still holds its neutral values; false
// for an address that is no table of the library.
bool g3_dl_weight_table_is_neutral(const int32_t* table);
