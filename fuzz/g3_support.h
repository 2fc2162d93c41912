#pragma once
// The algorithm opened once per process for a sensor type, as the driver
// opens it, so that the template and record decoders have their settings.
#include <cstdint>

#include "DuroAlgorithmAPI.h"
#include "g3_sensor_config.h"
#include "g3_sys.h"
#include "plat_log_linux.h"

namespace vtfuzz {

// The algorithm's trace of refused records, printed on every input, would
// cost more than the decoding: only what is above its error level prints.
inline void quietAlgorithm() { g_log_level = G3_LOG_ERROR + 1; }

inline void openAlgorithmOnce() {
    static const bool opened = [] {
        quietAlgorithm();
        static const uint8_t fresh[64] = {};
        return algorithm_initialization_by_sensor(fresh, sizeof fresh, 19, 0) == 0;
    }();
    (void)opened;
}

// The settings of one of the sensor types the records are read for.
inline g3_option optionFor(uint8_t selector) {
    static const uint32_t types[] = {19, 29};
    g3_option option{};
    (void)g3api_set_opt(types[selector % 2], &option);
    option.learned_descriptor = (selector >> 1) & 1;
    return option;
}

}  // namespace vtfuzz
