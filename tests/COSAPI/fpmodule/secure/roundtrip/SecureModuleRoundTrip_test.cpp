// The secure modules end to end through the facade against the emulated
// module: the match-on-chip secure connection (its certificate chain and
// signatures checked with OpenSSL against the tests' own CA, its MACs
// recomputed from a key agreement of the test's own), the secure enrolment,
// identification and list, and the secure match-on-host device class that
// keys its link and has the module prove its key at connect.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "FPModuleSecrets.h"
#include "FpEmuConstants.h"
#include "FpModuleTestDevice.h"
#include "FpSdcp.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace sdcp = fpemu::sdcp;

Bytes readFile(const std::string& name) {
    // Reads a whole file of the test CA folder in binary; a missing file gives empty bytes.
    std::ifstream f(std::string(VT_TEST_CA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes blobBytes(const _COSAPI_DATA_BLOB* b) { return b->length != 0 ? Bytes(b->data, b->data + b->length) : Bytes{}; }

// Draws fresh OpenSSL random bytes, so each run uses new nonces and challenges.
Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// A deleter that calls the given OpenSSL free function, so each unique_ptr below releases its
// object.
template <typename T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Free<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Free<X509_STORE_CTX, X509_STORE_CTX_free>>;
// sk_X509_free frees only the stack, not the certificates in it, which stay owned by their
// X509Ptr; freeing them here as well would free the issuing certificate twice.
void freeStack(STACK_OF(X509) * s) { sk_X509_free(s); }
using StackPtr = std::unique_ptr<STACK_OF(X509), Free<STACK_OF(X509), freeStack>>;

X509Ptr certOf(const Bytes& der) {
    // d2i_X509 moves the pointer past what it parses, so a local copy is passed; bad DER gives a
    // null pointer.
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The leaf verifies through the issuing CA up to the trusted root.
bool chainVerifies(const Bytes& leafDer, const Bytes& issuingDer, const Bytes& rootDer) {
    // ctx is declared after store and the stack, so it is destroyed before the objects it refers
    // to.
    X509Ptr leaf = certOf(leafDer), issuing = certOf(issuingDer), root = certOf(rootDer);
    StorePtr store(X509_STORE_new());
    StackPtr untrusted(sk_X509_new_null());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    // Any certificate that fails to parse, or any allocation that fails, counts as a chain that
    // does not verify.
    if (!leaf || !issuing || !root || !store || !untrusted || !ctx) return false;
    // Only the root is trusted; the issuing CA is offered as an untrusted intermediate that the
    // leaf must chain through.
    X509_STORE_add_cert(store.get(), root.get());
    sk_X509_push(untrusted.get(), issuing.get());
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) return false;
    return X509_verify_cert(ctx.get()) == 1;
}

// An r || s ECDSA signature over SHA-256(message).
bool signatureVerifies(EVP_PKEY* key, const Bytes& message, const Bytes& rs) {
    // The raw signature is two 32-byte big-endian integers; EVP_DigestVerify wants DER, so r and s
    // are rebuilt into an ECDSA_SIG and encoded.
    if (rs.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    // ECDSA_SIG_set0 gave the two bignums to sig, so freeing sig also frees them, and der stays
    // valid until OPENSSL_free.
    ECDSA_SIG_free(sig);
    fpemu::ossl::MdCtx md(EVP_MD_CTX_new());
    // With SHA-256 chosen, EVP hashes the message itself, so the signature covers
    // SHA-256(message).
    const bool ok = derLength > 0 && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(md.get(), der, static_cast<size_t>(derLength), message.data(), message.size()) == 1;
    OPENSSL_free(der);
    return ok;
}

// A facade connection to an emulated module of a given COS type.
class Emulated {
public:
    explicit Emulated(fpemu::FpModuleConfig cfg) : module(std::make_shared<fpemu::FpModule>(cfg)), device(module) {
        EXPECT_TRUE(device.registered());
        // The connect result is kept in result; tests assert on it before using ctx.
        result = connect(cfg.cosType);
    }
    ~Emulated() {
        if (ctx != nullptr) COSAPI_DisConnect(ctx, nullptr);
    }
    COSRet connect(int cosType) {
        size_t count = 0;
        // Enumerates twice: first for the count, then to fill a vector of that size.
        EXPECT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &count), COSRet::OK);
        std::vector<_COSAPI_ENUM_ELEMENT> elements(count);
        EXPECT_EQ(COSAPI_EnumDevice(nullptr, elements.data(), &count), COSRet::OK);
        const DevEnumElement where = device.element();
        for (size_t i = 0; i < count; ++i) {
            // Both the COS type and the registered device's name must match, so an element of the
            // same device under another type is passed over.
            if (elements[i].cosType == cosType && std::strcmp(elements[i].devName, where.devName) == 0) {
                return COSAPI_Connect(&elements[i], nullptr, &ctx);
            }
        }
        return COSRet::ENUM_FAIL;
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& c : module->commands()) out.push_back(c.code);
        return out;
    }

    // Enrols `slot` with three presses of `finger`, polled to its end.
    COSRet enrol(size_t slot, int finger) {
        module->presentFingers({fpemu::good(finger), fpemu::good(finger), fpemu::good(finger)});
        _COSAPI_EnrollFPMessage m;
        COSAPI_InitEnrollFPMessage(&m);
        COSAPI_InitFPRecord_Index(&m.record, slot);
        m.pressCount = 3;
        COSRet r = COSAPI_EnrollFP(ctx, nullptr, &m);
        // Polls at most 100 times. Statuses that mean the enrolment is still running are turned
        // back into OK to keep going, an OK poll ends it, and any other status ends the loop and
        // is returned.
        for (int i = 0; r == COSRet::OK && i < 100; ++i) {
            r = COSAPI_GetEnrollFPState(ctx, nullptr, nullptr);
            if (r == COSRet::OK) break;
            if (r == COSRet::DEV_WAITING || r == COSRet::DEV_FP_GOOD_FINGER || r == COSRet::DEV_FP_WAIT_FINGEROFF) {
                r = COSRet::OK;
                continue;
            }
        }
        return r;
    }
    // Verifies `finger` against every slot; the matched slot.
    COSRet verify(int finger, size_t* slot) {
        module->presentFinger(fpemu::good(finger));
        _COSAPI_VerifyFPMessage v;
        COSAPI_InitVerifyFPMessage(&v);
        v.mode = COSAPI_VERIFY_MODE_RANGE;
        COSAPI_InitFPRecord_Index(&v.range.start, 0);
        // Covers slots 0 to 31; count is reset by each poll, and only DEV_WAITING keeps polling.
        v.range.count = 32;
        COSRet r = COSAPI_VerifyFP(ctx, nullptr, &v);
        _COSAPI_VerifyFPResult result;
        COSAPI_InitVerifyFPResult(&result);
        size_t count = 1;  // room for the one match
        for (int i = 0; r == COSRet::OK && i < 100; ++i) {
            r = COSAPI_GetVerifyFPState(ctx, nullptr, &result, &count);
            if (r == COSRet::DEV_WAITING) r = COSRet::OK;
            else break;
        }
        *slot = result.record.index;
        COSAPI_FreeVerifyFPResult(&result);
        return r;
    }
    std::vector<size_t> secureList(_COSAPI_SDCP_SecureFingerType type) {
        _COSAPI_FPRecord records[32];
        for (auto& r : records) COSAPI_InitFPRecord(&r);
        size_t count = 32;
        std::vector<size_t> out;
        // A failed list returns {999}, which no expected slot list holds, so the comparison fails
        // visibly.
        if (COSAPI_SDCP_GetSecureFPList(ctx, nullptr, type, records, &count) != COSRet::OK) return {999};
        for (size_t i = 0; i < count; ++i) out.push_back(records[i].index);
        return out;
    }

    std::shared_ptr<fpemu::FpModule> module;
    fpemu::FpModuleTestDevice device;
    _COSAPIContext* ctx = nullptr;
    COSRet result = COSRet::UNKOWN;
};

fpemu::FpModuleConfig secureConfig(bool protect = false) {
    fpemu::FpModuleConfig cfg;
    // COS type 205 gives the secure match-on-chip module, with the model certificate and key read
    // from the test CA folder.
    cfg.cosType = 205;
    cfg.secureModelCert = readFile("model.der");
    const Bytes pem = readFile("model.key");
    cfg.secureModelKeyPem.assign(pem.begin(), pem.end());
    cfg.secureCertProtect = protect;
    // Preloads a template in slot 1, which the session tests then see as the one plain slot.
    cfg.templates = {{1, {4}}};
    return cfg;
}

// The host's half of the secure connection: an ephemeral key and a nonce;
// after the connect, the checks and the MAC key.
class Host {
public:
    // key must be built before point, which is derived from it; the members are declared in that
    // order.
    Host() : key(sdcp::newP256Key()), nonce(randomBytes(32)), point(sdcp::publicPoint(key.get())) {
        COSAPI_SDCP_Handshake_Host_New(nonce.data(), nonce.size(), point.data(), point.size(), &record);
    }
    ~Host() {
        COSAPI_SDCP_Handshake_Host_Free(&record);
        if (device != nullptr) COSAPI_SDCP_Handshake_Device_Free(&device);
    }
    COSRet connect(_COSAPIContext* ctx) { return COSAPI_SDCP_ConnectSecure(ctx, nullptr, record, &device); }
    // Valid only after a successful connect has set device.
    Bytes field(size_t i) const { return blobBytes(device->blob[i]); }

    // Every check a host makes before it trusts the connection; the MAC key
    // on success, empty otherwise.
    Bytes trust() {
        // The fields are: 0 device nonce, 1 model certificate, 2 and 3 the CA certificates, 4
        // device point, 5 firmware point, 6 firmware hash, 7 model signature, 8 device signature
        // and 9 MAC.
        const Bytes cert = field(1), deviceNonce = field(0), devicePoint = field(4), firmwarePoint = field(5),
                    firmwareHash = field(6), modelSig = field(7), deviceSig = field(8), mac = field(9);
        EXPECT_TRUE(chainVerifies(cert, field(2), field(3)));
        X509Ptr model = certOf(cert);
        // A failed EXPECT is recorded but trust goes on; only an unparsable certificate or point
        // returns empty.
        if (!model) return {};
        EXPECT_TRUE(signatureVerifies(X509_get0_pubkey(model.get()), devicePoint, modelSig));
        fpemu::ossl::Pkey deviceKey = sdcp::keyFromPoint(devicePoint);
        fpemu::ossl::Pkey firmwareKey = sdcp::keyFromPoint(firmwarePoint);
        if (!deviceKey || !firmwareKey) return {};
        EXPECT_TRUE(signatureVerifies(deviceKey.get(), sdcp::concat({&firmwareHash, &firmwarePoint}), deviceSig));
        // The session secret comes from ECDH between the host's ephemeral key and the firmware
        // key. A KDF over both nonces gives the master secret, and the first 32 of 64
        // application-key bytes are the MAC key s.
        const Bytes shared = sdcp::ecdh(key.get(), firmwareKey.get());
        const Bytes master = sdcp::kdf(shared, "master secret", sdcp::concat({&nonce, &deviceNonce}), 32);
        const Bytes keys = sdcp::kdf(master, "application keys", {}, 64);
        const Bytes s(keys.begin(), keys.begin() + 32);
        const Bytes label = sdcp::label("connect");
        EXPECT_EQ(mac, sdcp::hmacSha256(s, sdcp::concat({&label, &nonce, &deviceNonce, &cert, &devicePoint,
                                                         &firmwarePoint, &firmwareHash, &modelSig, &deviceSig})));
        return s;
    }

    fpemu::ossl::Pkey key;
    Bytes nonce, point;
    _COSAPI_SDCP_Handshake_Host* record = nullptr;
    _COSAPI_SDCP_Handshake_Device* device = nullptr;
};

TEST(SecureModuleRoundTrip, TheConnectRecordCarriesAChainAndSignaturesThatVerifyWithTheTestCA) {
    Emulated e(secureConfig());
    ASSERT_EQ(e.result, COSRet::OK);
    Host host;
    ASSERT_EQ(host.connect(e.ctx), COSRet::OK);
    // The CA certificates are those this build carries: the test chain.
    EXPECT_EQ(host.field(2), readFile("ca1.der"));
    EXPECT_EQ(host.field(3), readFile("ca2.der"));
    EXPECT_EQ(host.field(1), readFile("model.der"));
    const Bytes s = host.trust();
    ASSERT_EQ(s.size(), 32u);

    // A reconnect proves the module still holds the session's key.
    const Bytes r = randomBytes(32);
    _COSAPI_SDCP_Reconnect_Host* rh = nullptr;
    ASSERT_EQ(COSAPI_SDCP_Reconnect_Host_New(r.data(), r.size(), &rh), COSRet::OK);
    _COSAPI_SDCP_Reconnect_Device* rd = nullptr;
    ASSERT_EQ(COSAPI_SDCP_ReonnectSecure(e.ctx, nullptr, rh, &rd), COSRet::OK);
    const Bytes label = sdcp::label("reconnect");
    // The module proves it holds s by returning HMAC(s, label("reconnect") || r) for the host's
    // fresh r.
    EXPECT_EQ(blobBytes(rd->blob[0]), sdcp::hmacSha256(s, sdcp::concat({&label, &r})));
    COSAPI_SDCP_Reconnect_Device_Free(&rd);
    COSAPI_SDCP_Reconnect_Host_Free(&rh);
}

TEST(SecureModuleRoundTrip, AProtectedReplyIsReadWhenTheHostKnowsItIsProtected) {
    Emulated e(secureConfig(true));
    ASSERT_EQ(e.result, COSRet::OK);
    Host plain;
    // Without protection set, the host cannot read the scrambled reply and the connect fails.
    EXPECT_NE(plain.connect(e.ctx), COSRet::OK);
    ASSERT_EQ(COSAPI_SDCP_SetCertProtect(e.ctx, nullptr, 1), COSRet::OK);
    Host host;
    ASSERT_EQ(host.connect(e.ctx), COSRet::OK);
    EXPECT_EQ(host.trust().size(), 32u);
}

// A connection whose secure session the host trusts.
class SecureSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a trusted session whose MAC key s is 32 bytes.
        ASSERT_EQ(e.result, COSRet::OK);
        ASSERT_EQ(host.connect(e.ctx), COSRet::OK);
        s = host.trust();
        ASSERT_EQ(s.size(), 32u);
    }
    // Begins a secure enrolment: the identity the host derives from its nonce.
    Bytes begin() {
        _COSAPI_DATA_BLOB* nonce = nullptr;
        EXPECT_EQ(COSAPI_SDCP_EnrollBegin(e.ctx, nullptr, &nonce), COSRet::OK);
        if (nonce == nullptr) return {};
        // The host derives the identity as HMAC(s, label("enroll") || nonce) from the module's
        // enrolment nonce.
        const Bytes enroll = sdcp::label("enroll");
        const Bytes nonceBytes = blobBytes(nonce);
        COSAPI_DataBlob_Free(&nonce);
        return sdcp::hmacSha256(s, sdcp::concat({&enroll, &nonceBytes}));
    }
    COSRet commit(const Bytes& id) {
        _COSAPI_DATA_BLOB blob{const_cast<uint8_t*>(id.data()), id.size()};
        return COSAPI_SDCP_EnrollCommit(e.ctx, nullptr, &blob);
    }

    Emulated e{secureConfig()};
    Host host;
    Bytes s;
};

