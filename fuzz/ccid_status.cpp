// A CCID reader's reply headers and interrupt messages as the reader
// transport reads them: the verdict on a bulk reply (its length field and
// error byte) and the slot changes of a NotifySlotChange message. The first
// byte picks which; the rest is the reader's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CCID_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The slot changes are printed for the user; here they go nowhere.
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    if (data[0] & 1) {
        CCID_Inner_ReportSlotChanges(p, bytes.size());
    } else {
        CCID_Inner_Ret_CCID2DeviceIo_Status(p, bytes.size());
    }
    return 0;
}
