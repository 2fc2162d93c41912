#pragma once
// The link key and initialisation vector of a transport's framing
// encryption.
//
// The record holds exactly the key and IV lengths of the cipher it names
// (SM4: 16 and 16; AES-256: 32 and 16). A key or IV of another length is
// refused, so that a codec never enciphers with bytes left over from an
// earlier, longer key or with a key shorter than its cipher takes. The
// buffers are wiped when the record goes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSReturnCode.h"

enum _CmdCryptAlgID : uint32_t {
    CMDCRYPT_ALG_NONE = 0,
    CMDCRYPT_ALG_AES256 = 2,
    CMDCRYPT_ALG_SM4 = 3,
};

enum _CmdCryptMode : uint32_t {
    CMDCRYPT_MODE_NONE = 0,
    CMDCRYPT_MODE_ECB = 1,
    CMDCRYPT_MODE_CBC = 2,
};

class CmdCryptParam {
public:
    // The size of the key and IV buffers.
    static constexpr size_t BUFFER_SIZE = 128;

    struct Wipe {
        void operator()(uint8_t* p) const;
    };
    using SecretBuffer = std::unique_ptr<uint8_t[], Wipe>;

    CmdCryptParam() = default;
    ~CmdCryptParam() = default;
    CmdCryptParam(const CmdCryptParam&) = delete;
    CmdCryptParam& operator=(const CmdCryptParam&) = delete;

    // Records alg and mode in every case, also when the key or IV is
    // refused. A null or empty key (IV) leaves the key (IV) as it was. A key
    // or IV whose length is not the one the algorithm takes gives
    // DATA_LEN_ERROR and stays as it was; a refused IV does not undo a key
    // stored by the same call. An algorithm the system does not know takes
    // no key and no IV.
    COSRet setSymmKey(_CmdCryptAlgID alg, _CmdCryptMode mode, const uint8_t* key, size_t keyLen,
                      const uint8_t* iv, size_t ivLen);

    // The key and IV lengths of an algorithm; false for one the system does
    // not know.
    static bool lengthsOf(_CmdCryptAlgID alg, size_t* keyLen, size_t* ivLen);

    // True when the record holds a whole key and IV of the algorithm's
    // lengths. The codecs ask this of the cipher of their own frame format,
    // whatever algId the record names.
    bool holdsKeyFor(_CmdCryptAlgID alg) const;

    // Buffers of BUFFER_SIZE bytes, made only by setSymmKey; read them, do not
    // replace them.
    SecretBuffer key;      // null until a key is stored
    size_t keyLen = 0;
    SecretBuffer iv;       // null until an IV is stored
    size_t ivLen = 0;
    _CmdCryptAlgID algId = CMDCRYPT_ALG_NONE;
    _CmdCryptMode mode = CMDCRYPT_MODE_NONE;
    // The channel byte the HID e-wallet codec writes after each request.
    uint8_t channelId = 0;
};
