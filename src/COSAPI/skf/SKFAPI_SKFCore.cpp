/*
 * Implements the shared steps of the smart-key core: the host-side algorithm checks, building an
 * APDU from header, data and Le parts, sending one command and mapping its status word, the output
 * rule for caller buffers, and the raw pass-through command. Most operations go through transmit.
 * It composes the command and reply sets with newCommandSet, calls the channel's exchange and maps
 * the status word through RecvParser_SKF. Only on success does it hand the reply set to a Reply,
 * which wipes the reply data when it goes.
 */
#include "SKFAPI_SKFCore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "CmdProtocal.h"
#include "CmdSet_BinStream.h"

namespace {

// Hash identifiers and their digest lengths.
constexpr uint32_t HASH_SM3 = 1;
constexpr uint32_t HASH_SHA1 = 2;
constexpr uint32_t HASH_SHA256 = 4;

// One row of kDigestLengths: a hash identifier and its digest size in bytes.
struct AlgLength {
    uint32_t alg;
    size_t length;
};

// checkHashAlg reads this table only for membership, while getAlgBlockLen also reads the lengths.
constexpr AlgLength kDigestLengths[] = {
    {HASH_SM3, 32},
    {HASH_SHA1, 20},
    {HASH_SHA256, 32},
};

// The symmetric identifiers: SM1, SSF33 and SM4, each in ECB, CBC, CFB, OFB
// and MAC mode. All three ciphers have 16-byte blocks and 16-byte keys.
constexpr uint32_t kCipherFamilies[] = {0x100, 0x200, 0x400};
// Each mode is a distinct bit, and isCipher accepts one family combined with exactly one mode:
// fifteen identifiers in all.
constexpr uint32_t kCipherModes[] = {0x001, 0x002, 0x004, 0x008, 0x010};
constexpr size_t CIPHER_BLOCK = 16;
constexpr size_t CIPHER_KEY = 16;

bool isCipher(uint32_t alg) {
    for (uint32_t family : kCipherFamilies) {
        for (uint32_t mode : kCipherModes) {
            // 0x402 (SM4 in CBC) matches, while 0x403 carries two mode bits, matches no pair and
            // is refused.
            if (alg == (family | mode)) return true;
        }
    }
    return false;
}

}  // namespace

// The parser is created here, so the parser check in guards() passes for any object built through
// this constructor.
SKFAPI_SKFCore::SKFAPI_SKFCore() : m_recvParser(new RecvParser_SKF) {}

SKFAPI_SKFCore::~SKFAPI_SKFCore() = default;

// --- check helpers -----------------------------------------------------------

COSRet SKFAPI_SKFCore::checkSignType(uint8_t type) {
    // Only 1 and 2 are accepted; 0 and 3 give ARGUMENTBAD.
    return type == 1 || type == 2 ? COSRet::OK : COSRet::ARGUMENTBAD;
}

COSRet SKFAPI_SKFCore::checkPinType(uint8_t type) { return type <= 1 ? COSRet::OK : COSRet::ARGUMENTBAD; }

COSRet SKFAPI_SKFCore::checkPaddingType(uint8_t type) { return type <= 1 ? COSRet::OK : COSRet::ARGUMENTBAD; }

COSRet SKFAPI_SKFCore::checkHashAlg(uint32_t alg) {
    for (const AlgLength& row : kDigestLengths) {
        if (row.alg == alg) return COSRet::OK;
    }
    return COSRet::ARGUMENTBAD;
}

