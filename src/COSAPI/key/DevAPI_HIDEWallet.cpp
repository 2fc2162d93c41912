/*
 * Drives the HID e-wallet: it offers no device information, passes raw commands with the active
 * cipher parameters, and opens or closes the enciphered channel through setCommCryptKey. Opening
 * reads the device key and its signature in clear and verifies them against the modulus in
 * EWalletSettings. It then seals a block holding the link key under the device key and sends it.
 * Only after that does it install the link key and channel byte in cryptParam and point
 * activeCryptParam at it, which closeChannel clears again.
 */
#include "DevAPI_HIDEWallet.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "COSCommon.h"
#include "CmdSet_UKey.h"
#include "EWalletSettings.h"
#include "alg_rsa.h"

namespace {

constexpr size_t BLOCK_SIZE = 256;
constexpr uint8_t FILLER = 0xBB;
constexpr size_t IV_SIZE = 16;
// The open answer's first byte is the enciphered channel's byte plus this.
constexpr uint8_t CHANNEL_OFFSET = 0x40;

// Bytes wiped when they go: the opening block holds the link key.
struct Wiped {
    explicit Wiped(size_t n) : bytes(n, 0) {}
    // OPENSSL_cleanse runs on every return path of openChannel, including the early returns after
    // the link key has been copied in.
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;
};

}  // namespace

DevAPI_HIDEWallet::DevAPI_HIDEWallet(BaseAPIEx_HIDEWallet* transport) : KeyDevice(transport) {}
DevAPI_HIDEWallet::~DevAPI_HIDEWallet() = default;

COSRet DevAPI_HIDEWallet::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_HIDEWallet::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_HIDEWallet::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_HIDEWallet::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    // activeCryptParam is read only when the transport exists; it is null while no channel is
    // open.
    const COSRet r = passThrough(devHandle, devCtx, &ap, m_baseAPI == nullptr ? nullptr : m_baseAPI->activeCryptParam);
    va_end(ap);
    return r;
}

COSRet DevAPI_HIDEWallet::closeChannel(void* devHandle, void* devCtx) {
    CmdSet_UKey out;
    CmdSet_UKey in;
    COSRet r = out.compose(0x80, 0x7B, 0x00, 0x00, size_t{0});
    if (r != COSRet::OK) return r;
    ProtocalParam_HIDEWallet framing;
    if ((r = exchange(devHandle, devCtx, &framing, out, in)) != COSRet::OK) return r;
    // Cleared only after the close command succeeds, so on a failure the channel stays marked open
    // and uninitdevice stops before releasing the connection.
    m_baseAPI->activeCryptParam = nullptr;
    return COSRet::OK;
}

COSRet DevAPI_HIDEWallet::uninitdevice(void* devHandle, void* devCtx) {
    // m_recvParser is tested too, so without a parser the close is skipped and the base release
    // runs directly.
    if (m_baseAPI != nullptr && m_baseAPI->activeCryptParam != nullptr && m_recvParser != nullptr) {
        const COSRet r = closeChannel(devHandle, devCtx);
        if (r != COSRet::OK) return r;
    }
    // Runs after the close because the close command still needs the connection.
    return DevAPI::uninitdevice(devHandle, devCtx);
}

COSRet DevAPI_HIDEWallet::setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (key == nullptr || length == 0) return closeChannel(devHandle, devCtx);
    // Only a key the link cipher takes; checked before anything is sent.
    if (length != SESSION_KEY_SIZE) return COSRet::ARGUMENTBAD;
    return openChannel(devHandle, devCtx, key, length);
}

COSRet DevAPI_HIDEWallet::openChannel(void* devHandle, void* devCtx, const uint8_t* key, size_t length) {
    ProtocalParam_HIDEWallet framing;
    // The device key and the maker's signature over it, both in clear.
    CmdSet_UKey keyOut;
    CmdSet_UKey deviceKey;
    COSRet r = keyOut.compose(0x80, 0x4A, 0x00, 0x00, size_t{0});
    if (r != COSRet::OK) return r;
    if ((r = exchange(devHandle, devCtx, &framing, keyOut, deviceKey)) != COSRet::OK) return r;
    CmdSet_UKey sigOut;
    CmdSet_UKey signature;
    if ((r = sigOut.compose(0x80, 0x4E, 0x00, 0x00, size_t{0})) != COSRet::OK) return r;
    if ((r = exchange(devHandle, devCtx, &framing, sigOut, signature)) != COSRet::OK) return r;

    const size_t d = deviceKey.inLen;
    const EWalletSettings& settings = EWalletSettings_Current();
    CommRet c = CommUtil_rsa_public_verify(settings.verifyModulus.data(), settings.verifyModulus.size(),
                                           deviceKey.inData.get(), d, signature.inData.get(), signature.inLen);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    // A genuine key the open command cannot carry, or one too short for the
    // link key inside its block, is refused before the key leaves the host.
    if (d > DEVICE_KEY_MAX || length + 2 > d) return COSRet::ARGUMENTBAD;

    static const uint8_t kZeroIv[IV_SIZE] = {};
    // The cipher parameters get AES-256-CBC and a zero IV with no key here; the link key goes in
    // only after the device accepts the open command.
    r = m_baseAPI->cryptParam.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, nullptr, 0, kZeroIv, IV_SIZE);
    if (r != COSRet::OK) return r;

    Wiped block(BLOCK_SIZE);
    block.bytes[0] = 0x00;
    block.bytes[1] = static_cast<uint8_t>(length);
    std::memcpy(block.bytes.data() + 2, key, length);
    // Layout for length 32: byte 0 is 0x00, byte 1 is 32, bytes 2 to 33 hold the key and bytes 34
    // to 255 the filler. Only the first d bytes are enciphered below, so the filler sent ends at
    // byte d - 1.
    std::memset(block.bytes.data() + 2 + length, FILLER, BLOCK_SIZE - 2 - length);
    // The device expects the block under raw RSA: its own layout is the
    // padding.
    Wiped sealed(d);
    size_t sealedLen = d;
    c = CommUtil_rsa_public_encrypt(deviceKey.inData.get(), d, block.bytes.data(), d, sealed.bytes.data(),
                                    &sealedLen);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);

    CmdSet_UKey openOut;
    CmdSet_UKey opened;
    if ((r = openOut.compose(0x80, 0x7A, 0x00, 0x00, sealed.bytes.data(), sealedLen)) != COSRet::OK) return r;
    if ((r = exchange(devHandle, devCtx, &framing, openOut, opened)) != COSRet::OK) return r;
    // Byte 0 of the answer is read below, so an empty answer is refused.
    if (opened.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;

    r = m_baseAPI->cryptParam.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, key, length, kZeroIv, IV_SIZE);
    if (r != COSRet::OK) return r;
    // Example: an answer opening with 0x41 gives channel 0x01; the uint8_t cast wraps, so 0x10
    // gives 0xD0.
    m_baseAPI->cryptParam.channelId = static_cast<uint8_t>(opened.inData[0] - CHANNEL_OFFSET);
    // Set last, once both the key and the channel byte are in place.
    m_baseAPI->activeCryptParam = &m_baseAPI->cryptParam;
    return COSRet::OK;
}
