#pragma once
// The two touch sensors of the match-on-host modules as the enrolment tests
// emulate them: the window each cuts from an FVC2002 impression and the
// touches an enrolment takes.
namespace algotest {

struct Sensor {
    unsigned type;
    int width;
    int height;
    int touches;
};
constexpr Sensor kType19{19, 57, 46, 16};
constexpr Sensor kType29{29, 120, 25, 20};

}  // namespace algotest
