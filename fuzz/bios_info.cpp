// The firmware's user table as the plug-in reads it: the input is the table
// file (read through the path override the tests use), the first byte the
// bio id looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_quiet.h"
#include "fuzz_scratch.h"
#include "user_info.h"

namespace {

const vtfuzz::ScratchFile& tableFile() {
    static const vtfuzz::ScratchFile file("vt-fuzz-bios-");
    static const int pointed = setenv(BIOS_INFO_PATH_ENV, file.path(), 1);
    (void)pointed;
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    if (size < 1) return 0;
    if (!tableFile().write(data + 1, size - 1)) return 0;
    std::string name;
    std::vector<uint8_t> serial;
    get_user_name_and_sn_by_bio_id(data[0], name, serial);
    return 0;
}
