#pragma once
// Values that the emulated fingerprint module holds as its own and that the
// host driver must hold too: the guard words of the loader switch and of the
// firmware erase, and the module's SM2 keys. Real modules take them from
// their firmware; the emulator keeps every one of them here, in one place,
// so that they can be compared with the host's settings side by side.
//
// These are test keys, made for the emulator only. No real module holds them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace fpemu {

// Guard word of the first form of the switch to loader mode (command 0xFD):
// the form the firmware expects up to version 3.1.67.
inline constexpr std::array<uint8_t, 4> kToLoaderGuardV1 = {0x56, 0x54, 0x4C, 0x31};  // "VTL1"
// Guard word of the second form, expected by firmware 3.0.68 / 3.1.68 and later.
inline constexpr std::array<uint8_t, 4> kToLoaderGuardV2 = {0x56, 0x54, 0x4C, 0x32};  // "VTL2"

// The 128-byte block that must accompany the erase of the user firmware
// (command 0xFE): the text "VT209 ERASE COS!" followed by a byte run in
// which byte i holds (i * 7 + 0x3C) mod 256.
inline constexpr std::array<uint8_t, 128> kClearGuardBlock = [] {
    std::array<uint8_t, 128> block{};
    constexpr char text[] = "VT209 ERASE COS!";
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = i < sizeof(text) - 1 ? static_cast<uint8_t>(text[i])
                                        : static_cast<uint8_t>(i * 7 + 0x3C);
    return block;
}();

// SM2 key pair with which the host wraps the link session key (command 0xB5).
// The host holds the public half (X || Y), the module the private half.
inline constexpr std::array<uint8_t, 32> kKeyWrapPrivateKey = {
    0x83, 0xc2, 0xb0, 0xa1, 0xec, 0x96, 0xd2, 0xf2, 0x8a, 0x4f, 0x21, 0xae, 0x24, 0xd8, 0xf3, 0x60,
    0xa2, 0xe1, 0x1f, 0x46, 0x6b, 0xe0, 0x74, 0xaa, 0xeb, 0x51, 0x0e, 0x93, 0xee, 0xaf, 0x1a, 0x83};
inline constexpr std::array<uint8_t, 64> kKeyWrapPublicKey = {
    0xb3, 0xaf, 0x72, 0x22, 0xaa, 0x21, 0x3e, 0xd8, 0x90, 0x12, 0x34, 0x4c, 0xfc, 0x7c, 0x75, 0x65,
    0xad, 0xc9, 0x0d, 0x7d, 0x36, 0xc9, 0x04, 0x4a, 0xd0, 0x93, 0x7e, 0x31, 0x72, 0x5d, 0x2b, 0x67,
    0xe8, 0x4a, 0x00, 0xd6, 0x91, 0x17, 0x4f, 0x3c, 0x35, 0x81, 0x9b, 0x1c, 0x90, 0x79, 0x0a, 0xa2,
    0x50, 0x5f, 0x69, 0x3e, 0x41, 0x76, 0xa4, 0x5b, 0x4b, 0x6d, 0xfa, 0x94, 0x34, 0x2f, 0xfe, 0xd6};

// SM2 key pair with which the module signs what the host asks it to sign
// (command 0xB4). The host checks signatures with the public half.
inline constexpr std::array<uint8_t, 32> kModuleAuthPrivateKey = {
    0xc8, 0x83, 0xd8, 0xa7, 0xb7, 0xdb, 0xac, 0xc0, 0x24, 0x14, 0xfe, 0xdf, 0x4f, 0x45, 0x36, 0x2c,
    0x80, 0x04, 0x94, 0xc2, 0x4e, 0xc6, 0x18, 0x5b, 0x81, 0x97, 0xb7, 0xbf, 0xa8, 0xdf, 0x1e, 0x1f};
inline constexpr std::array<uint8_t, 64> kModuleAuthPublicKey = {
    0x5b, 0x83, 0x13, 0xda, 0x8f, 0xa4, 0x7b, 0xa5, 0x9e, 0xf1, 0x34, 0x23, 0xb6, 0xee, 0xec, 0x1f,
    0xbd, 0x7b, 0x51, 0x3b, 0x79, 0x53, 0x50, 0x07, 0x06, 0xea, 0x76, 0x19, 0x79, 0x4c, 0xa8, 0x37,
    0xdf, 0x1a, 0x0f, 0x6e, 0x23, 0x85, 0xe5, 0xe4, 0xc5, 0x63, 0xa4, 0xe1, 0xe3, 0xf0, 0x2f, 0xc0,
    0x80, 0xea, 0xa2, 0xfe, 0x8d, 0x13, 0xf2, 0x5c, 0xa6, 0x04, 0xd5, 0x2b, 0x13, 0xf2, 0xa7, 0x88};

// Seed of the secure-connection modules' connect-reply scrambling ("VT209SDC").
inline constexpr std::array<uint8_t, 8> kCertProtectSeed = {0x56, 0x54, 0x32, 0x30, 0x39, 0x53, 0x44, 0x43};

// Status bytes of module replies that carry the module's own verdicts.
namespace status {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kFailed = 0x01;         // a command the module cannot carry out as asked
inline constexpr uint8_t kWaiting = 0xE0;        // capturing: no finger yet
inline constexpr uint8_t kNoMatch = 0xE2;
inline constexpr uint8_t kCancelled = 0xE3;
inline constexpr uint8_t kGoodFinger = 0xE4;
inline constexpr uint8_t kRedundant = 0xE5;
inline constexpr uint8_t kBadImage = 0xE6;
inline constexpr uint8_t kNoFinger = 0xE7;
inline constexpr uint8_t kPartialFinger = 0xE8;
inline constexpr uint8_t kStorageError = 0xE9;   // slot outside the module's store
inline constexpr uint8_t kWaitFingerOff = 0xEB;
inline constexpr uint8_t kStateInvalid = 0xFA;   // no operation to report on; wrong mode
inline constexpr uint8_t kNotSupported = 0xFC;   // unknown command, absent identity table
inline constexpr uint8_t kCrcErrorOrBusy = 0xFF;
}  // namespace status

// Status words of the loader's APDU replies.
namespace sw {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kStateInvalid = 0x6985;   // out of order, or a loader command in normal mode
inline constexpr uint16_t kBadData = 0x6A80;        // block checksum or image header wrong
inline constexpr uint16_t kStoreFull = 0x6A84;      // image larger than the firmware store
inline constexpr uint16_t kBadP1P2 = 0x6A86;
inline constexpr uint16_t kUnknownIns = 0x6D00;
inline constexpr uint16_t kUnknownCla = 0x6E00;
}  // namespace sw

// Boot-loader packet replies: 00 00 success, anything else failure.
inline constexpr std::array<uint8_t, 2> kBootOk = {0x00, 0x00};
inline constexpr std::array<uint8_t, 2> kBootFailed = {0x00, 0x01};

// The module firmware image starts with these bytes; the loaders refuse an
// image that does not (unless the test turns the check off).
inline constexpr std::array<uint8_t, 8> kFirmwareImageMagic = {0x6F, 0x00, 0x40, 0x02,
                                                                'D',  'U',  'R',  'O'};
// Largest firmware image the module's store takes (the boot loader's region).
inline constexpr size_t kFirmwareStoreSize = 0x00100000;
// The boot loader's region, as it expects the host to announce it.
inline constexpr uint32_t kBootRegionStart = 0x80000000;
inline constexpr uint32_t kBootRegionLength = 0x00100000;

}  // namespace fpemu