TEST_F(SecureSession, SecureEnrolmentIdentificationAndTheSecureList) {
    const Bytes id = begin();
    // Slot 3 is enrolled between begin and commit, so the commit marks it secure; slot 1 stays the
    // plain preloaded template.
    ASSERT_EQ(e.enrol(3, 7), COSRet::OK);
    ASSERT_EQ(commit(id), COSRet::OK);

    EXPECT_EQ(e.secureList(COSAPI_SDCP_FINGER_PLAIN), (std::vector<size_t>{1}));
    EXPECT_EQ(e.secureList(COSAPI_SDCP_FINGER_SECURE), (std::vector<size_t>{3}));
    EXPECT_EQ(e.secureList(COSAPI_SDCP_FINGER_BOTH), (std::vector<size_t>{1, 3}));

    size_t slot = 0;
    ASSERT_EQ(e.verify(7, &slot), COSRet::OK);
    EXPECT_EQ(slot, 3u);
    const Bytes confirmNonce = randomBytes(32);
    _COSAPI_DATA_BLOB in{const_cast<uint8_t*>(confirmNonce.data()), confirmNonce.size()};
    _COSAPI_DATA_BLOB* gotId = nullptr;
    _COSAPI_DATA_BLOB* gotMac = nullptr;
    ASSERT_EQ(COSAPI_SDCP_IdentifyConfirm(e.ctx, nullptr, &in, &gotId, &gotMac), COSRet::OK);
    EXPECT_EQ(blobBytes(gotId), id);
    const Bytes identify = sdcp::label("identify");
    // The confirm MAC covers the label, the host's fresh nonce and the identity committed at
    // enrolment.
    EXPECT_EQ(blobBytes(gotMac), sdcp::hmacSha256(s, sdcp::concat({&identify, &confirmNonce, &id})));
    COSAPI_DataBlob_Free(&gotId);
    COSAPI_DataBlob_Free(&gotMac);
}