// Digest identifiers are tried first and give their digest size; cipher identifiers then give the
// 16-byte block. For example, 2 gives 20, 0x101 gives 16, and 0x800 gives ARGUMENTBAD.
COSRet SKFAPI_SKFCore::getAlgBlockLen(uint32_t alg, size_t* length) {
    if (length == nullptr) return COSRet::ARGUMENTBAD;
    for (const AlgLength& row : kDigestLengths) {
        if (row.alg == alg) {
            *length = row.length;
            return COSRet::OK;
        }
    }
    if (!isCipher(alg)) return COSRet::ARGUMENTBAD;
    *length = CIPHER_BLOCK;
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::getAlgKeyLen(uint32_t alg, size_t* length) {
    // Hash identifiers have no key length here, so SHA-1 (2) gives ARGUMENTBAD.
    if (length == nullptr || !isCipher(alg)) return COSRet::ARGUMENTBAD;
    *length = CIPHER_KEY;
    return COSRet::OK;
}

// --- one command ---------------------------------------------------------------

SKFAPI_SKFCore::Apdu SKFAPI_SKFCore::header(uint8_t ins, uint8_t p1, uint8_t p2) {
    // Starts with the plain class 80, and with no data and no Le until withData or withLe adds
    // them.
    Apdu a{CLA_PLAIN, ins};
    a.p1 = p1;
    a.p2 = p2;
    return a;
}

// Takes the Apdu by value and returns the changed copy, so the calls nest, as in
// withLe(withData(header(ins), p, n), le).
SKFAPI_SKFCore::Apdu SKFAPI_SKFCore::withData(Apdu a, const uint8_t* data, size_t len) {
    a.hasData = true;
    a.data = data;
    a.dataLen = len;
    return a;
}

SKFAPI_SKFCore::Apdu SKFAPI_SKFCore::withLe(Apdu a, size_t le) {
    a.hasLe = true;
    a.le = le;
    return a;
}

SKFAPI_SKFCore::Reply::~Reply() {
    // Only a reply that received data is wiped; a Reply that transmit never filled holds no set,
    // and its destructor does nothing.
    if (m_set && m_set->inData && m_set->inLen != 0) OPENSSL_cleanse(m_set->inData.get(), m_set->inLen);
}

const uint8_t* SKFAPI_SKFCore::Reply::data() const { return m_set ? m_set->inData.get() : nullptr; }

size_t SKFAPI_SKFCore::Reply::size() const { return m_set ? m_set->inLen : 0; }

COSRet SKFAPI_SKFCore::guards() const {
    // The transport is checked first, so an object that lacks both the transport and the parser
    // gets BASEAPI_INVALID.
    if (!hasTransport()) return COSRet::BASEAPI_INVALID;
    if (!m_recvParser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

namespace {

void compose(CmdSet_APDU& set, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, bool hasData,
             const uint8_t* data, size_t dataLen, bool hasLe, size_t le) {
    // The flags, not the lengths, pick the overload, so hasData with a dataLen of 0 still selects
    // a form with a data field.
    if (hasData && hasLe) {
        set.compose(cla, ins, p1, p2, data, dataLen, le);
    } else if (hasData) {
        set.compose(cla, ins, p1, p2, data, dataLen);
    } else if (hasLe) {
        set.compose(cla, ins, p1, p2, le);
    } else {
        set.compose(cla, ins, p1, p2);
    }
}

}  // namespace

COSRet SKFAPI_SKFCore::transmit(void* dev, void* ctx, Framing& framing, const Apdu& apdu, Reply* reply,
                                Resend resend) {
    std::unique_ptr<CmdSet_APDU> out = newCommandSet();
    std::unique_ptr<CmdSet_APDU> in = newCommandSet();
    compose(*out, apdu.cla, apdu.ins, apdu.p1, apdu.p2, apdu.hasData, apdu.data, apdu.dataLen, apdu.hasLe,
            apdu.le);
    // A set without a reply buffer keeps the status word and drops the data.
    if (reply != nullptr) in->resetInData();

    // A transport failure comes back as it is, before any status mapping.
    COSRet r = exchange(dev, ctx, framing, *out, *in, resend);
    if (r != COSRet::OK) return r;
    // A mapped error, such as 6982 giving DEV_NEED_PIN, returns here, and *reply is left without a
    // set.
    r = RecvParser_SKF::receiveData2COSRet(in->sw);
    if (r != COSRet::OK) return r;
    // Ownership of the filled reply set passes to the Reply, whose destructor wipes its data.
    if (reply != nullptr) reply->m_set = std::move(in);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::transmit(void* dev, void* ctx, Framing& framing, const Apdu& apdu,
                                const SKFDataField& data, Reply* reply) {
    if (!data.fits()) return COSRet::DATA_LEN_ERROR;
    return transmit(dev, ctx, framing, withData(apdu, data), reply);
}

COSRet SKFAPI_SKFCore::transmitAndDeliver(void* dev, void* ctx, Framing& framing, const Apdu& apdu,
                                          const SKFDataField& data, uint8_t* out, size_t* outLen) {
    // The Reply lives only for this call: the caller gets a copy, and the set is wiped on return.
    Reply reply;
    COSRet r = transmit(dev, ctx, framing, apdu, data, &reply);
    if (r != COSRet::OK) return r;
    return deliver(reply.data(), reply.size(), out, outLen);
}

COSRet SKFAPI_SKFCore::serialize(const Apdu& apdu, std::unique_ptr<uint8_t[]>* bytes, size_t* len) const {
    std::unique_ptr<CmdSet_APDU> set = newCommandSet();
    compose(*set, apdu.cla, apdu.ins, apdu.p1, apdu.p2, apdu.hasData, apdu.data, apdu.dataLen, apdu.hasLe,
            apdu.le);
    // Two passes: a null buffer first asks for the length n, and then a buffer of exactly that
    // size is filled.
    size_t n = 0;
    COSRet r = set->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    bytes->reset(new uint8_t[n]);
    r = set->serialize(bytes->get(), &n);
    if (r != COSRet::OK) return r;
    *len = n;
    return COSRet::OK;
}

// --- output --------------------------------------------------------------------

COSRet SKFAPI_SKFCore::deliver(const uint8_t* bytes, size_t n, uint8_t* out, size_t* outLen) {
    // A length query: *outLen gets n and nothing is copied.
    if (out == nullptr) {
        *outLen = n;
        return COSRet::OK;
    }
    // For example, 32 reply bytes for a 16-byte buffer fail here, and *outLen still holds 16.
    if (*outLen < n) return COSRet::BUFFER_TOO_SMALL;
    // The copy is skipped when n is 0, where bytes may be null.
    if (n != 0) std::memcpy(out, bytes, n);
    *outLen = n;
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::deliverList(const Reply& reply, uint8_t* out, size_t* outLen) {
    // A key without entries answers no bytes at all; the caller gets the
    // empty list that a list of names closed by zero bytes would be.
    static const uint8_t kEmptyList[1] = {0};
    if (reply.size() == 0) return deliver(kEmptyList, sizeof kEmptyList, out, outLen);
    return deliver(reply.data(), reply.size(), out, outLen);
}

// --- the raw command -------------------------------------------------------------

COSRet SKFAPI_SKFCore::sendCommand(void* dev, void* ctx, const uint8_t* in, size_t inLen, uint8_t* out,
                                   size_t* outLen) {
    // Made before the guards, as in every sending operation.
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr || in == nullptr) return COSRet::ARGUMENTBAD;

    CmdSet_BinStream command;
    CmdSet_BinStream reply;
    r = command.compose(in, inLen);
    if (r != COSRet::OK) return r;
    reply.resetInData();
    // The bytes go as they are and the reply comes back whole, status word
    // included and unmapped: the caller built the command and reads the
    // answer itself.
    // A caller-built command that spends a try goes out once, as the
    // operations send theirs.
    const bool once = rawCommandGoesOnce(rawForm(), in, inLen);
    // A verify-PIN command (instruction 18), or one with class bit 04 set, goes with
    // Resend::Never.
    r = exchange(dev, ctx, *framing, command, reply, once ? Resend::Never : Resend::Allowed);
    if (r != COSRet::OK) return r;
    return deliver(reply.inData.get(), reply.inLen, out, outLen);
}

bool SKFAPI_SKFCore::spendsTry(uint8_t cla, uint8_t ins) {
    // 84 with 80 masked off leaves 04, the secure-messaging bit, so classes 84 and 04 count while
    // 80 does not.
    constexpr uint8_t SECURE_MESSAGING = CLA_SECURE & ~CLA_PLAIN;
    if ((cla & SECURE_MESSAGING) != 0) return true;
    switch (ins) {
        case INS_DEV_AUTH:
        case INS_CHANGE_PIN:
        case INS_VERIFY_PIN:
        case INS_UNLOCK_PIN:
            return true;
        default:
            return false;
    }
}

bool SKFAPI_SKFCore::rawCommandGoesOnce(RawForm form, const uint8_t* in, size_t inLen) {
    if (in == nullptr) return false;  // nothing goes out at all
    const uint8_t* apdu = in;
    size_t apduLen = inLen;
    // In a module packet the APDU is the payload after the header, readable
    // unless it travels enciphered. Bytes that are no packet are read as an
    // APDU.
    constexpr size_t HEADER = CmdProtocal::MODULE_PACKET_HEADER;
    const uint8_t* start = CmdProtocal::MODULE_PACKET_START;
    // The packet form is read only when the bytes start with the start marker and hold a whole
    // header; otherwise they are read as an APDU.
    if (form == RawForm::ModulePacket && inLen >= HEADER &&
        std::equal(start, start + sizeof CmdProtocal::MODULE_PACKET_START, in)) {
        // An enciphered payload cannot be read, so it is treated as a command that spends a try.
        if ((in[CmdProtocal::MODULE_PACKET_FLAGS_AT] & CmdProtocal::MODULE_PACKET_ENCIPHERED) != 0) return true;
        apdu = in + HEADER;
        apduLen = inLen - HEADER;
    }
    // Fewer than two bytes hold no class and instruction, and such a command may be resent.
    return apduLen >= 2 && spendsTry(apdu[0], apdu[1]);
}
