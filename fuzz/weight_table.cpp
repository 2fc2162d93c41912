// Weight-table files as an administrator drops them into the algorithm's
// weight folder: written into a scratch folder of the process, loaded by the
// real loader, and then the code that reads each loaded table run on a small
// fixed input, so that a hostile table's values go through the networks and
// through whatever their callers make of the answers. Every table is set
// back to its neutral words after each input.
//
// Input: [table][mode][file bytes...]. The first byte picks a table of
// g3_weight_tables (modulo their count). Mode bit 0 fits the bytes to the
// table's exact length, repeating them (zeros when there are none), so that
// most inputs are loaded; without it the bytes are the file as they stand,
// mostly of a wrong length. Mode bit 1 writes the same bytes for every
// table of the picked table's length as well.
//
// Not run here, as too slow per input: the whole extraction and matching
// (their learned steps are run through their fronts below instead).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageDetectLib.h"
#include "ImageDetectLib_models.h"
#include "g3_dl_interface.h"
#include "g3_match.h"
#include "g3_sensor_config.h"
#include "g3_support.h"
#include "ml_check_front.h"
#include "ml_classify.h"
#include "ml_descriptor.h"
#include "ml_detect_front.h"
#include "ml_extract_front.h"
#include "ml_latent.h"
#include "ml_model.h"
#include "ml_predict_front.h"

namespace {

// ---- The scratch weight folder and the neutral tables ----

class WeightFolder {
public:
    static WeightFolder& get() {
        static WeightFolder folder;
        return folder;
    }
    ~WeightFolder() {
        clear();
        rmdir(m_path.c_str());
    }
    WeightFolder(const WeightFolder&) = delete;
    WeightFolder& operator=(const WeightFolder&) = delete;

    // The loader wants the folder's path ending in "/".
    std::string folder() const { return m_path + "/"; }

    void write(size_t table, const uint8_t* data, size_t size) {
        const std::string path = folder() + g3_weight_tables[table].name + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return;
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
        m_written.push_back(table);
    }

    // Removes the files of the last input.
    void clear() {
        for (size_t t : m_written) {
            std::remove((folder() + g3_weight_tables[t].name + ".bin").c_str());
        }
        m_written.clear();
    }

    const std::vector<size_t>& written() const { return m_written; }

    // Puts the neutral words back into every table the last input wrote.
    void restore() const {
        for (size_t t : m_written) {
            std::memcpy(g3_weight_tables[t].words, m_neutral[t].data(), m_neutral[t].size() * 4);
        }
    }

private:
    WeightFolder() {
        const char* tmp = std::getenv("TMPDIR");
        if (tmp == nullptr && access("/dev/shm", W_OK) == 0) tmp = "/dev/shm";
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vt-fuzz-weights-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) std::abort();
        m_path = name.data();
        for (size_t t = 0; t < g3_weight_table_count; ++t) {
            const G3WeightTable& table = g3_weight_tables[t];
            m_neutral.emplace_back(table.words, table.words + table.count);
        }
    }

    std::string m_path;
    std::vector<std::vector<int32_t>> m_neutral;
    std::vector<size_t> m_written;
};

// ---- The fixed inputs the consumers run on ----

// A ridge-like 8-bit image: stripes across a brightness slope.
std::vector<uint8_t> image(int w, int h) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int stripe = ((x + 2 * y) / 3) % 2 != 0 ? 70 : -70;
            img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(128 + stripe + (x - w / 2));
        }
    }
    return img;
}

std::vector<int32_t> values(size_t n, int32_t spread) {
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>((i * 37) % 256) * spread / 256;
    return v;
}

