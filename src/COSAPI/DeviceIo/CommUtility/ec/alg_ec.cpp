/*
 * Elliptic-curve key, point, signature and encryption routines over OpenSSL 3 for four curves
 * picked by a small selector: secp256k1, P-256, Ed25519 and SM2. The *_ex entry points look the
 * selector up in kCurves. When the row gates an operation off, they return the row's stored
 * answer. Otherwise they pass the curve's NID to the CommUtil_Inner_ec_* routines (Weierstrass) or
 * the CommUtil_Inner_ed_* routines (Ed25519). The Weierstrass routines open a per-call Curve, take
 * fixed-size big-endian X || Y points and r || s signatures, and convert at the edges to and from
 * OpenSSL's SEC 1 and DER forms. The CommUtil_sm2_* routines build EVP keys from raw scalars and
 * points, and re-pack OpenSSL's DER ciphertext into a flat C1 || C3 || C2 layout and back, with no
 * mutable state kept between calls.
 */
#include "alg_ec.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "alg_ossl.h"

using namespace commossl;

// The DER form of an SM2 ciphertext that OpenSSL's SM2 encryption gives and
// takes: SEQUENCE { C1x INTEGER, C1y INTEGER, C3 OCTET STRING, C2 OCTET STRING }.
struct SM2_Inner_Ciphertext_st {
    // C1x and C1y are the coordinates of the ciphertext point C1; the flat layout writes each one
    // as 32 bytes, left-padded.
    BIGNUM* C1x;
    BIGNUM* C1y;
    // C3 is checked to be the 32-byte hash (kSm2Overhead - kPoint), and C2 is checked to have
    // exactly the plaintext's length.
    ASN1_OCTET_STRING* C3;
    ASN1_OCTET_STRING* C2;
};
using SM2_Inner_Ciphertext = SM2_Inner_Ciphertext_st;

// Declares SM2_Inner_Ciphertext_new, _free, d2i_ and i2d_, which IMPLEMENT_ASN1_FUNCTIONS defines
// from the template below; the field order of the template fixes the DER order.
DECLARE_ASN1_FUNCTIONS(SM2_Inner_Ciphertext)

ASN1_SEQUENCE(SM2_Inner_Ciphertext) = {
    ASN1_SIMPLE(SM2_Inner_Ciphertext, C1x, BIGNUM),
    ASN1_SIMPLE(SM2_Inner_Ciphertext, C1y, BIGNUM),
    ASN1_SIMPLE(SM2_Inner_Ciphertext, C3, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SM2_Inner_Ciphertext, C2, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(SM2_Inner_Ciphertext)

IMPLEMENT_ASN1_FUNCTIONS(SM2_Inner_Ciphertext)

namespace {

using SigPtr = std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG_free>>;
using CiphertextPtr = std::unique_ptr<SM2_Inner_Ciphertext, Free<SM2_Inner_Ciphertext_free>>;

// kEc names the key type for SM2 key generation; kSm2 is both the EVP algorithm name and the group
// name when an SM2 key is imported.
const char* const kEc = "EC";
const char* const kSm2 = "SM2";

// Every Weierstrass curve here has 32-byte coordinates: a point is 64 raw bytes, 65 with the SEC 1
// 0x04 prefix, and 33 compressed.
constexpr size_t kCoord = 32;
constexpr size_t kPoint = 2 * kCoord;
constexpr size_t kCompressed = kCoord + 1;
constexpr size_t kScalar = 32;
// Weierstrass and SM2 signatures travel as r || s, each 32 bytes; verification and recovery also
// demand a digest of exactly kDigest bytes.
constexpr size_t kSignature = 64;
constexpr size_t kDigest = 32;
// Raw Ed25519 private and public keys are both this length.
constexpr size_t kEdKey = 32;
constexpr size_t kSm2Overhead = kPoint + 32;  // C1 and the SM3 hash C3

// What each selector reaches; OK means the operation runs on that curve,
// anything else is the answer given instead.
struct CurveRow {
    // The NID handed to the Inner routines and to EC_GROUP_new_by_curve_name.
    int curveId;
    // True routes private2public, signature and verify to the Ed25519 routines instead of the
    // Weierstrass ones.
    bool edwards;
    // Gates compress, decompress, point add, infinity test and group order; the three verdicts are
    // checked before any argument.
    CommRet pointOps;
    CommRet verify;
    CommRet recover;
};

// The row index is the selector, so the row order must match the selector constants named in the
// comments.
constexpr CurveRow kCurves[] = {
    /* COMM_EC_SECP256K1 */ {NID_secp256k1, false, CommRet::OK, CommRet::OK, CommRet::OK},
    /* COMM_EC_P256      */ {NID_X9_62_prime256v1, false, CommRet::OK, CommRet::OK, CommRet::OK},
    /* COMM_EC_ED25519   */
    {NID_ED25519, true, CommRet::NOT_SUPPORTED, CommRet::OK, CommRet::FAIL},
    /* COMM_EC_SM2       */
    {NID_sm2, false, CommRet::OK, CommRet::ARGUMENT_BAD, CommRet::ARGUMENT_BAD},
};

// Indexes kCurves directly by selector; anything past its four rows, such as 4 or 0xFF, yields
// nullptr, which every *_ex entry turns into ARGUMENT_BAD.
const CurveRow* curveRow(uint8_t selector) {
    return selector < sizeof(kCurves) / sizeof(kCurves[0]) ? &kCurves[selector] : nullptr;
}

// Only secp256k1 and P-256 pass. The Inner verify and recover routines test this themselves, so a
// direct call with the SM2 or Ed25519 NID gets ARGUMENT_BAD without going through the table.
bool isEcdsaVerifiable(int curveId) {
    return curveId == NID_secp256k1 || curveId == NID_X9_62_prime256v1;
}

// Reverse of curveRow: it returns the first row whose NID matches, or 0xFF when none does, which
// curveRow then rejects. Recovery uses it to call back through the selector-based decompression.
uint8_t selectorOf(int curveId) {
    for (uint8_t i = 0; i < sizeof(kCurves) / sizeof(kCurves[0]); ++i) {
        if (kCurves[i].curveId == curveId) return i;
    }
    return 0xFF;
}

// A group and a number context for one call.
struct Curve {
    // Both members are owning wrappers released when the Curve leaves scope; each routine builds
    // its own Curve.
    EcGroup group;
    BnCtx bn;

    // A NID that EC_GROUP_new_by_curve_name does not know leaves group empty, so the result is
    // HOST_MEMORY, the same answer as a failed allocation.
    CommRet open(int curveId) {
        group.reset(EC_GROUP_new_by_curve_name(curveId));
        bn.reset(BN_CTX_new());
        return group && bn ? CommRet::OK : CommRet::HOST_MEMORY;
    }
    // Empty when allocation fails; every caller tests the result before use.
    EcPoint newPoint() const { return EcPoint(EC_POINT_new(group.get())); }

    // X || Y, prefixed with 0x04 for the SEC 1 decoder (which checks the curve).
    EcPoint decode(const unsigned char* xy) const {
        // Room for the prefix plus 64 bytes; no length is passed, so xy must point to at least
        // kPoint bytes.
        unsigned char encoded[1 + kPoint];
        encoded[0] = POINT_CONVERSION_UNCOMPRESSED;
        std::memcpy(encoded + 1, xy, kPoint);
        return decodeOctets(encoded, sizeof(encoded));
    }
    // Takes any SEC 1 form the group accepts, compressed or uncompressed. A rejected encoding and
    // a failed allocation both give an empty point, so callers cannot tell them apart.
    EcPoint decodeOctets(const unsigned char* octets, size_t length) const {
        EcPoint point = newPoint();
        if (!point ||
            EC_POINT_oct2point(group.get(), point.get(), octets, length, bn.get()) != 1) {
            return EcPoint();
        }
        return point;
    }

    // Writes X || Y into out (room for 64 checked by the caller); the point at
    // infinity encodes to nothing. False when the encoding fails.
    bool encode(const EC_POINT* point, unsigned char* out, size_t* written) const {
        // A normal point encodes to n = 65 bytes, so 64 are copied after dropping the 0x04 prefix;
        // the infinity's single byte gives n = 1 and written 0.
        unsigned char encoded[1 + kPoint];
        const size_t n = EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED,
                                            encoded, sizeof(encoded), bn.get());
        if (n == 0) return false;
        std::memcpy(out, encoded + 1, n - 1);
        *written = n - 1;
        return true;
    }

    // d.G
    EcPoint multiplyGenerator(const BIGNUM* scalar) const {
        // With no other point or scalar given, EC_POINT_mul computes only the generator term.
        EcPoint point = newPoint();
        if (!point ||
            EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, bn.get()) != 1) {
            return EcPoint();
        }
        return point;
    }
};

// An SM2 key from a public point and, when given, the private scalar.
Pkey importSm2Key(const Curve& curve, const EC_POINT* pub, const BIGNUM* priv) {
    // Only the full 65-byte uncompressed encoding is accepted, so the OSSL public-key parameter is
    // always 0x04 || X || Y.
    unsigned char encoded[1 + kPoint];
    if (EC_POINT_point2oct(curve.group.get(), pub, POINT_CONVERSION_UNCOMPRESSED, encoded,
                           sizeof(encoded), curve.bn.get()) != sizeof(encoded)) {
        return Pkey();
    }
    // The parameters carry the SM2 group name, then the public point, then the private scalar only
    // when priv is non-null; any push failure gives an empty Pkey.
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kSm2, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded,
                                         sizeof(encoded)) != 1 ||
        (priv && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1)) {
        return Pkey();
    }
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, kSm2, nullptr));
    EVP_PKEY* key = nullptr;
    // The selection follows priv: a key pair when a scalar was pushed, a public key alone
    // otherwise.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1) {
        return Pkey();
    }
    return Pkey(key);
}

