#pragma once
// The host's half of the wire, as small as the tests need it: frames built
// and read byte by byte, with a bitwise CRC and OpenSSL's SM4 called
// directly, so that the module's own codec is not checked against itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostside {

using Bytes = std::vector<uint8_t>;

struct LinkKey {
    std::array<uint8_t, 16> key;
    std::array<uint8_t, 16> iv;
};

uint16_t crcBitwise(const uint8_t* data, size_t n);
Bytes hex(const std::string& text);  // "EF 01 FF" -> bytes; spaces ignored

// "VTRN" C0, length, module packet around code || data (enciphered under key).
Bytes moduleFrame(uint8_t code, const Bytes& data = {}, const LinkKey* key = nullptr);
// "VTRN" C0, length, the APDU bytes.
Bytes apduFrame(const Bytes& apdu);

struct ModuleReply {
    uint8_t status = 0;
    Bytes data;
    bool enciphered = false;
};
// Reads a module reply frame; std::nullopt (with a test failure) when the
// frame is not well formed or its CRC is wrong.
std::optional<ModuleReply> readModuleReply(const Bytes& frame, const LinkKey* key = nullptr);
bool crcOk(const Bytes& frame);

struct ApduReply {
    Bytes data;
    uint16_t sw = 0;
};
std::optional<ApduReply> readApduReply(const Bytes& frame);

// SM2 encryption under a raw X || Y public key, giving C1x || C1y || C3 || C2.
Bytes sm2Wrap(const std::array<uint8_t, 64>& pub, const Bytes& plain);
bool sm2VerifyDigest(const std::array<uint8_t, 64>& pub, const uint8_t* digest32, const uint8_t* rs64);

// A firmware image of n bytes that starts with the image magic and carries
// the version text at offset 64.
Bytes firmwareImage(size_t n, const std::string& version);

}  // namespace hostside
