#pragma once
// The module families the emulator can be on a serial line (the DeviceIo
// serial device type): the match-on-chip modules (COS types 20, 47, 211,
// 214 and 216) and the match-on-host modules (52, 144, 156 and 157). The
// same module firmware serves them; on a serial line it also takes the
// line's own commands (line speed 0xA0, serial number 0xA2, line
// calibration 0xA5 with its 0x55 0xAA pattern), keeps its index table at 32
// bytes (slots 0 to 255), and delivers its raw image in chunks (0x46, 0x47).
// A match-on-host module answers the store and matching commands with
// "not supported" and delivers captures instead (0x20, 0x21, 0x22) at the
// raw size of its sensor; a capture stays armed from 0x20 until 0xF2. On
// these modules 0x46 and 0x47 read and write the three sensor parameters,
// as on USB.
//
// The serial loaders are not emulated: a module switched to its loader
// answers no module command.
#include <array>
#include <cstdint>

#include "FpModuleConfig.h"

namespace fpemu {

inline constexpr int32_t kSerialDeviceType = 0x14;

inline constexpr std::array<ModuleFamily, 9> kSerialModuleFamilies = {{
    {20, kSerialDeviceType, 0, 0, false, 32},
    {47, kSerialDeviceType, 0, 0, false, 32},
    {211, kSerialDeviceType, 0, 0, false, 227},
    {214, kSerialDeviceType, 0, 0, false, 227},
    {216, kSerialDeviceType, 0, 0, false, 227},
    {52, kSerialDeviceType, 0, 0, false, 32},
    {144, kSerialDeviceType, 0, 0, false, 32},
    {156, kSerialDeviceType, 0, 0, false, 32},
    {157, kSerialDeviceType, 0, 0, false, 32},
}};

// What a serial family adds to its row: whether it matches on the host, and
// the raw size of its sensor's images (0: the configuration's image size).
struct SerialLineTraits {
    int cosType;
    bool hostMatching;
    uint16_t rawWidth;
    uint16_t rawHeight;
    // The line's own commands (speed, serial number, line calibration); a
    // module that keeps the table and the chunked image off a serial line
    // has none.
    bool lineCommands = true;
};

inline constexpr std::array<SerialLineTraits, 9> kSerialLineTraits = {{
    {20, false, 0, 0},
    {47, false, 0, 0},
    {211, false, 0, 0},
    {214, false, 0, 0},
    {216, false, 0, 0},
    {52, true, 0, 0},
    {144, true, 64, 80},    // the ZE520 sensor: 80 rows of 64 bytes
    {156, true, 120, 25},   // the RU528 sensor
    {157, true, 120, 25},
}};

const SerialLineTraits* findSerialLineTraits(int cosType);
const ModuleFamily* findSerialModuleFamily(int cosType);
// The traits of a module that keeps the 32-byte table and the chunked
// image: a serial one, or the module on USB mass storage
// (FpMassStorageFamilies.h).
const SerialLineTraits* findLineTraits(int cosType);

// Speed codes of the line-speed command: 9600, 19200, 38400, 57600 and
// 115200 baud.
inline constexpr std::array<uint32_t, 5> kLineSpeeds = {9600, 19200, 38400, 57600, 115200};
// Each raw-image chunk holds at most this many bytes.
inline constexpr size_t kImageChunkSize = 3400;
// The index table of the serial modules: slots 0 to 255.
inline constexpr size_t kSerialIndexTableBytes = 32;

}  // namespace fpemu