// An SM2 key pair from the private scalar, its public point computed as d.G.
CommRet loadSm2PrivateKey(const Curve& curve, const unsigned char* d, Pkey& key) {
    // The 32 bytes are read big-endian. The public half is always recomputed from d, so the pair
    // handed to importSm2Key agrees by construction.
    Bn scalar = secretBnFromBytes(d, kScalar);
    if (!scalar) return CommRet::HOST_MEMORY;
    EcPoint pub = curve.multiplyGenerator(scalar.get());
    if (!pub) return CommRet::CIPHER_INIT;
    key = importSm2Key(curve, pub.get(), scalar.get());
    return key ? CommRet::OK : CommRet::CIPHER_INIT;
}

CommRet loadSm2PublicKey(const Curve& curve, const unsigned char* xy, Pkey& key) {
    // decode checks that the 64 bytes lie on the SM2 curve, so an off-curve key fails here with
    // CIPHER_INIT before any EVP work.
    EcPoint pub = curve.decode(xy);
    if (!pub) return CommRet::CIPHER_INIT;
    key = importSm2Key(curve, pub.get(), nullptr);
    return key ? CommRet::OK : CommRet::CIPHER_INIT;
}

// r || s from two equal halves.
SigPtr signatureFromHalves(const unsigned char* signature, size_t signatureLength) {
    // The split point is signatureLength / 2; for 64 bytes, r comes from bytes 0..31 and s from
    // 32..63.
    const size_t half = signatureLength / 2;
    SigPtr sig(ECDSA_SIG_new());
    Bn r = bnFromBytes(signature, half);
    Bn s = bnFromBytes(signature + half, half);
    // ECDSA_SIG_set0 takes r and s only when it succeeds. On failure the Bn wrappers still own
    // them and free them, which is why the release calls come only after success.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return SigPtr();
    r.release();  // owned by sig from here on
    s.release();
    return sig;
}

CommRet signatureToDer(const unsigned char* signature, size_t signatureLength, OsslBytes& der,
                       size_t* derLength) {
    // Every failure in this function, including i2d, reports HOST_MEMORY.
    SigPtr sig = signatureFromHalves(signature, signatureLength);
    if (!sig) return CommRet::HOST_MEMORY;
    unsigned char* encoded = nullptr;
    // i2d allocates the DER itself because encoded starts null; der then takes it over so it is
    // freed with OpenSSL's allocator.
    const int n = i2d_ECDSA_SIG(sig.get(), &encoded);
    if (n <= 0) return CommRet::HOST_MEMORY;
    der.reset(encoded);
    *derLength = static_cast<size_t>(n);
    return CommRet::OK;
}

// ECDSA runs on EC_KEY: OpenSSL 3's EVP layer takes no ECDSA key on the SM2
// curve (a key there is always an SM2 key), yet ECDSA signatures are made on
// that curve too. EC_KEY and ECDSA_do_* stay available though deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct EcKeyFree {
    void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};
using EcKey = std::unique_ptr<EC_KEY, EcKeyFree>;

// A key on the curve with a public point and, when given, the private scalar.
CommRet ecdsaKey(const Curve& curve, const EC_POINT* pub, const BIGNUM* priv, EcKey& key) {
    // key is reset before any setter runs, so a failure partway through still leaves the
    // allocation owned by the caller's wrapper.
    key.reset(EC_KEY_new());
    if (!key) return CommRet::HOST_MEMORY;
    // The group is set first because setting the public point or private scalar works against the
    // key's group.
    if (EC_KEY_set_group(key.get(), curve.group.get()) != 1 ||
        EC_KEY_set_public_key(key.get(), pub) != 1 ||
        (priv && EC_KEY_set_private_key(key.get(), priv) != 1)) {
        return CommRet::CIPHER_INIT;
    }
    return CommRet::OK;
}

// EC_KEY_check_key confirms the public point is on the curve and, when a private scalar is
// present, that the point equals d.G.
bool ecdsaKeyPairValid(EC_KEY* key) { return EC_KEY_check_key(key) == 1; }

SigPtr ecdsaSign(EC_KEY* key, const unsigned char* digest, size_t digestLength) {
    // The length is narrowed to int; CommUtil_Inner_ec_signature rejects digests over INT_MAX
    // before they reach here.
    return SigPtr(ECDSA_do_sign(digest, static_cast<int>(digestLength), key));
}

