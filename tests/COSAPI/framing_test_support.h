#pragma once
// Test support for the command sets, codecs and transports: hex literals
// (those of the crypto tests), a link key, and a codec's frames and replies.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "CmdCryptParam.h"
#include "CmdProtocal.h"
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

// Wraps a set as the transports do: asks for the frame's size, then writes
// exactly that many bytes into out.
inline COSRet wrapSized(CmdProtocal& codec, const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet& set,
                        Bytes& out) {
    size_t needed = 0;
    COSRet r = codec.wrapCmd(crypt, param, &set, nullptr, &needed);
    if (r != COSRet::OK) return r;
    out.assign(needed, 0xEE);
    size_t n = out.size();
    r = codec.wrapCmd(crypt, param, &set, out.data(), &n);
    if (r == COSRet::OK && n != needed) return COSRet::UNKOWN;  // the size query and the frame disagree
    return r;
}

// The reply data a codec handed to a set.
inline Bytes replyData(const CmdSet& set) { return Bytes(set.inData.get(), set.inData.get() + set.inLen); }

}  // namespace framingtest
