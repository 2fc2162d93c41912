#pragma once
// Sensor captures emulated from large fingerprint images: a window of the
// image, turned by a small angle and scaled down to the sensor's size, as a
// small sensor laid somewhere on the finger would see it.
//
// Coordinates are continuous with the centre of pixel (i, j) at (i, j).
#include <cstdint>

#include "Fvc2002.h"

namespace fpeval {

using fvc2002::Image;

// The small sensors the driver serves. The extraction enlarges a capture by
// its resampling factor (1920/1024 for type 19, 1860/1024 for type 29) to
// the working size; the working image is taken to have the ridge period of a
// 500 dpi image, so a capture is emulated by a window of the working size
// (in 500 dpi pixels) scaled down to the sensor size.
struct Sensor {
    int type;
    int width;         // capture size
    int height;
    int workWidth;     // working size of the extraction
    int workHeight;
    int touches;       // touches of one enrolment (the driver's press count)
};

// Type 19 or 29; nullptr for any other type.
const Sensor* sensor(int type);

// Where a capture is cut: the window's centre, its turn (degrees,
// counter-clockwise on screen: the window's x axis turns towards +y), the
// window's size in image pixels and the capture's size in pixels.
struct Window {
    double cx = 0;
    double cy = 0;
    double angle = 0;
    double width = 0;
    double height = 0;
    int outWidth = 0;
    int outHeight = 0;
};

// The image position of capture pixel (u, v) (fractions allowed: u + 0.5 is
// the right edge of pixel u).
void windowToImage(const Window& w, double u, double v, double* x, double* y);

// Bilinear value at an image position; positions outside the image are
// white (255), the background of the scans.
double sampleBilinear(const Image& image, double x, double y);

// The capture: each pixel is the mean of n x n bilinear samples spread over
// its footprint in the image (n = the window-to-capture ratio rounded up), so
// scaling down averages instead of skipping ridges. Rounded to the nearest
// grey level.
Image cutWindow(const Image& image, const Window& w);

// The window size in image pixels for a sensor on an image of `dpi`, with
// the working size scaled by `scale` (1 = the 500 dpi assumption).
void windowSize(const Sensor& s, int dpi, double scale, double* width, double* height);

// Moves the window's centre so that the turned window lies inside the image
// where it can; along an axis where it is larger than the image it is
// centred on the image (the part outside reads white).
void keepInside(const Image& image, Window* w);

// Random numbers that give the same sequence on every platform: SplitMix64
// over a seed built from the run's seed and a few identifiers.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    static Random forKey(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0);
    uint64_t next();
    // Uniform in [lo, hi).
    double uniform(double lo, double hi);

private:
    uint64_t state_;
};

// Placement of a random touch, as fractions of the allowed range: shifts in
// [-1, 1) of the largest shift, turn in [-1, 1) of the largest turn. Drawn
// apart from the sizes, so the same touch lands on the same spot at every
// scale of a sweep.
struct Placement {
    double dx = 0;
    double dy = 0;
    double turn = 0;
};
Placement randomPlacement(Random& r);

// Largest shift of a touch from the finger's centre along each axis: a
// quarter of the window's longer side. Largest turn: 10 degrees.
constexpr double kShiftFraction = 0.25;
constexpr double kMaxTurnDegrees = 10.0;

// The window of a touch: centred on `centre` moved by the placement, turned,
// then kept inside the image.
Window touchWindow(const Image& image, fvc2002::Point centre, const Sensor& s, double width,
                   double height, const Placement& p);

}  // namespace fpeval