// The predictor callback and the score adjustment the matcher puts its
// answer through, for sensor type 29 (the one that installs the table).
void runPredictor(const int32_t* weights, bool fiveMaps) {
    constexpr int W = 50, H = 10;
    static std::vector<uint16_t> a = [] {
        std::vector<uint16_t> m(W * H);
        for (size_t i = 0; i < m.size(); ++i) m[i] = i % 7 == 0 ? 0xFFFF : static_cast<uint16_t>(i * 3 % 600);
        return m;
    }();
    static std::vector<uint16_t> b = [] {
        std::vector<uint16_t> m(W * H);
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint16_t>(i * 97 % 8192);
        return m;
    }();
    static std::vector<uint8_t> c(W * H, 1), d(W * H, 3);
    static const g3_option option = vtfuzz::optionFor(1);
    int32_t rc;
    if (fiveMaps) {
        void* rows[4] = {a.data(), b.data(), c.data(), d.data()};
        void* maps[4] = {&rows[0], &rows[1], &rows[2], &rows[3]};
        rc = IMLmatch_predict_RU528_50x10(maps, W, H, weights);
    } else {
        rc = MLmatch_predict_RU528_50x10(a.data(), b.data(), W, H, weights);
    }
    (void)g3_predictor_adjust(700, rc, &option);
}

// The smallest frame the generator takes, extended by rows and columns
// (rows read the frame, columns the frame with its new rows).
void runEdge(const int32_t* weights, int perSide,
             int (*front)(const uint8_t*, uint8_t*, int*, int*, int, int, const int32_t*, void*)) {
    const ml_edge_generator g = ml_edge_generator_for(perSide, perSide);
    const int W = ml_edge_generator_input_lines(g), H = W;
    const std::vector<uint8_t> img = image(W, H);
    std::vector<uint8_t> work(ml_generate_edge_work_bytes(g, W, H, perSide, perSide));
    std::vector<uint8_t> enlarged(static_cast<size_t>(W + 2 * perSide) * (H + 2 * perSide));
    int w = W, h = H;
    front(img.data(), enlarged.data(), &w, &h, perSide, perSide, weights, work.data());
}

void runFilter(const int32_t* weights, bool superResolution) {
    constexpr int W = 8, H = 8;
    static const std::vector<uint8_t> img = image(W, H);
    uint8_t out[W * H];
    if (superResolution) {
        MLgenerate_SuperResolution(img.data(), out, W, H, weights);
    } else {
        MLgenerate_WettoNormal(img.data(), out, W, H, weights);
    }
}

// A framed 16 x 16 block through one of the four-output block nets.
void runFramedBlock(const int32_t* weights,
                    int32_t (*net)(const int32_t*, int, int, int32_t*, const int32_t*, int32_t*)) {
    static const std::vector<int32_t> framed = [] {
        std::vector<int32_t> f(18 * 18, 0);
        const std::vector<uint8_t> img = image(16, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) f[(y + 1) * 18 + x + 1] = img[y * 16 + x];
        }
        return f;
    }();
    std::vector<int32_t> work(ML_QTY16_WORK_WORDS);
    int32_t out[4];
    net(framed.data(), 16, 16, work.data(), weights, out);
}

void runBlockQuality(const int32_t* weights, bool du616) {
    static const std::vector<uint8_t> img = image(16, 16);
    block_quality_map map{};
    if (du616) {
        MLfinger_detect_three_type_616_16(img.data(), 16, 16, 1, 1, weights, &map);
    } else {
        MLfinger_detect_three_type_16(img.data(), 16, 16, 1, 1, weights, &map);
    }
}

void runDescriptor(const int32_t* weights, bool threeChannel) {
    if (threeChannel) {
        static void* work = ml_vgg_descriptor_init();
        static const std::vector<int32_t> input = values(3 * 18 * 18, 255);
        if (work != nullptr) ml_vgg_descriptor_typical_3channel(input.data(), 16, 16, weights, work);
        return;
    }
    static void* work = MLdescriptor_init();
    static const std::vector<uint8_t> patch = image(18, 18);
    uint8_t descriptor[16] = {};
    if (work != nullptr) MLdescriptor_36(patch.data(), 18, weights, descriptor, work);
}

void runLatent(const int32_t* weights, int which) {
    static const std::vector<int32_t> pair = values(12, 4000);
    static const std::vector<int32_t> strips = values(ML_CNN_LATENT_INPUTS, 2000);
    switch (which) {
        case 0: MLlatent_predict(pair.data(), weights); break;
        case 1: ml_fc3_latent_12(pair.data(), weights); break;
        case 2: MLlatent_predict_G5_pair(pair.data(), weights); break;
        default: ml_cnn_latent_2x400(strips.data(), weights); break;
    }
}

