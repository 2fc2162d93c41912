// 'G' feature records and 'E' enrol records as the matcher reads them back.
// The first byte picks the record kind and the settings; the rest is the
// record, in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "g3_constants.h"
#include "g3_lib.h"
#include "g3_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietAlgorithm();
    const uint8_t selector = data[0];
    const g3_option option = vtfuzz::optionFor(selector);
    const std::vector<uint8_t> record(data + 1, data + size);
    const uint8_t* bytes = record.empty() ? data : record.data();
    if (selector & 4) {
        g3_enroll_feature* enroll = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
        if (enroll == nullptr) return 0;
        g3_decompress_enroll_feature(enroll, bytes, static_cast<uint32_t>(record.size()), &option);
        g3_free_enroll_feature(enroll);
    } else {
        g3_features* set = nullptr;
        g3_decompress_feature(&set, bytes, static_cast<uint32_t>(record.size()), &option);
        g3_free_features(set);
    }
    return 0;
}
