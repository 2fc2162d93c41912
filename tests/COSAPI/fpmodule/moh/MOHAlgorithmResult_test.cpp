// The algorithm's result codes as callers of the match-on-host modules see
// them: every listed value, and the values around them that are not listed.
#include <gtest/gtest.h>

#include <climits>

#include "MOHAlgorithmResult.h"

namespace {

// A raw algorithm result paired with the COSRet value that duro_ret_convert must give for it, held
// as an unsigned 32-bit code.
struct Case {
    int result;
    uint32_t code;
};

TEST(MOHAlgorithmResult, ListedValues) {
    // Several results share each code: 1 and 4 both give 0x80000024, and 0, 2, 101 and 103 all
    // give 0. The table groups rows by code, not by value.
    const Case cases[] = {
        {0, 0},           {2, 0},           {101, 0},         {103, 0},
        {1, 0x80000024},  {4, 0x80000024},  {3, 0x80000023},  {5, 0x80000023},
        {6, 0x80000023},  {7, 0x80000023},  {-7, 0x80000023}, {-8, 0x80000023},
        {-1004, 0x80000023}, {104, 0x8000001E}, {405, 0x8000001E}, {406, 0x8000001E},
        {-3, 0x8000001E}, {-9, 0x8000001E}, {-1020, 0x8000001E}, {-1024, 0x8000001E},
        {-2, 0x8000001F}, {-1003, 0x8000001F}, {-1019, 0x8000001F}, {-1, 0x80000022},
        {-1002, 0x80000022}, {407, 0x8000000A}, {-1015, 0x8000000A}, {-1017, 0x8000000A},
        {408, 0x8000000E}, {-1007, 0x8000000E}, {-1008, 0x8000000E}, {-1010, 0x8000000E},
        {-1012, 0x8000000E}, {-1018, 0x8000000E}, {-1025, 0x8000000E}, {-1028, 0x80000002},
        {-1029, 0x80000002}, {-1030, 0x80000002}, {-1888, 0x80000002}, {-1889, 0x80000002},
        {-1021, 0x80000019}, {-1027, 0x80000019}, {-1022, 0x8000002C}, {-1023, 0x8000002C},
        {-1026, 0x8000002C}, {-1013, 0x80000004}, {-4, 0x80000009}, {-1009, 0x80000009},
        {-1001, 0x8000001A},
    };
    for (const Case& c : cases) {
        // The cast lets the table hold codes as plain hex; the failure message names the raw
        // result, so a wrong row is found at once.
        EXPECT_EQ(static_cast<uint32_t>(duro_ret_convert(c.result)), c.code) << c.result;
    }
}

TEST(MOHAlgorithmResult, UnlistedValuesAreUnknown) {
    // These are neighbours of listed values (8 after 7, -5 and -6 between -4 and -7, -1031 past
    // -1030, -1887 and -1890 around -1888/-1889) plus both int extremes. Each must fall to UNKOWN
    // rather than to a nearby code.
    const int unlisted[] = {8,     -5,    -6,    -1000, -1005, -1006, -1011, -1014, -1016, -1031,
                            102,   105,   404,   409,   -10,   -1032, -1887, -1890, INT_MAX, INT_MIN};
    for (int v : unlisted) EXPECT_EQ(duro_ret_convert(v), COSRet::UNKOWN) << v;
}

}  // namespace
