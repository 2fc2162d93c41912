/*
 * Wraps and unwraps HID e-wallet frames, and puts them in an AES-256-CBC envelope when a
 * CmdCryptParam is passed. handlerFor maps each set name to its wrap and unwrap functions.
 * Outgoing bytes go through emitMaybeEnveloped, which copies them as they are or sizes and then
 * writes the envelope with encryptData. Replies go through decryptData, which checks the block,
 * the length field and the padding before handing on the bytes inside.
 */
#include "CmdProtocal_HIDEWallet.h"

#include <cstring>

#include "COSCommon.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "alg_enc.h"

namespace {

constexpr size_t LENGTH_FIELD = 2;

// Rounds the length field plus n bytes up to whole blocks: n = 5 gives 7, rounded to 16; n = 14
// gives exactly 16; n = 15 gives 32.
size_t envelopeSize(size_t n) {
    const size_t block = CmdProtocal_HIDEWallet::BLOCK;
    return (n + LENGTH_FIELD + block - 1) / block * block;
}

}  // namespace

const CmdProtocal_HIDBase::Handler* CmdProtocal_HIDEWallet::handlerFor(const std::string& name) const {
    static const Handler kHandlers[] = {
        {CmdSet_UKey::NAME, wrapApdu, unwrapApdu},
        {CmdSet_UKeyEx::NAME, wrapApdu, unwrapApdu},
        // The loader's commands never travel enveloped.
        {CmdSet_UKeyEx_LittleEndian::NAME, wrapApduBytes, unwrapStatusWordReply},
        {CmdSet_BinStream::NAME, wrapBinStream, unwrapBinStream},
    };
    return findHandler(kHandlers, name);
}


// The envelope.

COSRet CmdProtocal_HIDEWallet::checkKey(const CmdCryptParam* crypt) {
    return crypt->holdsKeyFor(CMDCRYPT_ALG_AES256) ? COSRet::OK : COSRet::ARGUMENTBAD;
}

