// The neutral weight tables the library carries, built at compile time.
//
// Border generators (every layer 3 by 3, activations in plain pixel values):
// the generated rows repeat the real row next to the edge. A convolution is
// the same at every position, so a generated row cannot pick "the last real
// row" by itself; the nets instead carry a copy of the input moved outward
// one row per layer, and switch each copy off where it is not the edge row
// with position flags made from the zero frames of the framed layers (a
// channel of constant 1 reads 0 on the frame). Values are 0..255, so
// subtracting 255 under a flag and clipping at 0 switches a copy off exactly.
#include <cstddef>
#include <cstdint>

#include "g3_dl_interface.h"

namespace {

template <size_t N>
struct Words {
    int32_t w[N];
};

// A kernel weight of 1 and a bias of 1 at activation scale 1.
constexpr int32_t kOne = 65536;
constexpr int32_t kBiasOne = 256;

// Writes a weight run layer by layer: kernels by output channel, input
// channel, kernel row and column, then the biases.
template <size_t N>
class RunWriter {
public:
    constexpr void layer(int n_in, int n_out, int side) {
        start_ += size_;
        nIn_ = n_in;
        nOut_ = n_out;
        side_ = side;
        size_ = static_cast<size_t>(n_out) * (static_cast<size_t>(n_in) * side * side + 1);
    }
    // Tap of input channel i for output channel o, dy rows below and dx
    // columns right of the centre.
    constexpr void tap(int o, int i, int dy, int dx, int32_t value) {
        const int c = side_ / 2;
        run_.w[start_ + (static_cast<size_t>(o) * nIn_ + i) * side_ * side_ +
               static_cast<size_t>(c + dy) * side_ + (c + dx)] = value;
    }
    constexpr void copy(int o, int i, int dy) { tap(o, i, dy, 0, kOne); }
    constexpr void bias(int o, int32_t value) {
        run_.w[start_ + static_cast<size_t>(nOut_) * nIn_ * side_ * side_ + o] = value;
    }
    constexpr Words<N> done() const { return run_; }
    constexpr size_t used() const { return start_ + size_; }

private:
    Words<N> run_{};
    size_t start_ = 0;
    size_t size_ = 0;
    int nIn_ = 0;
    int nOut_ = 0;
    int side_ = 3;
};

// 7 rows in, 3 rows out. Rows are counted in the block (0..6 real); the last
// layer's rows 0..2 stand at block rows 2..4 and are stored as rows 7..9,
// which should all read row 6.
constexpr RunWriter<3101> edge_7to3() {
    RunWriter<3101> r;
    r.layer(1, 4, 3);  // A1 = input one row down
    r.copy(0, 0, +1);
    r.layer(4, 8, 3);  // A2 = A1 one row down; K = 1 inside the frame (rows 1..5)
    r.copy(0, 0, +1);
    r.bias(1, kBiasOne);
    r.layer(8, 12, 3);  // A3 = R(y+3); T = [y >= 2]; B = [y <= 4]
    r.copy(0, 0, +1);
    r.copy(1, 1, -1);
    r.copy(2, 1, +1);
    r.layer(12, 16, 3);  // rows 2..4
    r.copy(0, 0, 0);     // F = R(y+3), read one row down below: R6 for row 2
    r.copy(1, 0, 0);     // R(y+3) kept where y >= 3: R6 at row 3
    r.tap(1, 1, -1, 0, 255 * kOne);
    r.bias(1, -255 * kBiasOne);
    r.copy(2, 0, -1);  // R(y+2) kept where y > 3: R6 at row 4
    r.tap(2, 2, +1, 0, -255 * kOne);
    r.layer(16, 1, 3);
    r.copy(0, 0, +1);
    r.copy(0, 1, 0);
    r.copy(0, 2, 0);
    return r;
}

// 11 rows in, 5 rows out (block rows 3..7 stored as rows 11..15, all row 10).
constexpr RunWriter<5641> edge_11to5() {
    RunWriter<5641> r;
    r.layer(1, 4, 3);  // A1 = R(y+1)
    r.copy(0, 0, +1);
    r.layer(4, 8, 3);  // A2 = R(y+2); K = 1 inside the frame (rows 1..9)
    r.copy(0, 0, +1);
    r.bias(1, kBiasOne);
    r.layer(8, 12, 3);  // A3; T1 = [y >= 2]; B1 = [y <= 8]
    r.copy(0, 0, +1);
    r.copy(1, 1, -1);
    r.copy(2, 1, +1);
    r.layer(12, 16, 3);  // A4; T2 = [y >= 3]; B2 = [y <= 7]
    r.copy(0, 0, +1);
    r.copy(1, 1, -1);
    r.copy(2, 2, +1);
    r.layer(16, 12, 3);  // A5 = R(y+5); A4' = R(y+4); T3 = [y >= 4]; B3 = [y <= 6]
    r.copy(0, 0, +1);
    r.copy(1, 0, 0);
    r.copy(2, 1, -1);
    r.copy(3, 2, +1);
    r.layer(12, 8, 3);  // rows 3..7
    r.copy(0, 0, +1);   // F = R(y+6), read one row down below: R10 for row 3
    r.copy(1, 0, +1);   // R(y+6) kept where y >= 4
    r.tap(1, 2, 0, 0, 255 * kOne);
    r.bias(1, -255 * kBiasOne);
    r.copy(2, 0, 0);  // R(y+5) kept where y >= 5
    r.tap(2, 2, -1, 0, 255 * kOne);
    r.bias(2, -255 * kBiasOne);
    r.copy(3, 1, 0);  // R(y+4) kept where y > 5
    r.tap(3, 3, +1, 0, -255 * kOne);
    r.copy(4, 1, -1);  // R(y+3) kept where y > 6
    r.tap(4, 3, 0, 0, -255 * kOne);
    r.layer(8, 1, 3);
    r.copy(0, 0, +1);
    for (int g = 1; g <= 4; ++g) {
        r.copy(0, g, 0);
    }
    return r;
}

// Five rows to one: the output row stands at row 2 and becomes row 5; it
// reads row 4.
constexpr RunWriter<5089> edge_5to1() {
    RunWriter<5089> r;
    r.layer(1, 16, 3);
    r.copy(0, 0, 0);
    r.layer(16, 32, 3);
    r.copy(0, 0, +1);
    r.layer(32, 1, 3);
    r.copy(0, 0, +1);
    return r;
}

// Three 5 by 5 layers passing channel 0 through.
constexpr RunWriter<1113> image_filter() {
    RunWriter<1113> r;
    r.layer(1, 4, 5);
    r.copy(0, 0, 0);
    r.layer(4, 8, 5);
    r.copy(0, 0, 0);
    r.layer(8, 1, 5);
    r.copy(0, 0, 0);
    return r;
}

constexpr RunWriter<3101> kEdge7to3 = edge_7to3();
constexpr RunWriter<5641> kEdge11to5 = edge_11to5();
constexpr RunWriter<5089> kEdge5to1 = edge_5to1();
constexpr RunWriter<1113> kImageFilter = image_filter();

// Each run fills its table exactly.
static_assert(kEdge7to3.used() == 3101, "7-to-3 run");
static_assert(kEdge11to5.used() == 5641, "11-to-5 run");
static_assert(kEdge5to1.used() == 5089, "5-to-1 run");
static_assert(kImageFilter.used() == 1113, "image filter run");

// The tables themselves: writable so that trained weights can replace them.
Words<7454> g_match_predict{};
Words<7382> g_ru528_predict{};
Words<3101> g_edge_7to3 = kEdge7to3.done();
Words<3101> g_id_edge_7to3 = kEdge7to3.done();
Words<5641> g_edge_11to5 = kEdge11to5.done();
Words<5089> g_edge_5to1 = kEdge5to1.done();
Words<1113> g_w2n_sep14 = kImageFilter.done();
Words<1113> g_w2n_mar15 = kImageFilter.done();
Words<1113> g_w2n_jun01 = kImageFilter.done();
Words<1113> g_w2n_feb04 = kImageFilter.done();
Words<1113> g_h2l_sep14 = kImageFilter.done();
Words<1113> g_h2l_jul16 = kImageFilter.done();
Words<1113> g_srz_mar22 = kImageFilter.done();
// Classifiers: all zero, so every output is 0; no block is called finger
// and the VDM coverage reads 0 until trained tables are loaded.
Words<292> g_vdm_du613{};
Words<1777> g_vdm_528{};
// Block-quality nets: all outputs 0, so every block is of class 0 (the
// quality score reads 0) until trained tables are loaded.
Words<4563> g_qty_ru528{};
Words<2388> g_qty_ru528_du616{};
Words<2388> g_qty_du616{};
Words<2388> g_id_qty_ru528_du616{};
Words<297> g_qty_ra713{};
Words<292> g_vgg{};

}  // namespace

