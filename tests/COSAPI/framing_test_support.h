#pragma once
// Test support for the command sets, codecs and transports: hex literals
// (those of the crypto tests) and a link key.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "CmdCryptParam.h"
#include "DeviceIo/CommUtility/crypto_test_support.h"

namespace framingtest {

using Bytes = std::vector<uint8_t>;

using cryptotest::hex;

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