bool ecdsaVerify(EC_KEY* key, const unsigned char* digest, size_t digestLength,
                 const ECDSA_SIG* sig) {
    // Only a result of 1 counts; OpenSSL's -1 for an error is treated the same as a failed check.
    return ECDSA_do_verify(digest, static_cast<int>(digestLength), sig, key) == 1;
}
#pragma GCC diagnostic pop

// DER to r || s, each right-aligned in 32 bytes.
bool derToSignature(const unsigned char* der, size_t derLength, unsigned char* out) {
    // d2i advances the pointer it is given, so a copy is parsed and the caller's der stays put.
    const unsigned char* p = der;
    SigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength)));
    if (!sig) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    // BN_bn2binpad left-pads short values and returns -1 for values over 32 bytes. For example, an
    // r of 31 bytes comes out as 0x00 followed by those bytes.
    return BN_bn2binpad(r, out, kCoord) == kCoord &&
           BN_bn2binpad(s, out + kCoord, kCoord) == kCoord;
}

// One-shot EVP_PKEY_sign into a DER buffer of the size OpenSSL asks for.
CommRet pkeySign(EVP_PKEY_CTX* ctx, const unsigned char* tbs, size_t tbsLength, OsslBytes& der,
                 size_t* derLength) {
    size_t length = 0;
    // The first call, with no buffer, only reports the maximum DER size. The second call can lower
    // length to the bytes actually written, since DER signature lengths vary.
    if (EVP_PKEY_sign(ctx, nullptr, &length, tbs, tbsLength) != 1) return CommRet::CIPHER_UPDATE;
    der.reset(static_cast<unsigned char*>(OPENSSL_malloc(length)));
    if (!der) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_sign(ctx, der.get(), &length, tbs, tbsLength) != 1) return CommRet::CIPHER_UPDATE;
    *derLength = length;
    return CommRet::OK;
}

// Looks at the leading bytes of one 32-byte half. The top bit of byte 0 must be clear, and byte 0
// may be 0x00 only when byte 1 has its top bit set. So 0x7F.. and 0x00 0x80.. pass, while 0x80..
// and 0x00 0x7F.. fail.
bool firstHalfCanonical(const unsigned char* half) {
    if (half[0] & 0x80) return false;
    return !(half[0] == 0x00 && !(half[1] & 0x80));
}

}  // namespace

// ---------------------------------------------------------------------------
// Selector dispatch

CommRet CommUtil_ec_private2public_ex(uint8_t curve, const unsigned char* privateKey,
                                      size_t privateKeyLength, unsigned char* publicKey,
                                      size_t* publicKeyLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    // No gate applies here: every row can derive a public key, Ed25519 through the raw EVP route
    // and the others through d.G.
    return row->edwards ? CommUtil_Inner_ed_private2public(row->curveId, privateKey,
                                                           privateKeyLength, publicKey,
                                                           publicKeyLength)
                        : CommUtil_Inner_ec_private2public(row->curveId, privateKey,
                                                           privateKeyLength, publicKey,
                                                           publicKeyLength);
}

CommRet CommUtil_ec_point2compress_ex(uint8_t curve, const unsigned char* point,
                                      size_t pointLength, unsigned char* out, size_t* outLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    // The row's stored answer is returned as is, so Ed25519 gets NOT_SUPPORTED while the three
    // Weierstrass rows go on.
    if (row->pointOps != CommRet::OK) return row->pointOps;
    return CommUtil_Inner_ec_point2compress(row->curveId, point, pointLength, out, outLength);
}

CommRet CommUtil_ec_compress2point_ex(uint8_t curve, const unsigned char* compressed,
                                      size_t compressedLength, unsigned char* out,
                                      size_t* outLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    if (row->pointOps != CommRet::OK) return row->pointOps;
    return CommUtil_Inner_ec_compress2point(row->curveId, compressed, compressedLength, out,
                                            outLength);
}

CommRet CommUtil_ec_point_add_ex(uint8_t curve, const unsigned char* a, size_t aLength,
                                 const unsigned char* b, size_t bLength, unsigned char* out,
                                 size_t* outLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    if (row->pointOps != CommRet::OK) return row->pointOps;
    return CommUtil_Inner_ec_point_add(row->curveId, a, aLength, b, bLength, out, outLength);
}

CommRet CommUtil_ec_point_is_infinity_ex(uint8_t curve, const unsigned char* point,
                                         size_t pointLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    if (row->pointOps != CommRet::OK) return row->pointOps;
    // COMM_EC_AT_INFINITY passes through unchanged, so callers see it alongside OK.
    return CommUtil_Inner_ec_point_is_infinity(row->curveId, point, pointLength);
}

CommRet CommUtil_ec_get_order_ex(uint8_t curve, unsigned char* out, size_t* outLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    if (row->pointOps != CommRet::OK) return row->pointOps;
    return CommUtil_Inner_ec_get_order(row->curveId, out, outLength);
}

CommRet CommUtil_ec_signature_ex(uint8_t curve, const unsigned char* privateKey,
                                 size_t privateKeyLength, const unsigned char* publicKey,
                                 size_t publicKeyLength, const unsigned char* digest,
                                 size_t digestLength, unsigned char* signature,
                                 size_t* signatureLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    // For Ed25519 the digest bytes are signed as the whole message and publicKey is not used; the
    // Weierstrass route may use publicKey to cross-check the pair.
    if (row->edwards) {
        return CommUtil_Inner_ed_signature(row->curveId, privateKey, privateKeyLength, digest,
                                           digestLength, signature, signatureLength);
    }
    return CommUtil_Inner_ec_signature(row->curveId, privateKey, privateKeyLength, publicKey,
                                       publicKeyLength, digest, digestLength, signature,
                                       signatureLength);
}

CommRet CommUtil_ec_verify_signature_ex(uint8_t curve, const unsigned char* publicKey,
                                        size_t publicKeyLength, const unsigned char* digest,
                                        size_t digestLength, const unsigned char* signature,
                                        size_t signatureLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    // Gate verdicts: SM2 gets ARGUMENT_BAD here, and the other three rows proceed.
    if (row->verify != CommRet::OK) return row->verify;
    if (row->edwards) {
        return CommUtil_Inner_ed_verify_signature(row->curveId, publicKey, publicKeyLength,
                                                  digest, digestLength, signature,
                                                  signatureLength);
    }
    return CommUtil_Inner_ec_verify_signature(row->curveId, publicKey, publicKeyLength, digest,
                                              digestLength, signature, signatureLength);
}

CommRet CommUtil_ec_recover_public_ex(uint8_t curve, uint8_t recoveryId,
                                      const unsigned char* digest, size_t digestLength,
                                      const unsigned char* signature, size_t signatureLength,
                                      unsigned char* publicKey, size_t* publicKeyLength) {
    const CurveRow* row = curveRow(curve);
    if (!row) return CommRet::ARGUMENT_BAD;
    // Only secp256k1 and P-256 reach recovery; Ed25519 is refused with FAIL and SM2 with
    // ARGUMENT_BAD.
    if (row->recover != CommRet::OK) return row->recover;
    return CommUtil_Inner_ec_recover_public(row->curveId, recoveryId, digest, digestLength,
                                            signature, signatureLength, publicKey,
                                            publicKeyLength);
}