COSRet CmdProtocal_HIDEWallet::encryptData(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n,
                                           uint8_t* out, size_t* outLen) {
    if (in == nullptr || n == 0 || outLen == nullptr || key == nullptr || iv == nullptr) return COSRet::ARGUMENTBAD;
    // The 16-bit length field caps the input; n = 0 is already refused above, so an envelope never
    // holds empty bytes.
    if (n > MAX_ENVELOPED) return COSRet::DATA_LEN_ERROR;
    const size_t size = envelopeSize(n);
    if (out == nullptr) {
        *outLen = size;
        return COSRet::OK;
    }
    if (*outLen < size) {
        *outLen = size;
        return COSRet::BUFFER_TOO_SMALL;
    }
    SecretBytes block(size);
    putBe16(block.data(), n);
    std::memcpy(block.data() + LENGTH_FIELD, in, n);
    const size_t pad = size - LENGTH_FIELD - n;
    // For n = 5 the block is 16 bytes: the length 00 05, the five bytes, then nine bytes of value
    // 9.
    std::memset(block.data() + LENGTH_FIELD + n, static_cast<int>(pad), pad);
    size_t written = size;
    const CommRet r = CommUtil_aes256_cbc(key, iv, block.data(), size, out, &written, 0, 1);
    if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    *outLen = written;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDEWallet::decryptData(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n,
                                           uint8_t* out, size_t* outLen) {
    if (in == nullptr || n == 0 || outLen == nullptr || key == nullptr || iv == nullptr) return COSRet::ARGUMENTBAD;
    // The size asked for is n itself, the ciphertext length, which is an upper bound on the bytes
    // inside.
    if (out == nullptr) {
        *outLen = n;
        return COSRet::OK;
    }
    if (*outLen < n) {
        *outLen = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    // Only whole blocks can have come from the device's cipher.
    if (n % BLOCK != 0) return COSRet::RECEIVE_DATA_INVALID;
    SecretBytes block(n);
    size_t clear = n;
    // Deciphered into a wiped scratch block and not into out, so nothing reaches the caller before
    // the length and padding checks pass.
    const CommRet r = CommUtil_aes256_cbc(key, iv, in, n, block.data(), &clear, 0, 0);
    if (r != CommRet::OK) return COSCommon_CommUtilRetConvert(r);
    if (clear < LENGTH_FIELD) return COSRet::RECEIVE_DATA_INVALID;
    const size_t l = be16(block.data());
    if (clear < l + LENGTH_FIELD) return COSRet::RECEIVE_DATA_INVALID;
    // For a 16-byte block whose length field says 5, pad is 9 and bytes 7 through 15 must each
    // equal 9; a length of 14 leaves no padding to check.
    const size_t pad = clear - LENGTH_FIELD - l;
    const uint8_t* padding = block.data() + LENGTH_FIELD + l;
    for (size_t i = 0; i < pad; ++i) {
        if (padding[i] != static_cast<uint8_t>(pad)) return COSRet::RECEIVE_DATA_INVALID;
    }
    if (*outLen < l) {
        *outLen = l;
        return COSRet::BUFFER_TOO_SMALL;
    }
    if (l != 0) std::memcpy(out, block.data() + LENGTH_FIELD, l);
    *outLen = l;
    return COSRet::OK;
}

COSRet CmdProtocal_HIDEWallet::emitMaybeEnveloped(const CmdCryptParam* crypt, const uint8_t* bytes, size_t n,
                                                  uint8_t* dst, size_t* len) {
    // Without a key the bytes go out as they are, so an empty stream gives an empty frame; under a
    // key, encryptData refuses an empty stream with ARGUMENTBAD.
    if (crypt == nullptr) return emitFrame(bytes, n, dst, len);
    COSRet r = checkKey(crypt);
    if (r != COSRet::OK) return r;
    // Sized first, so that frameFits can apply the shared capacity rule before anything is
    // enciphered into dst.
    size_t size = 0;
    r = encryptData(crypt->key.get(), crypt->iv.get(), bytes, n, nullptr, &size);
    if (r != COSRet::OK) return r;
    if (!frameFits(dst, len, size, &r)) return r;
    return encryptData(crypt->key.get(), crypt->iv.get(), bytes, n, dst, len);
}

// Frames.

COSRet CmdProtocal_HIDEWallet::wrapApdu(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                        size_t* len) {
    SecretBytes apdu;
    const COSRet r = apduBytes(set, apdu);
    if (r != COSRet::OK) return r;
    return emitMaybeEnveloped(crypt, apdu.data(), apdu.size(), dst, len);
}

COSRet CmdProtocal_HIDEWallet::wrapBinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                             size_t* len) {
    const auto* stream = dynamic_cast<const CmdSet_Bytes*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (stream->dataLen != 0 && stream->data == nullptr) return COSRet::ARGUMENTBAD;
    return emitMaybeEnveloped(crypt, stream->data, stream->dataLen, dst, len);
}

// Replies.

COSRet CmdProtocal_HIDEWallet::unwrapApdu(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                          CmdSet& set) {
    if (crypt == nullptr) return unwrapStatusWordReply(crypt, src, len, set);
    uint16_t* sw = statusWordOf(set);
    if (sw == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    COSRet r = checkKey(crypt);
    if (r != COSRet::OK) return r;
    // decryptData requires room for the whole ciphertext, so the scratch buffer is len bytes even
    // though the opened reply is shorter.
    SecretBytes clear(len);
    size_t n = clear.size();
    r = decryptData(crypt->key.get(), crypt->iv.get(), src, len, clear.data(), &n);
    if (r != COSRet::OK) return r;
    // The status word is taken from the last two opened bytes, not from the ciphertext.
    return deliverStatusWordReply(sw, &set, clear.data(), n);
}

COSRet CmdProtocal_HIDEWallet::unwrapBinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                               CmdSet& set) {
    if (crypt == nullptr) return deliverReply(&set, src, len);
    const COSRet r = checkKey(crypt);
    if (r != COSRet::OK) return r;
    // Opened straight into the set; a set without a buffer learns the size
    // a buffer must have.
    size_t n = set.inData ? set.inLen : 0;
    const COSRet opened = decryptData(crypt->key.get(), crypt->iv.get(), src, len, set.inData.get(), &n);
    // With no buffer, decryptData only reports the ciphertext length, so inLen becomes len; on
    // BUFFER_TOO_SMALL, inLen keeps its old value.
    if (opened == COSRet::OK) set.inLen = n;
    return opened;
}
