#pragma once
// Real fingerprints for tests: the FVC2002 set-B images (D. Maio, D. Maltoni,
// R. Cappelli, J. L. Wayman, A. K. Jain; the organisers' free research
// distribution), read at test time from the evaluation-data folder and never
// copied into the repository, and the sensor windows cut from them.
//
// The folder is the environment variable VT_FVC2002_DIR when it is set, else
// the build's VT_FVC2002_DIR setting. It holds DB1_B .. DB4_B, each with
// fingers 101 .. 110 in 8 impressions ("101_1.tif" .. "110_8.tif").
//
// A sensor window is cut as the reference
// tests/G3Matcher/G3Matcher/kernel/reference/make_extract_fixtures.py cuts
// it: the image halved by 2 x 2 means (about 250 dpi, near the driver's
// sensors), then a window of the sensor's size around the centre of the dark
// (ridge) pixels, moved inside the image where it would cross an edge.
#include <cstdint>
#include <string>
#include <vector>

namespace fvc2002 {

// Grey pixels row by row, 0 black.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Point {
    int x = 0;
    int y = 0;
};

enum class Status {
    Ok,
    NotAvailable,  // the folder or the file is not on this machine: skip
    Invalid,       // a file that is not an image of its database, or a bad request: fail
};

struct Loaded {
    Status status = Status::NotAvailable;
    std::string message;  // why not Ok, naming the file
    Image image;

    bool ok() const { return status == Status::Ok; }
};

struct Database {
    const char* name;  // folder name
    int width;
    int height;
    int dpi;
};

constexpr int kDatabases = 4;
constexpr int kFirstFinger = 101;
constexpr int kLastFinger = 110;
constexpr int kImpressions = 8;
// Files hold a little-endian TIFF header of this size, then the pixels.
constexpr size_t kHeaderSize = 512;

// Database 1 .. 4 (DB1_B .. DB4_B); nullptr for any other number.
const Database* database(int db);

// The folder of the set, as the tests read it now.
std::string dataDir();
// The file of one impression (finger 101 .. 110, impression 1 .. 8); empty for
// numbers outside the set.
std::string imagePath(int db, int finger, int impression);

// Reads an image from the bytes of its file, which must be the uncompressed
// 8-bit grey form of exactly `width` x `height` pixels.
Loaded parseTiff(const std::vector<uint8_t>& file, int width, int height);
// Reads one impression from the folder.
Loaded load(int db, int finger, int impression);

// Half the size, each pixel the rounded mean of a 2 x 2 block; an odd last
// row or column is dropped.
Image halve(const Image& image);
// Integer mean position of the pixels darker than 128; the image's middle
// when none is.
Point darkCentre(const Image& image);
// The `width` x `height` part whose top-left corner is `origin`. Throws
// std::out_of_range unless the part lies inside the image.
Image crop(const Image& image, Point origin, int width, int height);
// Top-left corner of the `width` x `height` window centred on the dark centre
// moved by `offset`, shifted back inside the image where the window would
// cross an edge. Throws std::invalid_argument when the window is larger than
// the image (or empty).
Point windowOrigin(const Image& image, int width, int height, Point offset = {});
// That window's pixels.
Image window(const Image& image, int width, int height, Point offset = {});
// The sensor window of one impression: load, halve, window.
Loaded sensorWindow(int db, int finger, int impression, int width, int height, Point offset = {});

}  // namespace fvc2002