int32_t (&WGT_IMAGE_MATCH_PREDICT)[7454] = g_match_predict.w;
int32_t (&VGG_WEIGHT_RU528_PREDICT)[7382] = g_ru528_predict.w;
int32_t (&VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3)[3101] = g_edge_7to3.w;
int32_t (&IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3)[3101] = g_id_edge_7to3.w;
int32_t (&VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5)[5641] = g_edge_11to5.w;
int32_t (&VGG_WEIGHT_RU528_PREDICT_BOUNDARY)[5089] = g_edge_5to1.w;
int32_t (&Sep14_w2n_4031_W2N_table)[1113] = g_w2n_sep14.w;
int32_t (&Mar15_w2n_5028_W2N_table)[1113] = g_w2n_mar15.w;
int32_t (&Jun01_w2n_1995_W2N_table)[1113] = g_w2n_jun01.w;
int32_t (&Feb04_w2n_2000_W2N_table)[1113] = g_w2n_feb04.w;
int32_t (&Sep14_h2l_1912_H2l_table)[1113] = g_h2l_sep14.w;
int32_t (&Jul16_h2l_2499_H2L_table)[1113] = g_h2l_jul16.w;
int32_t (&Mar22_srz_e200_SRZ_table)[1113] = g_srz_mar22.w;
int32_t (&VGG_WEIGHT_DU613_VDM)[292] = g_vdm_du613.w;
int32_t (&WGT_VDM_528)[1777] = g_vdm_528.w;
int32_t (&VGG_WEIGHT_BLOCK_QTY_RU528)[4563] = g_qty_ru528.w;
int32_t (&VGG_WEIGHT_BLOCK_QTY_RU528_DU616)[2388] = g_qty_ru528_du616.w;
int32_t (&VGG_WEIGHT_BLOCK_QTY_DU616)[2388] = g_qty_du616.w;
int32_t (&IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616)[2388] = g_id_qty_ru528_du616.w;
int32_t (&VGG_WEIGHT_RA713_QTY)[297] = g_qty_ra713.w;
int32_t (&VGG_WEIGHT)[292] = g_vgg.w;