// The discard ends the begun enrolment on the module: a commit afterwards
// is refused, and the enrolled template stays plain.
TEST_F(SecureSession, DiscardEndsTheBegunSecureEnrolmentOnTheModule) {
    const Bytes id = begin();
    ASSERT_EQ(e.enrol(2, 5), COSRet::OK);
    EXPECT_EQ(COSAPI_SDCP_EnrollDiscard(e.ctx, nullptr), COSRet::OK);
    // The discard must reach the module as 0xF2, not only clear host-side state.
    EXPECT_EQ(e.codes().back(), 0xF2);
    EXPECT_NE(commit(id), COSRet::OK);
    EXPECT_EQ(e.secureList(COSAPI_SDCP_FINGER_SECURE), std::vector<size_t>{});
    // The enrolment itself went through, so slot 2 is listed as plain next to the preloaded slot
    // 1.
    EXPECT_EQ(e.secureList(COSAPI_SDCP_FINGER_PLAIN), (std::vector<size_t>{1, 2}));
}

// ---- The secure match-on-host device class ----

TEST(SecureHostModule, ConnectKeysTheLinkAndTheModuleSignsAFreshChallenge) {
    fpemu::FpModuleConfig cfg;
    cfg.cosType = 63;
    Emulated e(cfg);
    ASSERT_EQ(e.result, COSRet::OK);
    const std::vector<fpemu::CommandRecord> first = e.module->commands();
    // Connecting to COS type 63 runs four commands in this order; the third one puts the link key
    // in force, as linkKeyInForce then shows.
    ASSERT_EQ(e.codes(), (std::vector<int>{0xA1, 0xB1, 0xB5, 0xB4}));
    EXPECT_TRUE(e.module->linkKeyInForce());
    // The challenge goes under the session key just set.
    EXPECT_TRUE(first[3].enciphered);
    // The fourth command carries the 32-byte challenge, enciphered under the key just set.
    EXPECT_EQ(first[3].payload.size(), 32u);

    // Each connect draws a new key and challenge.
    ASSERT_EQ(COSAPI_DisConnect(e.ctx, nullptr), COSRet::OK);
    // ctx is cleared by hand after the disconnect, so the destructor does not disconnect it a
    // second time.
    e.ctx = nullptr;
    e.module->clearCommands();
    ASSERT_EQ(e.connect(63), COSRet::OK);
    const std::vector<fpemu::CommandRecord> second = e.module->commands();
    ASSERT_EQ(second.size(), 4u);
    // The second challenge must differ from the first, so a reused challenge fails the test.
    EXPECT_NE(second[3].payload, first[3].payload);
}