// Runs what reads the table (by its address).
void consume(const int32_t* t) {
    if (t == WGT_IMAGE_MATCH_PREDICT) return runPredictor(t, true);
    if (t == VGG_WEIGHT_RU528_PREDICT) return runPredictor(t, false);
    if (t == VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3 || t == IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3) {
        return runEdge(t, 3, MLgenerate_edge_7to3);
    }
    if (t == VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5) return runEdge(t, 5, MLgenerate_edge_11to5);
    if (t == VGG_WEIGHT_RU528_PREDICT_BOUNDARY) return runEdge(t, 1, MLgenerate_edge);
    if (t == Mar22_srz_e200_SRZ_table) return runFilter(t, true);
    if (t == Sep14_w2n_4031_W2N_table || t == Mar15_w2n_5028_W2N_table || t == Jun01_w2n_1995_W2N_table ||
        t == Feb04_w2n_2000_W2N_table || t == Sep14_h2l_1912_H2l_table || t == Jul16_h2l_2499_H2L_table) {
        return runFilter(t, false);
    }
    if (t == VGG_WEIGHT_DU613_VDM) {
        // The finger-block coverage reads this table itself.
        static const std::vector<uint8_t> img = image(20, 18);
        IP613_check_vdm_coverage(img.data(), 20, 18, 10, 10);
        return;
    }
    if (t == WGT_VDM_528) {
        static const std::vector<uint8_t> img = image(120, 25);
        int coverage = 0;
        IPml_vdm_RU528(img.data(), 120, 25, t, &coverage);
        return;
    }
    if (t == VGG_WEIGHT_BLOCK_QTY_RU528) return runBlockQuality(t, false);
    if (t == VGG_WEIGHT_BLOCK_QTY_RU528_DU616 || t == IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616) {
        return runBlockQuality(t, true);
    }
    if (t == VGG_WEIGHT_BLOCK_QTY_DU616) return runFramedBlock(t, MLqty_predict_DU616_16);
    if (t == VGG_WEIGHT_RA713_QTY) {
        static const std::vector<uint8_t> img = image(32, 32);
        block_quality_map map{};
        MLfinger_detect_three_type(img.data(), 32, 32, 1, 1, t, &map);
        return;
    }
    if (t == VGG_WEIGHT) {
        // The finger-block detector reads this table itself.
        static const std::vector<uint8_t> img = image(48, 40);
        uint8_t record[ID_FINGER_BLOCK_RECORD_BYTES];
        IPvgg_finger_detect(nullptr, img.data(), 48, 40, record);
        return;
    }
    if (t == VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR) return runDescriptor(t, false);
    if (t == VGG_WEIGHT_DESCRIPTOR_3CHANNEL) return runDescriptor(t, true);
    if (t == WGT_LATENT_FC4) return runLatent(t, 0);
    if (t == WGT_LATENT_FC3_12) return runLatent(t, 1);
    if (t == WGT_LATENT_FC6_12) return runLatent(t, 2);
    if (t == WGT_LATENT_CNN_2x400) return runLatent(t, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    vtfuzz::quietAlgorithm();
    WeightFolder& folder = WeightFolder::get();
    const size_t picked = data[0] % g3_weight_table_count;
    const uint8_t mode = data[1];
    std::vector<uint8_t> bytes(data + 2, data + size);
    const size_t exact = g3_weight_tables[picked].count * 4;
    if (mode & 1) {
        std::vector<uint8_t> fitted(exact, 0);
        for (size_t i = 0; !bytes.empty() && i < exact; ++i) fitted[i] = bytes[i % bytes.size()];
        bytes.swap(fitted);
    }
    folder.write(picked, bytes.data(), bytes.size());
    if (mode & 2) {
        for (size_t t = 0; t < g3_weight_table_count; ++t) {
            if (t != picked && g3_weight_tables[t].count == g3_weight_tables[picked].count) {
                folder.write(t, bytes.data(), bytes.size());
            }
        }
    }
    if (g3_dl_init_weight_tables(folder.folder().c_str()) > 0) {
        for (size_t t : folder.written()) consume(g3_weight_tables[t].words);
    }
    folder.restore();
    folder.clear();
    return 0;
}
