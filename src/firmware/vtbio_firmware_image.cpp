#include "vtbio_firmware_image.h"

#include <cstdlib>
#include <cstring>

namespace {

// The separators after the leading character, in order; the last ends the
// text's last field.
constexpr char kSeparators[] = {'.', '.', '_', '|'};
constexpr size_t kFields = sizeof kSeparators;

// Reads one field of at most VTBIO_VERSION_FIELD_MAX characters that ends at
// `separator`; moves `text` past the separator.
bool readField(const char*& text, char separator, unsigned* value) {
    const char* end = std::strchr(text, separator);
    if (end == nullptr) return false;
    const size_t n = static_cast<size_t>(end - text);
    if (n < VTBIO_VERSION_FIELD_MIN || n > VTBIO_VERSION_FIELD_MAX) return false;
    char field[VTBIO_VERSION_FIELD_MAX + 1];
    std::memcpy(field, text, n);
    field[n] = '\0';
    // Leading digits count and the rest is ignored, as "%u" reads them; a
    // sign or a blank that "%u" would take is no digit of a version. Fifteen
    // digits always fit the unsigned long, which is then cut as "%u" cuts.
    if (field[0] < '0' || field[0] > '9') return false;
    *value = static_cast<unsigned>(std::strtoul(field, nullptr, 10));
    text = end + 1;
    return true;
}

}  // namespace

int vtbio_parse_ver_string(const char* text, uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* build) {
    if (text == nullptr || text[0] == '\0') return 0;
    const char* p = text + 1;
    unsigned values[kFields];
    for (size_t i = 0; i < kFields; ++i) {
        if (!readField(p, kSeparators[i], &values[i])) return 0;
    }
    uint8_t* outputs[kFields] = {major, minor, patch, build};
    for (size_t i = 0; i < kFields; ++i) {
        if (outputs[i] != nullptr) *outputs[i] = static_cast<uint8_t>(values[i]);
    }
    return 1;
}

bool vtbio_firmware_image_valid(const uint8_t* image, size_t length) {
    return image != nullptr && length >= VTBIO_FIRMWARE_MAGIC_SIZE && length <= VTBIO_FIRMWARE_MAX_LENGTH &&
           std::memcmp(image, VTBIO_FIRMWARE_MAGIC, VTBIO_FIRMWARE_MAGIC_SIZE) == 0;
}
