#pragma once
// Front ends of the learned match predictors: they turn the matcher's score
// maps into the 32-bit planes a predictor network takes, run it and hand
// back its signed answer (positive: same finger).
//
// The maps lie on one grid of W columns by H rows (one cell per 4 x 4 pixels
// of the probe image without its 8-pixel border), row by row:
// - A (16-bit): the smallest adjusted descriptor distance of a candidate
//   pair in the cell, 0xFFFF for none;
// - B (16-bit): the quality (0..8191) of the probe feature behind it;
// - C, D (8-bit): the probe's partial-touch map (cells 0 or 1) and its
//   uniqueness map.
// Planes, W * H values each, back to back:
// - distance: 0 for 0xFFFF; 256 above the distance scale; else A * 256 /
//   scale rounded (scale 486), or 2 A (scale 128);
// - validity: -256 for 0xFFFF, else 256;
// - (B + 16) >> 5;
// - C * 256 (four and five planes);
// - D (five planes).
//
// A front returns the network's answer, or 0 (which neither raises nor
// lowers a score) when it cannot allocate its planes or no weight table is
// given. The network sizes are built in: a front whose network has a fixed
// size answers 0 for other map sizes.
#include <cstdint>

// Plane builders of the 486 distance scale: three planes (A, B) or five
// (A, B, C, D) into W * H * 3 or W * H * 5 values.
void MLmatch_predict_gen_checkblock(const uint16_t* distances, const uint16_t* qualities, int W,
                                    int H, int32_t* planes);
void MLmatch_predict_gen_checkblock_5ch(const uint16_t* distances, const uint16_t* qualities,
                                        const uint8_t* partial, const uint8_t* uniqueness, int W,
                                        int H, int32_t* planes);

// Five planes.
int32_t MLmatch_predict_RU528_5ch(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                  const uint8_t* D, int W, int H, const int32_t* weights);
int32_t MLmatch_predict_DO523_48x11_ch5(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                        const uint8_t* D, int W, int H, const int32_t* weights);
int32_t MLmatch_predict_DU616_45x8_ch5(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                       const uint8_t* D, int W, int H, const int32_t* weights);
int32_t MLmatch_predict_VU617_42x9(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                   const uint8_t* D, int W, int H, const int32_t* weights);
// Four planes.
int32_t MLmatch_predict_DU616_45x8_ch4(const uint16_t* A, const uint16_t* B, const uint8_t* C,
                                       int W, int H, const int32_t* weights);
// Three planes.
int32_t MLmatch_predict_RU528_50x10(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights);
int32_t MLmatch_predict_DO523_55x10(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights);
int32_t MLmatch_predict_ZI525_dist486(const uint16_t* A, const uint16_t* B, int W, int H,
                                      const int32_t* weights);
int32_t MLmatch_predict_ZI525_17x17_dist486(const uint16_t* A, const uint16_t* B, int W, int H,
                                            const int32_t* weights);
int32_t MLmatch_predict_RE521_19x19(const uint16_t* A, const uint16_t* B, int W, int H,
                                    const int32_t* weights);
int32_t MLmatch_predict_DU616_45x8(const uint16_t* A, const uint16_t* B, int W, int H,
                                   const int32_t* weights);
int32_t MLmatch_predict_RA516_Embedded(const uint16_t* A, const uint16_t* B, int W, int H,
                                       const int32_t* weights);
int32_t MLmatch_predict_DI522_18p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights);
int32_t MLmatch_predict_DI522_14p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights);
// These run the network at its fixed size (36, 46, 51 square): W and H must
// equal it.
int32_t MLmatch_predict_RA713_36p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights);
int32_t MLmatch_predict_RA713_46p(const uint16_t* A, const uint16_t* B, int W, int H,
                                  const int32_t* weights);
// Distance scale 128.
int32_t MLmatch_predict_RA713_51p_dist128(const uint16_t* A, const uint16_t* B, int W, int H,
                                          const int32_t* weights);
// Distance scale 128, square inputs.
int32_t MLmatch_predict_G6_31p_dist128_Nm(const uint16_t* A, const uint16_t* B, int W, int H,
                                          const int32_t* weights);
int32_t MLmatch_predict_G6_31p_dist128_N(const uint16_t* A, const uint16_t* B, int W, int H,
                                         const int32_t* weights);

// Adapters in the form of the option record's predictor callback: maps[0..3]
// are the map images A, B, C, D (row blocks whose first row addresses the
// whole map); the two-map adapters read A and B only.
int IMLmatch_predict_RU528_50x10(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_DU616_45x8(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_VU617_42x9(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_DO523_55x10(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_ZI525_dist486(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_ZI525_17x17_dist486(void** maps, int W, int H, const int32_t* weights);
int IMLmatch_predict_RE521_19x19(void** maps, int W, int H, const int32_t* weights);

// The version text "1.0.2.31" followed by eight zero bytes into a 16-byte
// buffer; the eight characters are also returned as one value (first
// character in the lowest byte).
uint64_t get_ML_lib_version(uint8_t version[16]);
