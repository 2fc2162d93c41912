#pragma once
// The module firmware the driver carries, and the rules an image and its
// version text must meet before the driver lets a loader write it.
//
// The build generates the image's definitions: a deterministic stand-in of the
// vendor image's length, header and version text, or the vendor image file
// given to the build (see README.md).
#include <cstddef>
#include <cstdint>

extern const char g_firmware_version_vt209[];
extern const size_t g_firmware_length_vt209;
extern const uint8_t g_firmware_data_vt209[];
// True when the image built in is the generated stand-in, which no real
// module can run.
extern const bool g_firmware_is_standin_vt209;

// Every module firmware image opens with these bytes.
constexpr uint8_t VTBIO_FIRMWARE_MAGIC[] = {0x6F, 0x00, 0x40, 0x02, 'D', 'U', 'R', 'O'};
constexpr size_t VTBIO_FIRMWARE_MAGIC_SIZE = sizeof VTBIO_FIRMWARE_MAGIC;
// The largest image a module takes: the room of its firmware store.
constexpr size_t VTBIO_FIRMWARE_MAX_LENGTH = 0x00100000;
// Characters of one version field, at least and at most.
constexpr size_t VTBIO_VERSION_FIELD_MIN = 1;
constexpr size_t VTBIO_VERSION_FIELD_MAX = 15;

// Reads a version text "V<major>.<minor>.<patch>_<build>|": one leading
// character, then four fields of 1 to 15 characters between the separators,
// each read as an unsigned decimal number from its leading digits (trailing
// characters are ignored; a field without leading digits is invalid) and
// kept in 8 bits. Returns 1 with the four numbers, or 0 (the outputs are then
// not written). Any output may be null.
int vtbio_parse_ver_string(const char* text, uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* build);

// Whether an image may be handed to a loader: present, at least as long as
// the magic, no longer than a module's firmware store, opening with the magic.
bool vtbio_firmware_image_valid(const uint8_t* image, size_t length);
