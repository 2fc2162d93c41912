#include "DevAPI_WBFMOSFPModule.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "COSCommon.h"
#include "FPModuleSecrets.h"
#include "alg_ec.h"

namespace {

// Secret bytes wiped when they go.
template <size_t N>
struct Wiped {
    ~Wiped() { OPENSSL_cleanse(bytes, N); }
    uint8_t bytes[N] = {};
};

}  // namespace

DevAPI_WBFMOSFPModule::DevAPI_WBFMOSFPModule(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType)
    : DevAPI_WBFMOSFPModulePure(transport, cosType) {}

DevAPI_WBFMOSFPModule::~DevAPI_WBFMOSFPModule() = default;

COSRet DevAPI_WBFMOSFPModule::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    COSRet r = connectSetUp(devHandle, devCtx, devName, length, m_cosType);
    if (r != COSRet::OK) return r;

    // Key and challenge come from the CSPRNG: a guessable session key would
    // open the link, a repeated challenge would let a recorded answer pass.
    Wiped<SESSION_KEY_SIZE> key;
    if (RAND_bytes(key.bytes, SESSION_KEY_SIZE) != 1) return COSRet::CRYPTO_FAIL;
    r = setCommCryptKey(devHandle, devCtx, key.bytes, SESSION_KEY_SIZE);
    if (r != COSRet::OK) return r;

    uint8_t challenge[CHALLENGE_SIZE];
    if (RAND_bytes(challenge, CHALLENGE_SIZE) != 1) return COSRet::CRYPTO_FAIL;
    uint8_t signature[SIGNATURE_SIZE];
    size_t signatureLength = sizeof signature;
    r = signWithSM2(devHandle, devCtx, challenge, CHALLENGE_SIZE, signature, &signatureLength);
    if (r != COSRet::OK) return r;
    // Anything but one r || s pair fails as a wrong signature would.
    if (signatureLength != SIGNATURE_SIZE) return COSRet::CRYPTO_FAIL;

    const auto& authKey = FPModuleSecrets_Current().moduleAuthPublicKey;
    const CommRet cr = CommUtil_sm2_verify_signature_core(authKey.data(), authKey.size(), challenge, CHALLENGE_SIZE,
                                                          signature, signatureLength);
    return cr == CommRet::OK ? COSRet::OK : COSCommon_CommUtilRetConvert(cr);
}
