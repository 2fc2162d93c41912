// Template and probe envelopes as the algorithm opens them. The first byte
// picks the decoder; with bit 2 set the rest is first sealed in an envelope
// of the matching key (so that the fuzzer reaches the body), otherwise it is
// taken as the envelope itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "g3_lib.h"
#include "g3_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::openAlgorithmOnce();
    const uint8_t selector = data[0];
    const int mode = selector % 3;  // 0 enrol template, 1 probe, 2 the envelope alone
    const int key = mode == 0 ? G3API_KEY_TEMPLATE : mode == 1 ? G3API_KEY_PROBE : (selector >> 3) & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((selector & 4) && !bytes.empty()) {
        int length = static_cast<int>(bytes.size());
        bytes.resize(bytes.size() + G3API_ENVELOPE_BYTES);
        if (g3api_encrypt_feature(bytes.data(), &length, key) != G3API_OK) return 0;
        bytes.resize(static_cast<size_t>(length));
    }
    if (bytes.empty()) return 0;
    const int length = static_cast<int>(bytes.size());
    if (mode == 0) {
        g3_enroll_feature* enroll = nullptr;
        uint8_t counter = 0;
        g3_unpack_enroll_template(&enroll, bytes.data(), length, &counter);
        g3_free_enroll_feature(enroll);
    } else if (mode == 1) {
        g3_features* set = nullptr;
        g3_unpack_verify_template(&set, bytes.data(), length);
        g3_free_features(set);
    } else {
        int opened = length;
        g3api_decrypt_feature(bytes.data(), &opened, key);
    }
    return 0;
}
