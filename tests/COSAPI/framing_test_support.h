#pragma once
// Test support for the command sets, codecs and transports: hex literals and
// a link key.
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "CmdCryptParam.h"

namespace framingtest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("bad hex: " + text);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex: " + text);
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The SM4 link key of the tests (the GB/T 32907 example key) and an IV.
inline const Bytes& linkKey() {
    static const Bytes k = hex("0123456789abcdeffedcba9876543210");
    return k;
}
inline const Bytes& linkIv() {
    static const Bytes v = hex("000102030405060708090a0b0c0d0e0f");
    return v;
}

// A record holding the test key and IV, as a device class sets it up.
inline void setLinkKey(CmdCryptParam& crypt) {
    crypt.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, linkIv().data(), linkIv().size());
    crypt.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, linkKey().data(), linkKey().size(), nullptr, 0);
}

}  // namespace framingtest