// ---------------------------------------------------------------------------
// Weierstrass curves

CommRet CommUtil_Inner_ec_private2public(int curveId, const unsigned char* privateKey,
                                         size_t privateKeyLength, unsigned char* publicKey,
                                         size_t* publicKeyLength) {
    if (!privateKey || privateKeyLength != kScalar || !publicKeyLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    // When hasRoom refuses the output, its rc is returned before the group is opened.
    if (!hasRoom(publicKey, publicKeyLength, kPoint, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    Bn scalar = secretBnFromBytes(privateKey, privateKeyLength);
    if (!scalar) return CommRet::HOST_MEMORY;
    // The public key is d.G written as X || Y; for a normal point written is 64.
    EcPoint point = curve.multiplyGenerator(scalar.get());
    size_t written = 0;
    if (!point || !curve.encode(point.get(), publicKey, &written)) return CommRet::CIPHER_UPDATE;
    *publicKeyLength = written;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ec_point2compress(int curveId, const unsigned char* point,
                                         size_t pointLength, unsigned char* out,
                                         size_t* outLength) {
    if (!point || pointLength != kPoint || !outLength) return CommRet::ARGUMENT_BAD;
    CommRet rc;
    if (!hasRoom(out, outLength, kCompressed, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    // The input is a raw 64-byte X || Y, and decode checks that it lies on the curve before it is
    // compressed.
    EcPoint p = curve.decode(point);
    if (!p) return CommRet::CIPHER_UPDATE;
    // The output goes straight into the caller's buffer at its stated capacity. The compressed
    // form is a parity byte (0x02 for even Y, 0x03 for odd) plus X, so any size other than 33
    // counts as a failure.
    if (EC_POINT_point2oct(curve.group.get(), p.get(), POINT_CONVERSION_COMPRESSED, out,
                           *outLength, curve.bn.get()) != kCompressed) {
        return CommRet::CIPHER_UPDATE;
    }
    *outLength = kCompressed;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ec_compress2point(int curveId, const unsigned char* compressed,
                                         size_t compressedLength, unsigned char* out,
                                         size_t* outLength) {
    if (!compressed || compressedLength != kCompressed || !outLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    if (!hasRoom(out, outLength, kPoint, rc)) return rc;
    // Only the compressed forms are taken: an uncompressed prefix cannot stand
    // before a lone X.
    if (compressed[0] != POINT_CONVERSION_COMPRESSED &&
        compressed[0] != (POINT_CONVERSION_COMPRESSED | 1)) {
        return CommRet::CIPHER_UPDATE;
    }
    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    // decodeOctets solves for Y from X and the parity byte; an X with no point on the curve fails
    // here.
    EcPoint p = curve.decodeOctets(compressed, compressedLength);
    size_t written = 0;
    if (!p || !curve.encode(p.get(), out, &written)) return CommRet::CIPHER_UPDATE;
    *outLength = written;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ec_point_add(int curveId, const unsigned char* a, size_t aLength,
                                    const unsigned char* b, size_t bLength, unsigned char* out,
                                    size_t* outLength) {
    if (!a || aLength != kPoint || !b || bLength != kPoint || !outLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    if (!hasRoom(out, outLength, kPoint, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    // Both inputs must lie on the curve. If a and b are negatives of each other, the sum is the
    // point at infinity and outLength becomes 0.
    EcPoint pa = curve.decode(a);
    EcPoint pb = curve.decode(b);
    if (!pa || !pb) return CommRet::CIPHER_UPDATE;
    EcPoint sum = curve.newPoint();
    if (!sum) return CommRet::HOST_MEMORY;
    size_t written = 0;
    if (EC_POINT_add(curve.group.get(), sum.get(), pa.get(), pb.get(), curve.bn.get()) != 1 ||
        !curve.encode(sum.get(), out, &written)) {
        return CommRet::CIPHER_UPDATE;
    }
    *outLength = written;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ec_point_is_infinity(int curveId, const unsigned char* point,
                                            size_t pointLength) {
    if (!point || pointLength != kPoint) return CommRet::ARGUMENT_BAD;
    Curve curve;
    CommRet rc = curve.open(curveId);
    if (rc != CommRet::OK) return rc;
    EcPoint p = curve.decode(point);
    if (!p) return CommRet::CIPHER_UPDATE;
    // Returns COMM_EC_AT_INFINITY for the infinity and OK for any other decoded point; bytes that
    // decode to no point give CIPHER_UPDATE.
    return EC_POINT_is_at_infinity(curve.group.get(), p.get()) == 1 ? COMM_EC_AT_INFINITY
                                                                    : CommRet::OK;
}

CommRet CommUtil_Inner_ec_get_order(int curveId, unsigned char* out, size_t* outLength) {
    if (!outLength) return CommRet::ARGUMENT_BAD;
    CommRet rc;
    if (!hasRoom(out, outLength, kScalar, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    // The group order n is written big-endian and left-padded to 32 bytes; an order wider than 32
    // bytes fails the padding check.
    const BIGNUM* order = EC_GROUP_get0_order(curve.group.get());
    if (!order || BN_bn2binpad(order, out, kScalar) != kScalar) return CommRet::CIPHER_INIT;
    *outLength = kScalar;
    return CommRet::OK;
}

uint32_t CommUtil_Inner_ec_is_canonical(const unsigned char* signature, size_t signatureLength) {
    // Returns 1 when both r and s pass firstHalfCanonical and 0 when either fails; a null or
    // non-64-byte input gives the raw ARGUMENT_BAD code from commRaw instead.
    if (!signature || signatureLength != kSignature) return commRaw(CommRet::ARGUMENT_BAD);
    return firstHalfCanonical(signature) && firstHalfCanonical(signature + kCoord) ? 1u : 0u;
}

CommRet CommUtil_Inner_ec_signature(int curveId, const unsigned char* privateKey,
                                    size_t privateKeyLength, const unsigned char* publicKey,
                                    size_t publicKeyLength, const unsigned char* digest,
                                    size_t digestLength, unsigned char* signature,
                                    size_t* signatureLength) {
    // Any non-empty digest up to INT_MAX is taken, because ECDSA_do_sign takes an int length;
    // verification later demands exactly 32.
    if (!privateKey || privateKeyLength != kScalar || !digest || digestLength == 0 ||
        digestLength > INT_MAX || !signatureLength) {
        return CommRet::ARGUMENT_BAD;
    }
    Curve curve;
    CommRet rc = curve.open(curveId);
    if (rc != CommRet::OK) return rc;
    Bn scalar = secretBnFromBytes(privateKey, privateKeyLength);
    if (!scalar) return CommRet::HOST_MEMORY;

    EcKey key;
    // Without publicKey the pair is built from d.G and needs no check. With one, the supplied
    // point is set from its halves and checked against d.
    if (!publicKey) {
        EcPoint pub = curve.multiplyGenerator(scalar.get());
        if (!pub) return CommRet::CIPHER_INIT;
        if ((rc = ecdsaKey(curve, pub.get(), scalar.get(), key)) != CommRet::OK) return rc;
    } else {
        // The caller's public key: X is its first half, Y the second; the pair
        // must belong together.
        const size_t half = publicKeyLength / 2;
        Bn x = bnFromBytes(publicKey, half);
        Bn y = bnFromBytes(publicKey + half, half);
        EcPoint pub = curve.newPoint();
        if (!x || !y || !pub) return CommRet::HOST_MEMORY;
        if (EC_POINT_set_affine_coordinates(curve.group.get(), pub.get(), x.get(), y.get(),
                                            curve.bn.get()) != 1) {
            return CommRet::CIPHER_INIT;
        }
        if ((rc = ecdsaKey(curve, pub.get(), scalar.get(), key)) != CommRet::OK) return rc;
        // A public point that is not d.G fails here with CIPHER_INIT before anything is signed.
        if (!ecdsaKeyPairValid(key.get())) return CommRet::CIPHER_INIT;
    }

    const BIGNUM* order = EC_GROUP_get0_order(curve.group.get());
    Bn half(BN_new());
    Bn lowS(BN_new());
    // half = floor(n / 2) by a right shift, and an s above it is replaced by n - s. For odd n = 2h
    // + 1, s = h + 1 becomes h.
    if (!order || !half || !lowS || BN_rshift1(half.get(), order) != 1) {
        return CommRet::HOST_MEMORY;
    }
    // About half of all signatures have an r (or s) that is not canonical:
    // those are drawn again with a fresh nonce. The bound only guards against
    // a broken generator.
    unsigned char candidate[kSignature];
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4096) return CommRet::CIPHER_UPDATE;
        SigPtr sig = ecdsaSign(key.get(), digest, digestLength);
        if (!sig) return CommRet::CIPHER_UPDATE;
        // When the caller supplied the key, each fresh signature is verified before use; a
        // mismatch aborts instead of retrying.
        if (publicKey && !ecdsaVerify(key.get(), digest, digestLength, sig.get())) {
            return CommRet::CIPHER_UPDATE;
        }
        const BIGNUM* r = nullptr;
        const BIGNUM* s = nullptr;
        ECDSA_SIG_get0(sig.get(), &r, &s);
        const bool high = BN_cmp(s, half.get()) > 0;
        // lowS becomes n - s when s is high and a copy of s otherwise; BN_copy returns a pointer
        // rather than 1, hence the negated test.
        if (high ? BN_sub(lowS.get(), order, s) != 1 : !BN_copy(lowS.get(), s)) {
            return CommRet::CIPHER_UPDATE;
        }
        // r and the low s are each left-padded to 32 bytes, the same layout the verify and recover
        // routines read.
        if (BN_bn2binpad(r, candidate, kCoord) != kCoord ||
            BN_bn2binpad(lowS.get(), candidate + kCoord, kCoord) != kCoord) {
            return CommRet::CIPHER_UPDATE;
        }
        // Only the canonical check decides whether to retry. The low-s step has already cleared
        // the top bit of s wherever n/2 is below 2^255.
        if (CommUtil_Inner_ec_is_canonical(candidate, kSignature) == 1) break;
    }

    // A null buffer makes this a size query, but only after a full signing pass; it reports 64 and
    // returns OK.
    if (!signature) {
        *signatureLength = kSignature;
        return CommRet::OK;
    }
    // A buffer that is too small gets COMM_EC_SIGNATURE_ROOM and the needed length of 64, unlike
    // the hasRoom answer used by the other routines.
    if (*signatureLength < kSignature) {
        *signatureLength = kSignature;
        return COMM_EC_SIGNATURE_ROOM;
    }
    std::memcpy(signature, candidate, kSignature);
    *signatureLength = kSignature;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ec_verify_signature(int curveId, const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* digest,
                                           size_t digestLength, const unsigned char* signature,
                                           size_t signatureLength) {
    // Only exact sizes are taken: a 64-byte X || Y key, a 32-byte digest and a 64-byte r || s.
    if (!isEcdsaVerifiable(curveId) || !publicKey || publicKeyLength != kPoint || !digest ||
        digestLength != kDigest || !signature || signatureLength != kSignature) {
        return CommRet::ARGUMENT_BAD;
    }
    Curve curve;
    CommRet rc = curve.open(curveId);
    if (rc != CommRet::OK) return rc;
    EcPoint pub = curve.decode(publicKey);
    if (!pub) return CommRet::CIPHER_INIT;
    EcKey key;
    if ((rc = ecdsaKey(curve, pub.get(), nullptr, key)) != CommRet::OK) return rc;
    SigPtr sig = signatureFromHalves(signature, signatureLength);
    if (!sig) return CommRet::HOST_MEMORY;
    // A failed check, including one OpenSSL reports as an error, returns CIPHER_UPDATE.
    return ecdsaVerify(key.get(), digest, digestLength, sig.get()) ? CommRet::OK
                                                                   : CommRet::CIPHER_UPDATE;
}

CommRet CommUtil_Inner_ec_recover_public(int curveId, uint8_t recoveryId,
                                         const unsigned char* digest, size_t digestLength,
                                         const unsigned char* signature, size_t signatureLength,
                                         unsigned char* publicKey, size_t* publicKeyLength) {
    // recoveryId only picks the parity of R's Y coordinate, 0 for even and 1 for odd; any larger
    // id is refused.
    if (!isEcdsaVerifiable(curveId) || recoveryId > 1 || !digest || digestLength != kDigest ||
        !signature || signatureLength != kSignature || !publicKeyLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    if (!hasRoom(publicKey, publicKeyLength, kPoint, rc)) return rc;

    // R: the curve point with x = r and the parity the recovery id names.
    unsigned char compressed[kCompressed];
    // POINT_CONVERSION_COMPRESSED is 2, so id 0 gives the prefix 0x02 and id 1 gives 0x03; the
    // first 32 bytes of the signature, r, serve as X.
    compressed[0] = static_cast<unsigned char>(POINT_CONVERSION_COMPRESSED + recoveryId);
    std::memcpy(compressed + 1, signature, kCoord);
    unsigned char rPoint[kPoint];
    size_t rPointLength = sizeof(rPoint);
    // Decompression goes through the selector dispatch, so it gets the row's pointOps gate and its
    // own Curve. An r that is no X coordinate on the curve ends here as CIPHER_INIT.
    if (CommUtil_ec_compress2point_ex(selectorOf(curveId), compressed, sizeof(compressed), rPoint,
                                      &rPointLength) != CommRet::OK ||
        rPointLength != kPoint) {
        return CommRet::CIPHER_INIT;
    }

    Curve curve;
    if ((rc = curve.open(curveId)) != CommRet::OK) return rc;
    const BIGNUM* order = EC_GROUP_get0_order(curve.group.get());
    if (!order) return CommRet::CIPHER_INIT;
    EcPoint rp = curve.decode(rPoint);
    Bn r = bnFromBytes(signature, kCoord);
    Bn s = bnFromBytes(signature + kCoord, kCoord);
    // The 32-byte digest is taken whole as a big-endian integer e, with no truncation to the
    // order's bit length.
    Bn e = bnFromBytes(digest, kDigest);
    Bn zero(BN_new());
    Bn minusE(BN_new());
    Bn rInverse(BN_new());
    EcPoint sum = curve.newPoint();
    EcPoint q = curve.newPoint();
    if (!rp || !r || !s || !e || !zero || !minusE || !rInverse || !sum || !q) {
        return CommRet::HOST_MEMORY;
    }
    // zero exists only so that BN_mod_sub can form (0 - e) mod n, the negated digest reduced into
    // [0, n).
    BN_zero(zero.get());
    // Q = r^-1 (s.R + (-e mod n).G)
    size_t written = 0;
    // The first EC_POINT_mul computes (-e).G + s.R in one call, and the second, with no generator
    // scalar, multiplies that sum by r^-1. An r with no inverse mod n, such as 0, fails at
    // BN_mod_inverse.
    if (!BN_mod_inverse(rInverse.get(), r.get(), order, curve.bn.get()) ||
        BN_mod_sub(minusE.get(), zero.get(), e.get(), order, curve.bn.get()) != 1 ||
        EC_POINT_mul(curve.group.get(), sum.get(), minusE.get(), rp.get(), s.get(),
                     curve.bn.get()) != 1 ||
        EC_POINT_mul(curve.group.get(), q.get(), nullptr, sum.get(), rInverse.get(),
                     curve.bn.get()) != 1 ||
        !curve.encode(q.get(), publicKey, &written) || written != kPoint) {
        return CommRet::CIPHER_UPDATE;
    }
    *publicKeyLength = kPoint;
    return CommRet::OK;
}

// ---------------------------------------------------------------------------
// Ed25519

CommRet CommUtil_Inner_ed_private2public(int curveId, const unsigned char* privateKey,
                                         size_t privateKeyLength, unsigned char* publicKey,
                                         size_t* publicKeyLength) {
    if (!privateKey || privateKeyLength != kEdKey || !publicKeyLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    // Sized like the other curves' public keys, though the key has 32 bytes.
    if (!hasRoom(publicKey, publicKeyLength, kPoint, rc)) return rc;
    // curveId is passed straight through as the EVP key type. For Ed25519 the 32 bytes are the raw
    // private key, and the public key comes back raw in 32 bytes.
    Pkey key(EVP_PKEY_new_raw_private_key(curveId, nullptr, privateKey, privateKeyLength));
    if (!key) return CommRet::CIPHER_INIT;
    // length starts at the caller's capacity and is set to the number of bytes written.
    size_t length = *publicKeyLength;
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &length) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    *publicKeyLength = length;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ed_signature(int curveId, const unsigned char* privateKey,
                                    size_t privateKeyLength, const unsigned char* message,
                                    size_t messageLength, unsigned char* signature,
                                    size_t* signatureLength) {
    if (!privateKey || privateKeyLength != kEdKey || !message || messageLength == 0 ||
        !signatureLength) {
        return CommRet::ARGUMENT_BAD;
    }
    Pkey key(EVP_PKEY_new_raw_private_key(curveId, nullptr, privateKey, privateKeyLength));
    if (!key) return CommRet::CIPHER_INIT;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) return CommRet::HOST_MEMORY;
    // The digest arguments stay null because Ed25519 signs the message itself, which is why the
    // one-shot EVP_DigestSign is used below.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return CommRet::CIPHER_INIT;
    }
    size_t needed = 0;
    // The first call only reports the signature size, so hasRoom can check the buffer before
    // anything is written.
    if (EVP_DigestSign(ctx.get(), nullptr, &needed, message, messageLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    CommRet rc;
    if (!hasRoom(signature, signatureLength, needed, rc)) return rc;
    size_t length = *signatureLength;
    if (EVP_DigestSign(ctx.get(), signature, &length, message, messageLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    *signatureLength = length;
    return CommRet::OK;
}

CommRet CommUtil_Inner_ed_verify_signature(int curveId, const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* message,
                                           size_t messageLength, const unsigned char* signature,
                                           size_t signatureLength) {
    // Unlike signing, verification takes a message of exactly 32 bytes and a signature of exactly
    // 64.
    if (!publicKey || publicKeyLength != kEdKey || !message || messageLength != kDigest ||
        !signature || signatureLength != kSignature) {
        return CommRet::ARGUMENT_BAD;
    }
    Pkey key(EVP_PKEY_new_raw_public_key(curveId, nullptr, publicKey, publicKeyLength));
    if (!key) return CommRet::CIPHER_INIT;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) return CommRet::HOST_MEMORY;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return CommRet::CIPHER_INIT;
    }
    return EVP_DigestVerify(ctx.get(), signature, signatureLength, message, messageLength) == 1
               ? CommRet::OK
               : CommRet::CIPHER_UPDATE;
}

// ---------------------------------------------------------------------------
// SM2

namespace {

// The default distinguishing identifier of GM/T 0009.
const unsigned char kDefaultUserId[] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                        '1', '2', '3', '4', '5', '6', '7', '8'};

// Runs the message through SM3(Z || M) signing or verification, with the
// identifier always set: OpenSSL 3 has no default one.
CommRet sm2DigestContext(EVP_PKEY* key, const unsigned char* userId, size_t userIdLength,
                         PkeyCtx& pctx, MdCtx& mctx) {
    // A null or empty identifier falls back to kDefaultUserId, so an empty ID never reaches
    // OpenSSL.
    if (!userId || userIdLength == 0) {
        userId = kDefaultUserId;
        userIdLength = sizeof(kDefaultUserId);
    }
    // EVP_PKEY_CTX_set1_id takes an int length.
    if (userIdLength > INT_MAX) return CommRet::CIPHER_INIT;
    pctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    mctx.reset(EVP_MD_CTX_new());
    if (!pctx || !mctx) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_CTX_set1_id(pctx.get(), userId, static_cast<int>(userIdLength)) != 1) {
        return CommRet::CIPHER_INIT;
    }
    // The digest context borrows the key context; it does not free it.
    EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
    // Callers must run EVP_DigestSignInit or EVP_DigestVerifyInit on mctx after this, so that the
    // init reuses pctx, with its identifier, instead of making a new key context.
    return CommRet::OK;
}

// Zeroes the whole capacity and writes r || s (64 bytes) from DER.
CommRet writeSm2Signature(const unsigned char* der, size_t derLength, unsigned char* signature,
                          size_t* signatureLength) {
    unsigned char rs[kSignature];
    // A DER signature that does not parse, or an r or s over 32 bytes, gives CIPHER_FINAL before
    // the buffer is touched.
    if (!derToSignature(der, derLength, rs)) return CommRet::CIPHER_FINAL;
    // The whole stated capacity is zeroed, not just 64 bytes, so a larger buffer holds no stale
    // bytes past r || s.
    std::memset(signature, 0, *signatureLength);
    std::memcpy(signature, rs, kSignature);
    *signatureLength = kSignature;
    return CommRet::OK;
}

}  // namespace

CommRet CommUtil_sm2_genkey(unsigned char* publicKey, size_t* publicKeyLength,
                            unsigned char* privateKey, size_t* privateKeyLength) {
    // Both length pointers are required. When either buffer is null the call only reports 64 and
    // 32 and makes no key.
    if (!publicKeyLength || !privateKeyLength) return CommRet::ARGUMENT_BAD;
    if (!publicKey || !privateKey) {
        *publicKeyLength = kPoint;
        *privateKeyLength = kScalar;
        return CommRet::OK;
    }
    // Both capacities are checked before a key is made, so that no half of a
    // pair is ever handed out.
    if (*publicKeyLength < kPoint) {
        *publicKeyLength = kPoint;
        return CommRet::BUFFER_TOO_SMALL;
    }
    if (*privateKeyLength < kScalar) {
        *privateKeyLength = kScalar;
        return CommRet::BUFFER_TOO_SMALL;
    }
    // The key is generated as an EC key on the SM2 curve, not as an SM2-type key; only its raw
    // public point and scalar are read out.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, kEc, nullptr));
    if (!ctx) return CommRet::HOST_MEMORY;
    EVP_PKEY* generated = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_sm2) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &generated) != 1) {
        return CommRet::CIPHER_INIT;
    }
    Pkey key(generated);
    unsigned char encoded[1 + kPoint];
    size_t encodedLength = 0;
    // The public key must come back in the 65-byte uncompressed form; its 0x04 prefix is dropped
    // when copying.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded,
                                        sizeof(encoded), &encodedLength) != 1) {
        return CommRet::HOST_MEMORY;
    }
    if (encodedLength != sizeof(encoded) || encoded[0] != POINT_CONVERSION_UNCOMPRESSED) {
        return CommRet::CIPHER_UPDATE;
    }
    BIGNUM* d = nullptr;
    // get_bn_param allocates d, and scalar takes ownership so it is freed on every path below.
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    Bn scalar(d);
    // Left-padded: a scalar whose first byte is 0x00 still gives 32 bytes.
    if (BN_bn2binpad(scalar.get(), privateKey, kScalar) != kScalar) return CommRet::CIPHER_UPDATE;
    std::memcpy(publicKey, encoded + 1, kPoint);
    *publicKeyLength = kPoint;
    *privateKeyLength = kScalar;
    return CommRet::OK;
}

CommRet CommUtil_sm2_signature(const unsigned char* privateKey, size_t privateKeyLength,
                               const unsigned char* userId, size_t userIdLength,
                               const unsigned char* message, size_t messageLength,
                               unsigned char* signature, size_t* signatureLength) {
    // The full message is taken, not a digest; SM3 over Z || M is computed inside the digest-sign
    // context.
    if (!privateKey || privateKeyLength != kScalar || !message || messageLength == 0 ||
        !signatureLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    if (!hasRoom(signature, signatureLength, kSignature, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PrivateKey(curve, privateKey, key)) != CommRet::OK) return rc;
    PkeyCtx pctx;
    MdCtx mctx;
    // This must come before EVP_DigestSignInit, which then picks up the key context that carries
    // the identifier.
    if ((rc = sm2DigestContext(key.get(), userId, userIdLength, pctx, mctx)) != CommRet::OK) {
        return rc;
    }
    if (EVP_DigestSignInit(mctx.get(), nullptr, EVP_sm3(), nullptr, key.get()) != 1) {
        return CommRet::CIPHER_INIT;
    }
    if (EVP_DigestSignUpdate(mctx.get(), message, messageLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    size_t derLength = 0;
    // The finish takes two calls: first the maximum DER size, then the signature, after which
    // derLength holds the actual size, which varies with r and s.
    if (EVP_DigestSignFinal(mctx.get(), nullptr, &derLength) != 1) return CommRet::CIPHER_FINAL;
    OsslBytes der(static_cast<unsigned char*>(OPENSSL_malloc(derLength)));
    if (!der) return CommRet::HOST_MEMORY;
    if (EVP_DigestSignFinal(mctx.get(), der.get(), &derLength) != 1) return CommRet::CIPHER_FINAL;
    // Converts the DER signature to the fixed 64-byte r || s.
    return writeSm2Signature(der.get(), derLength, signature, signatureLength);
}

CommRet CommUtil_sm2_verify_signature(const unsigned char* publicKey, size_t publicKeyLength,
                                      const unsigned char* userId, size_t userIdLength,
                                      const unsigned char* message, size_t messageLength,
                                      const unsigned char* signature, size_t signatureLength) {
    // signatureLength is passed to signatureToDer, which splits whatever length is given into two
    // equal halves.
    if (!publicKey || publicKeyLength != kPoint || !message || messageLength == 0 ||
        !signature) {
        return CommRet::ARGUMENT_BAD;
    }
    OsslBytes der;
    size_t derLength = 0;
    // The DER is built before any key work, so a failure there returns HOST_MEMORY without opening
    // the curve.
    CommRet rc = signatureToDer(signature, signatureLength, der, &derLength);
    if (rc != CommRet::OK) return rc;
    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PublicKey(curve, publicKey, key)) != CommRet::OK) return rc;
    PkeyCtx pctx;
    MdCtx mctx;
    if ((rc = sm2DigestContext(key.get(), userId, userIdLength, pctx, mctx)) != CommRet::OK) {
        return rc;
    }
    if (EVP_DigestVerifyInit(mctx.get(), nullptr, EVP_sm3(), nullptr, key.get()) != 1) {
        return CommRet::CIPHER_INIT;
    }
    if (EVP_DigestVerifyUpdate(mctx.get(), message, messageLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    // A mismatch and an OpenSSL error both give CIPHER_FINAL.
    return EVP_DigestVerifyFinal(mctx.get(), der.get(), derLength) == 1 ? CommRet::OK
                                                                        : CommRet::CIPHER_FINAL;
}

CommRet CommUtil_sm2_signature_core(const unsigned char* privateKey, size_t privateKeyLength,
                                    const unsigned char* digest, size_t digestLength,
                                    unsigned char* signature, size_t* signatureLength) {
    // No identifier or Z value is involved here: the 32-byte digest is signed as given with
    // EVP_PKEY_sign.
    if (!privateKey || privateKeyLength != kScalar || !digest || digestLength != kDigest ||
        !signatureLength) {
        return CommRet::ARGUMENT_BAD;
    }
    CommRet rc;
    if (!hasRoom(signature, signatureLength, kSignature, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PrivateKey(curve, privateKey, key)) != CommRet::OK) return rc;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_sign_init(ctx.get()) != 1) return CommRet::CIPHER_INIT;
    OsslBytes der;
    size_t derLength = 0;
    if ((rc = pkeySign(ctx.get(), digest, digestLength, der, &derLength)) != CommRet::OK) {
        return rc;
    }
    return writeSm2Signature(der.get(), derLength, signature, signatureLength);
}

CommRet CommUtil_sm2_verify_signature_core(const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* digest,
                                           size_t digestLength, const unsigned char* signature,
                                           size_t signatureLength) {
    // Like the message-level verify, but EVP_PKEY_verify checks the 32 bytes directly, with no SM3
    // or identifier step.
    if (!publicKey || publicKeyLength != kPoint || !digest || digestLength != kDigest ||
        !signature) {
        return CommRet::ARGUMENT_BAD;
    }
    OsslBytes der;
    size_t derLength = 0;
    CommRet rc = signatureToDer(signature, signatureLength, der, &derLength);
    if (rc != CommRet::OK) return rc;
    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PublicKey(curve, publicKey, key)) != CommRet::OK) return rc;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_verify_init(ctx.get()) != 1) return CommRet::CIPHER_INIT;
    return EVP_PKEY_verify(ctx.get(), der.get(), derLength, digest, digestLength) == 1
               ? CommRet::OK
               : CommRet::CIPHER_UPDATE;
}

CommRet CommUtil_sm2_encrypt(const unsigned char* publicKey, size_t publicKeyLength,
                             const unsigned char* plaintext, size_t plaintextLength,
                             unsigned char* ciphertext, size_t* ciphertextLength) {
    // The SIZE_MAX bound keeps plaintextLength + 96 from wrapping around.
    if (!publicKey || publicKeyLength != kPoint || !plaintext || plaintextLength == 0 ||
        !ciphertextLength || plaintextLength > SIZE_MAX - kSm2Overhead) {
        return CommRet::ARGUMENT_BAD;
    }
    // The raw layout is fixed, so the size is known without enciphering.
    const size_t needed = plaintextLength + kSm2Overhead;
    CommRet rc;
    if (!hasRoom(ciphertext, ciphertextLength, needed, rc)) return rc;
    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PublicKey(curve, publicKey, key)) != CommRet::OK) return rc;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1) return CommRet::CIPHER_INIT;
    size_t derLength = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &derLength, plaintext, plaintextLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    OsslBytes der(static_cast<unsigned char*>(OPENSSL_malloc(derLength)));
    if (!der) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_encrypt(ctx.get(), der.get(), &derLength, plaintext, plaintextLength) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    // OpenSSL returns a DER SEQUENCE, which is parsed back with the same template to lift out C1,
    // C3 and C2.
    const unsigned char* p = der.get();
    CiphertextPtr parsed(d2i_SM2_Inner_Ciphertext(nullptr, &p, static_cast<long>(derLength)));
    if (!parsed) return CommRet::HOST_MEMORY;
    const SM2_Inner_Ciphertext& ct = *parsed;
    // C3 must be the 32-byte hash and C2 exactly the plaintext length, so the flat layout below
    // fills exactly needed bytes.
    if (static_cast<size_t>(ct.C3->length) != kSm2Overhead - kPoint ||
        static_cast<size_t>(ct.C2->length) != plaintextLength) {
        return CommRet::CIPHER_UPDATE;
    }
    // For a 10-byte plaintext, needed is 106, with C1x at bytes 0..31, C1y at 32..63, C3 at 64..95
    // and C2 at 96..105. The whole capacity is zeroed first, so any bytes past 106 end up 0.
    std::memset(ciphertext, 0, *ciphertextLength);
    // The C1 coordinates are left-padded to 32 bytes each, since DER INTEGERs drop leading zeros.
    if (BN_bn2binpad(ct.C1x, ciphertext, kCoord) != kCoord ||
        BN_bn2binpad(ct.C1y, ciphertext + kCoord, kCoord) != kCoord) {
        return CommRet::CIPHER_UPDATE;
    }
    std::memcpy(ciphertext + kPoint, ct.C3->data, static_cast<size_t>(ct.C3->length));
    std::memcpy(ciphertext + kSm2Overhead, ct.C2->data, plaintextLength);
    *ciphertextLength = needed;
    return CommRet::OK;
}

CommRet CommUtil_sm2_decrypt(const unsigned char* privateKey, size_t privateKeyLength,
                             const unsigned char* ciphertext, size_t ciphertextLength,
                             unsigned char* plaintext, size_t* plaintextLength) {
    // The input must cover at least the 96-byte C1 || C3 header; exactly 96 bytes would mean an
    // empty plaintext. The INT_MAX bound matters because ASN1_OCTET_STRING_set takes an int
    // length.
    if (!privateKey || privateKeyLength != kScalar || !ciphertext ||
        ciphertextLength < kSm2Overhead || !plaintextLength ||
        ciphertextLength - kSm2Overhead > INT_MAX) {
        return CommRet::ARGUMENT_BAD;
    }
    const size_t needed = ciphertextLength - kSm2Overhead;
    CommRet rc;
    if (!hasRoom(plaintext, plaintextLength, needed, rc)) return rc;

    // The flat input is rebuilt as the DER SEQUENCE that OpenSSL's SM2 decryption takes.
    CiphertextPtr ct(SM2_Inner_Ciphertext_new());
    if (!ct) return CommRet::HOST_MEMORY;
    // BN_bin2bn fills the given BIGNUM in place when it is non-null and allocates one otherwise;
    // either way the result is stored back, so ct owns it.
    ct->C1x = BN_bin2bn(ciphertext, kCoord, ct->C1x);
    ct->C1y = BN_bin2bn(ciphertext + kCoord, kCoord, ct->C1y);
    if (!ct->C1x || !ct->C1y ||
        ASN1_OCTET_STRING_set(ct->C3, ciphertext + kPoint, kSm2Overhead - kPoint) != 1 ||
        ASN1_OCTET_STRING_set(ct->C2, ciphertext + kSm2Overhead, static_cast<int>(needed)) != 1) {
        return CommRet::HOST_MEMORY;
    }
    unsigned char* encoded = nullptr;
    // i2d allocates encoded, and der owns it from the next line on.
    const int derLength = i2d_SM2_Inner_Ciphertext(ct.get(), &encoded);
    if (derLength <= 0) return CommRet::HOST_MEMORY;
    OsslBytes der(encoded);

    Curve curve;
    if ((rc = curve.open(NID_sm2)) != CommRet::OK) return rc;
    Pkey key;
    if ((rc = loadSm2PrivateKey(curve, privateKey, key)) != CommRet::OK) return rc;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) return CommRet::HOST_MEMORY;
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1) return CommRet::CIPHER_INIT;
    // A ciphertext whose hash does not match must leave no plaintext behind.
    size_t wipeLength = needed;
    // keep() is reached only after EVP_PKEY_decrypt succeeds, so every failing return below leaves
    // the guard unkept.
    WipeUnlessKept partial(plaintext, wipeLength);
    // length starts at the caller's capacity, which hasRoom has checked against needed; OpenSSL
    // sets it to the bytes actually written.
    size_t length = *plaintextLength;
    if (EVP_PKEY_decrypt(ctx.get(), plaintext, &length, der.get(),
                         static_cast<size_t>(derLength)) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    partial.keep();
    *plaintextLength = length;
    return CommRet::OK;
}
