// The firmware's user table as the plug-in reads it: the input is the table
// file (read through the path override the tests use), the first byte the
// bio id looked up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_quiet.h"
#include "user_info.h"

namespace {

const std::string& tablePath() {
    static const std::string path = [] {
        // A memory file system where there is one: the store syncs each write.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp == nullptr && access("/dev/shm", W_OK) == 0) tmp = "/dev/shm";
        std::string p = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vt-fuzz-bios-" +
                        std::to_string(getpid());
        setenv(BIOS_INFO_PATH_ENV, p.c_str(), 1);
        return p;
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(tablePath().c_str()); }
} removeAtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    if (size < 1) return 0;
    FILE* f = std::fopen(tablePath().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    std::string name;
    std::vector<uint8_t> serial;
    get_user_name_and_sn_by_bio_id(data[0], name, serial);
    return 0;
}
