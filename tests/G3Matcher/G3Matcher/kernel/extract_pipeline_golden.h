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
    {"t19_101_1", 0, 64, 107, 86, 128, 0, 22, 17, 4427, 0xbec2f0d976644d68ull},
    {"t19_102_3", 0, 53, 107, 86, 127, 0, 22, 17, 3668, 0x9a4ab0d460005120ull},
    {"t19_105_2", 0, 67, 107, 86, 128, 0, 22, 17, 4634, 0x81804f0d5e5b4ba4ull},
    {"t29_101_1", 0, 159, 218, 56, 112, 98, 50, 10, 23757, 0xd0c000020df0f6ccull},
    {"t29_104_4", 0, 149, 218, 56, 126, 98, 50, 10, 23067, 0xfa06767e371012f8ull},
    {"t29_108_1", 0, 104, 218, 56, 128, 98, 50, 10, 19962, 0x42afc580b4285012ull},
    {"t19_rated", 0, 53, 107, 86, 127, 20, 22, 17, 3668, 0xb7114b72a787a46cull},
    {"t19_bsd_bgsub", 0, 66, 107, 86, 126, 0, 22, 17, 4565, 0x2424f2fbfb5d9c6cull},
    {"t19_no_coverage", 0, 53, 107, 86, 128, 0, 22, 17, 3668, 0xd466d0d6057f7225ull},
    {"t23_map", 0, 45, 107, 86, 128, 98, 22, 17, 3165, 0xa03d2614051e8eceull},
    {"t23_rects", 0, 27, 107, 86, 128, 98, 22, 17, 1923, 0xdb1c4a168ce6d82full},
};