// Revision 1 of the firmware announces no link cipher: the key is not sent,
// and the challenge goes in clear but must still be signed.
TEST(SecureHostModule, AModuleWithoutTheLinkCipherIsStillChallenged) {
    fpemu::FpModuleConfig cfg;
    cfg.cosType = 63;
    cfg.versionBytes = {0x00, 0x00, 0x00, 0x01};
    Emulated e(cfg);
    ASSERT_EQ(e.result, COSRet::OK);
    const std::vector<fpemu::CommandRecord> commands = e.module->commands();
    // With these version bytes the key command is skipped, leaving three commands, and the
    // challenge goes unenciphered.
    ASSERT_EQ(e.codes(), (std::vector<int>{0xA1, 0xB1, 0xB4}));
    EXPECT_FALSE(commands[2].enciphered);
    EXPECT_FALSE(e.module->linkKeyInForce());
}

TEST(SecureHostModule, AModuleWithoutTheAuthenticationKeyIsRefused) {
    // The host expects another key than the module signs with.
    FPModuleSecrets other = FPModuleSecrets_Current();
    // Makes the host expect the key-wrap public key as the module's authentication key, so the
    // module's signature cannot verify.
    other.moduleAuthPublicKey = other.keyWrapPublicKey;
    FPModuleSecrets_Set(other);
    fpemu::FpModuleConfig cfg;
    cfg.cosType = 63;
    Emulated e(cfg);
    // The secrets are reset right after the connect, so no check below can leave the changed key
    // to later tests.
    FPModuleSecrets_Reset();
    EXPECT_EQ(e.result, COSRet::CRYPTO_FAIL);
    // A connect that fails here leaves ctx null, so the destructor has nothing to disconnect.
    EXPECT_EQ(e.ctx, nullptr);
}

