// Host record files of the match-on-host store as the store reads them: the
// input is the file's bytes (first byte even), or (first byte odd) a record
// that is written through the store first, enciphered when of format 2, and
// read back.
#include <cstddef>
#include <cstdint>

#include "fuzz_quiet.h"
#include "fuzz_scratch.h"
#include "LocalStorage_MOH.h"
#include "MOHRecord.h"

namespace {

const vtfuzz::ScratchFile recordFile("vt-fuzz-moh-");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    if (size < 1) return 0;
    const char* path = recordFile.path();
    if (data[0] & 1) {
        MOHRecord* rec = nullptr;
        const COSRet made = MOHRecord::fromBytes(data + 1, size - 1, &rec);
        if (made != COSRet::OK) return 0;
        const COSRet written = LocalStorage_MOH::writeRecord(path, rec);
        LocalStorage_MOH::freeMOHRecord(rec);
        if (written != COSRet::OK) return 0;
    } else if (!recordFile.write(data + 1, size - 1)) {
        return 0;
    }
    MOHRecord* back = nullptr;
    LocalStorage_MOH::readRecord(path, &back);
    LocalStorage_MOH::freeMOHRecord(back);
    return 0;
}
