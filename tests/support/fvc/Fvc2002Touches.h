#pragma once
// A series of enrolment touches cut from FVC2002 impressions: touch k is a
// sensor window of impression 1 + k % 3, moved from the window's usual place
// as a finger moves between touches (a small spiral of offsets, in pixels of
// the halved image).
#include "Fvc2002.h"

namespace fvc2002 {

// A touch sensor of the match-on-host modules as the tests emulate it: the
// window it cuts from an impression and the touches an enrolment takes.
struct TouchSensor {
    unsigned type;
    int width;
    int height;
    int touches;
};
constexpr TouchSensor kSensorType19{19, 57, 46, 16};
constexpr TouchSensor kSensorType29{29, 120, 25, 20};

constexpr int kTouchOffsets = 20;

inline Point touchOffset(int k) {
    static constexpr Point kSteps[kTouchOffsets] = {
        {0, 0},    {8, 0},   {-8, 0}, {0, 8},   {0, -8}, {10, 10}, {-10, 10},
        {10, -10}, {-10, -10}, {16, 0}, {-16, 0}, {0, 14}, {0, -14}, {6, 4},
        {-6, -4},  {4, -6},  {-4, 6}, {12, 4},  {-12, -4}, {2, 2}};
    return kSteps[k % kTouchOffsets];
}

inline int touchImpression(int k) { return 1 + k % 3; }

// Touch k of a finger as a sensor window of width x height.
inline Loaded touchWindow(int db, int finger, int k, int width, int height) {
    return sensorWindow(db, finger, touchImpression(k), width, height, touchOffset(k));
}

}  // namespace fvc2002