TEST(SecureHostModule, DeviceInformationAndSlotsOfTheFamily) {
    fpemu::FpModuleConfig cfg;
    cfg.cosType = 99;
    Emulated e(cfg);
    ASSERT_EQ(e.result, COSRet::OK);
    _COSAPI_DevInfo info{};
    // COS type 99 reports its own capacity, first slot, press counts and version text for this
    // info request.
    ASSERT_EQ(COSAPI_GetDeviceInfo(e.ctx, nullptr, 0x169818, &info), COSRet::OK);
    EXPECT_EQ(info.recordCapacity, 1000u);
    EXPECT_EQ(info.firstRecordIndex, 0u);
    EXPECT_EQ(info.enrollPressCount, 6u);
    EXPECT_EQ(info.enrollPressCount2, 6u);
    EXPECT_EQ(std::string(info.versionString), "V3.1.69_01|");
    EXPECT_EQ(COSAPI_GetDeviceInfo(e.ctx, nullptr, COSAPI_DEVINFO_CHIPID, &info), COSRet::NOT_SUPPORTED);
    // The log is cleared so the check below shows that the refused calls sent nothing.
    e.module->clearCommands();
    // Zero arguments to the loader switch and a null command are refused before any command is
    // sent.
    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(e.ctx, nullptr, 0, 0), COSRet::ARGUMENTBAD);
    uint8_t out[8];
    EXPECT_EQ(COSAPI_SendCommand(e.ctx, nullptr, nullptr, 0, out, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(e.codes().empty());
}

TEST(SecureHostModule, ThePlainClassConnectsWithoutAnExchangeAndTakesNoKey) {
    fpemu::FpModuleConfig cfg;
    cfg.cosType = 98;
    Emulated e(cfg);
    ASSERT_EQ(e.result, COSRet::OK);
    const uint8_t key[16] = {1, 2, 3};
    // The log was never cleared, so an empty one shows that neither the connect nor the key call
    // sent a command to COS type 98.
    EXPECT_EQ(COSAPI_SetCommCryptKey(e.ctx, nullptr, key, sizeof key), COSRet::OK);
    EXPECT_TRUE(e.codes().empty());
    EXPECT_FALSE(e.module->linkKeyInForce());
}

}  // namespace