#define VT_TABLE(name) {#name, name, sizeof(name) / sizeof(name[0])}

const G3WeightTable g3_weight_tables[] = {
    VT_TABLE(WGT_IMAGE_MATCH_PREDICT),
    VT_TABLE(VGG_WEIGHT_RU528_PREDICT),
    VT_TABLE(VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3),
    VT_TABLE(IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3),
    VT_TABLE(VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5),
    VT_TABLE(VGG_WEIGHT_RU528_PREDICT_BOUNDARY),
    VT_TABLE(Sep14_w2n_4031_W2N_table),
    VT_TABLE(Mar15_w2n_5028_W2N_table),
    VT_TABLE(Jun01_w2n_1995_W2N_table),
    VT_TABLE(Feb04_w2n_2000_W2N_table),
    VT_TABLE(Sep14_h2l_1912_H2l_table),
    VT_TABLE(Jul16_h2l_2499_H2L_table),
    VT_TABLE(Mar22_srz_e200_SRZ_table),
    VT_TABLE(VGG_WEIGHT_DU613_VDM),
    VT_TABLE(WGT_VDM_528),
    VT_TABLE(VGG_WEIGHT_BLOCK_QTY_RU528),
    VT_TABLE(VGG_WEIGHT_BLOCK_QTY_RU528_DU616),
    VT_TABLE(VGG_WEIGHT_BLOCK_QTY_DU616),
    VT_TABLE(IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616),
    VT_TABLE(VGG_WEIGHT_RA713_QTY),
    VT_TABLE(VGG_WEIGHT),

    VT_TABLE(VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR),
    VT_TABLE(VGG_WEIGHT_DESCRIPTOR_3CHANNEL),
    VT_TABLE(WGT_LATENT_FC4),
    VT_TABLE(WGT_LATENT_FC3_12),
    VT_TABLE(WGT_LATENT_FC6_12),
    VT_TABLE(WGT_LATENT_CNN_2x400),
};

#undef VT_TABLE

const size_t g3_weight_table_count = sizeof(g3_weight_tables) / sizeof(g3_weight_tables[0]);
