// Packed SPD mask states as the algorithm restores them, into a state set up
// for the geometry of a sensor type (first byte).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "g3_support.h"
#include "spd_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietAlgorithm();
    static const struct {
        uint8_t type;
        int width, height;
    } geometries[] = {{19, 57, 46}, {29, 120, 25}};
    const auto& g = geometries[data[0] % 2];
    const g3_option option = vtfuzz::optionFor(g.type == 19 ? 0 : 1);
    spd_mask_info state{};
    if (spd_mask_info_init(&state, g.width, g.height, &option) == 0) {
        const std::vector<uint8_t> packed(data + 1, data + size);
        unpack_spd_mask_info(packed.empty() ? data : packed.data(), static_cast<int>(packed.size()), &state);
    }
    spd_mask_info_uninit(&state);
    return 0;
}
