/*
 * Finds the image folder from the environment or the build default and maps database, finger and
 * impression numbers to file paths. It accepts a file only when parseTiff finds the fixed 512-byte
 * little-endian header with the expected tags and exactly width x height pixels after it. halve,
 * darkCentre, windowOrigin and crop then cut the sensor window, and sensorWindow chains load,
 * halve and window. A missing folder or file yields NotAvailable and every other failure Invalid,
 * so tests skip on machines without the data and fail on damaged files. The build must define the
 * default folder.
 */
#include "Fvc2002.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef VT_FVC2002_DEFAULT_DIR
#error "VT_FVC2002_DEFAULT_DIR must name the folder of the FVC2002 set-B images"
#endif

namespace fvc2002 {

namespace {

// Indexed by database number minus one. Each entry gives the folder name, the width and height
// that parseTiff demands of that database's files, and the dpi.
constexpr Database kDatabaseTable[kDatabases] = {
    {"DB1_B", 388, 374, 500},
    {"DB2_B", 296, 560, 569},
    {"DB3_B", 300, 300, 500},
    {"DB4_B", 288, 384, 500},
};

// TIFF tags the grey files carry, and the values this reader accepts.
constexpr uint16_t kTagWidth = 256;
constexpr uint16_t kTagHeight = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
// TIFF field types: SHORT values take 16 bits and LONG values 32.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// Reads are unchecked. parseTiff's size check leaves at least 513 bytes, and every offset it
// passes lies inside the 512-byte header.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Little-endian: the bytes 08 00 00 00 give 8.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The image stays empty and status is anything but Ok, so callers can test ok() and print message.
Loaded failure(Status status, std::string message) {
    Loaded l;
    l.status = status;
    l.message = std::move(message);
    return l;
}

}  // namespace

// 1 gives DB1_B. 0, 5 or a negative number give nullptr.
const Database* database(int db) { return db >= 1 && db <= kDatabases ? &kDatabaseTable[db - 1] : nullptr; }

// Read on every call, so a test that changes VT_FVC2002_DIR at run time redirects later loads. An
// empty variable counts as unset.
std::string dataDir() {
    const char* env = std::getenv("VT_FVC2002_DIR");
    return env != nullptr && *env != '\0' ? env : VT_FVC2002_DEFAULT_DIR;
}

// (3, 110, 8) gives <dir>/DB3_B/110_8.tif. An empty string marks numbers outside the set, and load
// turns it into Invalid.
std::string imagePath(int db, int finger, int impression) {
    const Database* d = database(db);
    if (d == nullptr || finger < kFirstFinger || finger > kLastFinger || impression < 1 || impression > kImpressions) {
        return {};
    }
    return dataDir() + "/" + d->name + "/" + std::to_string(finger) + "_" + std::to_string(impression) + ".tif";
}

Loaded parseTiff(const std::vector<uint8_t>& file, int width, int height) {
    if (width < 1 || height < 1) {
        return failure(Status::Invalid, "image size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // 5 x 3 expects 527 bytes. A transposed 3 x 5 file also has 527 bytes, so it passes here and
    // is caught by the width and height tags.
    const size_t expected = kHeaderSize + static_cast<size_t>(width) * height;
    if (file.size() != expected) {
        return failure(Status::Invalid, "file of " + std::to_string(file.size()) + " bytes, " +
                                            std::to_string(expected) + " expected for " + std::to_string(width) +
                                            "x" + std::to_string(height));
    }
    // "II" followed by 42 in little-endian order is the little-endian TIFF signature. "MM" files
    // are refused.
    if (!(file[0] == 'I' && file[1] == 'I' && le16(file, 2) == 42)) {
        return failure(Status::Invalid, "not a little-endian TIFF file");
    }
    // The directory of tags must lie in the header.
    const uint32_t dir = le32(file, 4);
    // The 2-byte entry count must fit inside the header. A directory at 511 is refused because 511
    // > 510.
    if (dir < 8 || dir > kHeaderSize - 2) {
        return failure(Status::Invalid, "tag directory outside the header");
    }
    const size_t entries = le16(file, dir);
    // Each entry is 12 bytes. With the directory at 8, 42 entries need 8 + 2 + 504 = 514 > 512
    // bytes and are refused. The count is at most 65535, so the sum cannot overflow.
    if (dir + 2 + entries * 12 > kHeaderSize) {
        return failure(Status::Invalid, "tag directory outside the header");
    }
    int seenWidth = -1;
    int seenHeight = -1;
    // Entries whose count is not 1, or whose type is neither SHORT nor LONG, are skipped. Unknown
    // tags pass without a check.
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = dir + 2 + i * 12;
        const uint16_t tag = le16(file, at);
        const uint16_t type = le16(file, at + 2);
        if (le32(file, at + 4) != 1 || (type != kTypeShort && type != kTypeLong)) {
            continue;  // no tag this reader checks has more than one value
        }
        // A SHORT value sits in the first two bytes of the 4-byte value field.
        const uint32_t value = type == kTypeShort ? le16(file, at + 8) : le32(file, at + 8);
        const bool wrong = (tag == kTagBitsPerSample && value != 8) || (tag == kTagCompression && value != 1) ||
                           (tag == kTagSamplesPerPixel && value != 1) ||
                           (tag == kTagStripOffsets && value != kHeaderSize);
        if (wrong) {
            return failure(Status::Invalid, "tag " + std::to_string(tag) + " is " + std::to_string(value) +
                                                ": not uncompressed 8-bit grey after the header");
        }
        if (tag == kTagWidth) {
            seenWidth = static_cast<int>(value);
        } else if (tag == kTagHeight) {
            seenHeight = static_cast<int>(value);
        }
    }
    // A missing width or height tag leaves -1 and fails here. When a tag repeats, the last value
    // wins.
    if (seenWidth != width || seenHeight != height) {
        return failure(Status::Invalid, "tags give " + std::to_string(seenWidth) + "x" + std::to_string(seenHeight) +
                                            ", " + std::to_string(width) + "x" + std::to_string(height) +
                                            " expected");
    }
    Loaded l;
    l.status = Status::Ok;
    l.image.width = width;
    l.image.height = height;
    // The size check guarantees this copies exactly width * height bytes.
    l.image.pixels.assign(file.begin() + kHeaderSize, file.end());
    return l;
}

// Checks run in order: numbers, folder, file, regular file, read, parse. Only a missing folder or
// file is NotAvailable, so a folder standing where a file should be is Invalid.
Loaded load(int db, int finger, int impression) {
    const std::string path = imagePath(db, finger, impression);
    if (path.empty()) {
        return failure(Status::Invalid, "no image " + std::to_string(db) + "/" + std::to_string(finger) + "_" +
                                            std::to_string(impression) + " in FVC2002 set B");
    }
    std::error_code ec;
    // The error_code overloads keep filesystem errors from throwing. An error counts as false.
    if (!std::filesystem::is_directory(dataDir(), ec)) {
        return failure(Status::NotAvailable, "FVC2002 images not on this machine: no folder " + dataDir() +
                                                 " (set VT_FVC2002_DIR)");
    }
    if (!std::filesystem::exists(path, ec)) {
        return failure(Status::NotAvailable, "FVC2002 image not on this machine: no file " + path +
                                                 " (set VT_FVC2002_DIR)");
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        return failure(Status::Invalid, path + " is not a file");
    }
    // Opening at the end lets tellg give the size. A failed open makes tellg return -1, the vector
    // has size 0, and the stream check below reports the file as unreadable. An empty file reads
    // fine and is then refused by parseTiff's size check.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> file(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (!in || !in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
        return failure(Status::Invalid, path + " cannot be read");
    }
    // Never null here, because imagePath already accepted db.
    const Database* d = database(db);
    Loaded l = parseTiff(file, d->width, d->height);
    if (!l.ok()) {
        // Prefixes the path so every parse failure names its file.
        l.message = path + ": " + l.message;
    }
    return l;
}

// Each output pixel is (sum of the 2 x 2 block + 2) / 4. {1,2,3,4}: (10 + 2) / 4 = 3. A sum of 2
// gives 1, so halves round up. Integer division drops an odd edge: 5 x 3 becomes 2 x 1, and 1 x 1
// becomes an empty 0 x 0.
Image halve(const Image& image) {
    Image out;
    out.width = image.width / 2;
    out.height = image.height / 2;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int sum = image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) +
                            image.at(2 * x + 1, 2 * y + 1);
            out.pixels[static_cast<size_t>(y) * out.width + x] = static_cast<uint8_t>((sum + 2) / 4);
        }
    }
    return out;
}

