#pragma once
// The codec of the HID e-wallet transport. APDUs and streams travel as their
// bytes; while a link key is in force (a CmdCryptParam is passed) each frame
// travels in an AES-256-CBC envelope under the record's key and IV, and each
// reply is opened from one. Little-endian APDUs (the loader's) never travel
// enveloped.
//
// The envelope's plaintext block: the big-endian 16-bit length of the
// bytes, the bytes, and p padding bytes of value p, where p brings the block
// to a multiple of 16 (0 when it already is one).
#include "CmdProtocal_HIDBase.h"

class CmdProtocal_HIDEWallet : public CmdProtocal_HIDBase {
public:
    static constexpr size_t BLOCK = 16;
    // The most bytes an envelope's 16-bit length tells.
    static constexpr size_t MAX_ENVELOPED = 0xFFFF;

    // Builds the envelope of n bytes under a 32-byte key and 16-byte IV. A
    // NULL out asks for the size; a capacity below it gives BUFFER_TOO_SMALL
    // with the size in *outLen. Empty input or a missing length pointer:
    // ARGUMENTBAD; more than MAX_ENVELOPED bytes: DATA_LEN_ERROR.
    static COSRet encryptData(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n, uint8_t* out,
                              size_t* outLen);
    // Opens an envelope of n bytes. The capacity must hold n bytes (a NULL
    // out asks for that size; a smaller one gives BUFFER_TOO_SMALL with it);
    // *outLen receives the length of the bytes inside. A block that is not
    // whole, a length beyond the block or padding bytes that differ from
    // their count: RECEIVE_DATA_INVALID.
    static COSRet decryptData(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n, uint8_t* out,
                              size_t* outLen);

private:
    const Handler* handlerFor(const std::string& name) const override;

    static COSRet wrapApdu(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapBinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapApdu(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapBinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

    // Writes bytes as the frame, enveloped when a link key is passed.
    static COSRet emitMaybeEnveloped(const CmdCryptParam* crypt, const uint8_t* bytes, size_t n, uint8_t* dst,
                                     size_t* len);
    // The record's AES-256 key and IV, or ARGUMENTBAD.
    static COSRet checkKey(const CmdCryptParam* crypt);
};
