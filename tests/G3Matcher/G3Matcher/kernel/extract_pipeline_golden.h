#pragma once
// Written by reference/pipeline_reference.py from its own model of the whole
// extraction; do not edit by hand. Per case: result, feature count, size,
// coverage and quality bytes, map size, and the length and FNV-1a 64 hash of
// the compressed 'G' record.
#include <cstdint>

struct PipelineGolden {
    const char* name;
    int result;
    int count;
    int width;
    int height;
    int coverage;
    int quality;
    int mapWidth;
    int mapHeight;
    int recordLength;
    uint64_t recordHash;
};

constexpr PipelineGolden kPipelineGolden[] = {
    {"t19_101_1", 0, 64, 107, 86, 128, 0, 22, 17, 4427, 0xf4722ca44e7a03b1ull},
    {"t19_102_3", 0, 53, 107, 86, 127, 0, 22, 17, 3668, 0x6727854824f8fa02ull},
    {"t19_105_2", 0, 67, 107, 86, 128, 0, 22, 17, 4634, 0x5e2654d7e7d6d74eull},
    {"t29_101_1", 0, 159, 218, 56, 112, 98, 50, 10, 23757, 0x3426a6ed7585bcf6ull},
    {"t29_104_4", 0, 149, 218, 56, 126, 98, 50, 10, 23067, 0x89468373bbc4471bull},
    {"t29_108_1", 0, 104, 218, 56, 128, 98, 50, 10, 19962, 0x5d1be508eecd12faull},
    {"t19_rated", 0, 53, 107, 86, 127, 20, 22, 17, 3668, 0x007858e4b5d699aeull},
    {"t19_bsd_bgsub", 0, 66, 107, 86, 126, 0, 22, 17, 4565, 0x2c9510d730b26c32ull},
    {"t19_no_coverage", 0, 53, 107, 86, 128, 0, 22, 17, 3668, 0xa802aa4b89d651b3ull},
    {"t23_map", 0, 45, 107, 86, 128, 98, 22, 17, 3165, 0xd47db11f94b3eff6ull},
    {"t23_rects", 0, 27, 107, 86, 128, 98, 22, 17, 1923, 0x3ddcc17ff3c00432ull},
};