// The sums are 64-bit, and the final division truncates. Dark pixels at (6,5), (7,5) and (8,6)
// give (21/3, 16/3) = (7, 5). Exactly 128 is not dark.
Point darkCentre(const Image& image) {
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) < 128) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    if (n == 0) {
        // A 9 x 5 image with no dark pixel gives (4, 2).
        return {image.width / 2, image.height / 2};
    }
    return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

Image crop(const Image& image, Point origin, int width, int height) {
    // The bounds are written as origin <= size - extent, so origin + extent is never computed.
    if (width < 1 || height < 1 || origin.x < 0 || origin.y < 0 || origin.x > image.width - width ||
        origin.y > image.height - height) {
        throw std::out_of_range("crop " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                                std::to_string(origin.x) + "," + std::to_string(origin.y) + " outside " +
                                std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Row y of the output starts at pixel (origin.x, origin.y + y) of the source and copies
        // width pixels.
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(origin.y + y) * image.width + origin.x;
        out.pixels.insert(out.pixels.end(), row, row + width);
    }
    return out;
}

Point windowOrigin(const Image& image, int width, int height, Point offset) {
    // Throws invalid_argument, unlike crop's out_of_range. Past this check both clamp ranges are
    // non-empty.
    if (width < 1 || height < 1 || width > image.width || height > image.height) {
        throw std::invalid_argument("window " + std::to_string(width) + "x" + std::to_string(height) +
                                    " does not fit " + std::to_string(image.width) + "x" +
                                    std::to_string(image.height));
    }
    const Point c = darkCentre(image);
    // The origin is centre + offset - half the window, clamped. With centre (7,5) in a 10 x 8
    // image and a 4 x 2 window: offset (0,0) gives (5,4), and offset (9,9) gives (14,13), clamped
    // to (6,6).
    return {std::clamp(c.x + offset.x - width / 2, 0, image.width - width),
            std::clamp(c.y + offset.y - height / 2, 0, image.height - height)};
}

Image window(const Image& image, int width, int height, Point offset) {
    // A clamped origin always passes crop's check, so crop does not throw here. Only
    // windowOrigin's size check can throw.
    return crop(image, windowOrigin(image, width, height, offset), width, height);
}

Loaded sensorWindow(int db, int finger, int impression, int width, int height, Point offset) {
    Loaded l = load(db, finger, impression);
    if (!l.ok()) {
        return l;
    }
    const Image half = halve(l.image);
    // Checking here returns Invalid instead of letting windowOrigin throw. DB3's 300 x 300 halves
    // to 150 x 150, so a 151-wide window is refused.
    if (width < 1 || height < 1 || width > half.width || height > half.height) {
        return failure(Status::Invalid, "window " + std::to_string(width) + "x" + std::to_string(height) +
                                            " does not fit the halved " + std::to_string(half.width) + "x" +
                                            std::to_string(half.height));
    }
    // Status stays Ok and message stays empty. Only the image is replaced by the window.
    l.image = window(half, width, height, offset);
    return l;
}

}  // namespace fvc2002
