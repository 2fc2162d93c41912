// Writes the C++ source of the module firmware the driver carries: the vendor
// image read from a file, or a deterministic stand-in of a given length that
// opens with the firmware magic and the version text. Runs at build time.
//
//   vt_fwembed --out FILE.cpp --version TEXT (--image PATH | --standin LENGTH)
//
// The image must pass the driver's own checks (magic, length) and the version
// text must parse, else nothing is written and the build stops.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vtbio_firmware_image.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: vt_fwembed --out FILE.cpp --version TEXT (--image PATH | --standin LENGTH)\n");
    return 2;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The stand-in: the magic, the version text with its NUL, then bytes of a
// fixed xorshift sequence, so that every build carries the same image.
std::vector<uint8_t> standIn(size_t length, const std::string& version) {
    std::vector<uint8_t> image(length);
    size_t at = 0;
    for (uint8_t b : VTBIO_FIRMWARE_MAGIC) {
        if (at < length) image[at++] = b;
    }
    for (size_t i = 0; i <= version.size() && at < length; ++i) image[at++] = static_cast<uint8_t>(version.c_str()[i]);
    uint32_t state = 0x56543230u;  // "VT20"
    for (; at < length; ++at) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[at] = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

// The version text as a C++ string literal.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool writeSource(const std::string& path, const std::vector<uint8_t>& image, const std::string& version,
                 bool isStandIn, const std::string& origin) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "// Generated at build time by vt_fwembed from %s. Do not edit.\n", origin.c_str());
    std::fprintf(f, "#include \"vtbio_firmware_image.h\"\n\n");
    std::fprintf(f, "extern const char g_firmware_version_vt209[] = %s;\n", literal(version).c_str());
    std::fprintf(f, "extern const size_t g_firmware_length_vt209 = %zu;\n", image.size());
    std::fprintf(f, "extern const bool g_firmware_is_standin_vt209 = %s;\n", isStandIn ? "true" : "false");
    std::fprintf(f, "extern const uint8_t g_firmware_data_vt209[] = {\n");
    for (size_t i = 0; i < image.size(); ++i) {
        std::fprintf(f, "%s0x%02x,%s", i % 16 == 0 ? "    " : "", image[i], i % 16 == 15 ? "\n" : "");
    }
    std::fprintf(f, "\n};\n");
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string version;
    std::string imagePath;
    std::string standInLength;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--out") {
            out = value;
        } else if (option == "--version") {
            version = value;
        } else if (option == "--image") {
            imagePath = value;
        } else if (option == "--standin") {
            standInLength = value;
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || out.empty() || imagePath.empty() == standInLength.empty()) return usage();

    if (!vtbio_parse_ver_string(version.c_str(), nullptr, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "vt_fwembed: the version text \"%s\" does not read as V<major>.<minor>.<patch>_<build>|\n",
                     version.c_str());
        return 1;
    }

    std::vector<uint8_t> image;
    std::string origin;
    if (!imagePath.empty()) {
        if (!readFile(imagePath, image)) {
            std::fprintf(stderr, "vt_fwembed: cannot read %s: %s\n", imagePath.c_str(), std::strerror(errno));
            return 1;
        }
        origin = "the firmware image " + imagePath.substr(imagePath.find_last_of('/') + 1);
    } else {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(standInLength.c_str(), &end, 10);
        if (errno != 0 || end == standInLength.c_str() || *end != '\0') return usage();
        image = standIn(static_cast<size_t>(n), version);
        origin = "the stand-in generator";
    }
    if (!vtbio_firmware_image_valid(image.data(), image.size())) {
        std::fprintf(stderr,
                     "vt_fwembed: the image (%zu bytes) is no module firmware: it must open with "
                     "6F 00 40 02 \"DURO\" and be at most %zu bytes\n",
                     image.size(), VTBIO_FIRMWARE_MAX_LENGTH);
        return 1;
    }
    if (!writeSource(out, image, version, imagePath.empty(), origin)) {
        std::fprintf(stderr, "vt_fwembed: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
