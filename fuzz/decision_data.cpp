// The decision data the algorithm is opened with (what it handed back,
// enciphered, at its last closing), for a sensor type of the first byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "g3_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietAlgorithm();
    static const unsigned types[] = {0, 19, 29};
    const std::vector<uint8_t> blob(data + 1, data + size);
    algorithm_initialization_by_sensor(blob.empty() ? data : blob.data(), blob.size(), types[data[0] % 3], 0);
    uint8_t out[64];
    algorithm_uninitialization(out, sizeof out);
    return 0;
}
