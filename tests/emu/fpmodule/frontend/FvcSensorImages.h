#pragma once
// Real fingers for a match-on-host module served to another process: each
// capture is a window of an FVC2002 set-B impression (tests/support/fvc, read
// at run time, never copied), cut at the sensor's own scale and sent in the
// sensor's own orientation, so that the host's preparation (transpose,
// rescale) turns it back into the image its algorithm is tuned for.
//
// The scale: the host's algorithm brings every prepared image to its working
// resolution of about 500 dpi (ZE520: 57 x 46 times 1920/1024 is 107 x 86;
// RU528: 120 x 25 times 1860/1024 is 218 x 45). A sensor image therefore
// covers that many pixels of a 500-dpi impression; the window is cut that
// large from the impression (scaled by the database's own resolution) and
// averaged down to the sensor's raw size.
//
// Which impression: a finger event that names one shows it, centred on the
// finger; otherwise the finger's touches count up from 0 and touch k shows
// impression 1 + k % 3, moved as a finger moves between touches
// (fvc2002::touchOffset), as an enrolment takes it.
#include "FingerEvents.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fpemu {

// The part of an impression a sensor captures.
struct FvcSensorScale {
    int cosType;
    int patchWidth;   // the image as the finger lies on the sensor
    int patchHeight;
    int spanWidth;    // the pixels of a 500-dpi impression the patch covers
    int spanHeight;
    bool transposed;  // the module sends the patch's transpose (patchHeight x patchWidth, row by row)
};

const FvcSensorScale* findFvcSensorScale(int cosType);

// Averages the `width` x `height` grey image down (or up) to `outWidth` x
// `outHeight`: each output pixel is the mean of the input area it covers,
// partly covered input pixels weighted by their share, rounded.
std::vector<uint8_t> resampleByArea(const std::vector<uint8_t>& pixels, int width, int height, int outWidth,
                                    int outHeight);

// The raw image of one capture of finger `event.finger` (101 .. 110) from
// database `db` (1 .. 4) at the sensor of `cosType`; empty with the reason in
// error when it cannot be made (no such finger, images missing).
std::vector<uint8_t> fvcRawImage(int db, int cosType, const FingerEvent& event, int touch, std::string* error);

// Checks that the images of database `db` are on this machine and that the
// module of `cosType` has a scale; false with the reason in error.
bool fvcImagesAvailable(int db, int cosType, std::string* error);

}  // namespace fpemu
