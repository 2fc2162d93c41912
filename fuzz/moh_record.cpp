// Host record files of the match-on-host store as the store reads them: the
// input is the file's bytes (first byte even), or (first byte odd) a record
// that is written through the store first, enciphered when of format 2, and
// read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_quiet.h"
#include "LocalStorage_MOH.h"
#include "MOHRecord.h"

namespace {

const std::string& recordPath() {
    static const std::string path = [] {
        // A memory file system where there is one: the store syncs each write.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp == nullptr && access("/dev/shm", W_OK) == 0) tmp = "/dev/shm";
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vt-fuzz-moh-" +
               std::to_string(getpid());
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(recordPath().c_str()); }
} removeAtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    if (size < 1) return 0;
    const char* path = recordPath().c_str();
    if (data[0] & 1) {
        MOHRecord* rec = nullptr;
        const COSRet made = MOHRecord::fromBytes(data + 1, size - 1, &rec);
        if (made != COSRet::OK) return 0;
        const COSRet written = LocalStorage_MOH::writeRecord(path, rec);
        LocalStorage_MOH::freeMOHRecord(rec);
        if (written != COSRet::OK) return 0;
    } else {
        FILE* f = std::fopen(path, "wb");
        if (f == nullptr) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    MOHRecord* back = nullptr;
    LocalStorage_MOH::readRecord(path, &back);
    LocalStorage_MOH::freeMOHRecord(back);
    return 0;
}
