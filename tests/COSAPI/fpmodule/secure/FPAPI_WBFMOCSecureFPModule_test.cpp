// The secure-connection operations through the facade, byte for byte against
// a scripted module: the connect reply split at its field boundaries, the
// connection state each operation needs, the secure list, and the reply
// scrambling against vectors of a reference written apart.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <memory>
#include <vector>

#include "COSAPIRecord.h"
#include "FPAPI_WBFMOCSecureFPModule.h"
#include "FPModuleSecrets.h"
#include "FpEmuConstants.h"
#include "FpSdcp.h"
#include "SecureModuleCA.h"
#include "descrambler_golden.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

// The COS type under which ScriptedConnection's facade object is the secure match-on-chip class,
// as the factory test checks through fp().
constexpr _COSAPI_COSTYPE SECURE_COS = 205;

Bytes run(size_t n, uint8_t first) {
    // Fills n bytes counting up from first and wrapping at 256, e.g. run(3, 0xFE) gives FE FF 00.
    // Each field starts its run elsewhere, so a misplaced split shows up as wrong bytes.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// The module's connect reply: n, nonce, L, certificate, then the fixed
// fields, each filled with its own run of bytes.
struct ConnectReply {
    // By default the nonce is 32 bytes from 0x10 and the certificate 300 bytes from 0x40, for a
    // reply of 325 + 32 + 300 = 657 bytes.
    explicit ConnectReply(size_t n = 32, size_t l = 300) : nonce(run(n, 0x10)), cert(run(l, 0x40)) {}
    Bytes bytes() const {
        // The nonce length travels in one byte, so n must be at most 255.
        Bytes out{static_cast<uint8_t>(nonce.size())};
        out.insert(out.end(), nonce.begin(), nonce.end());
        // The certificate length travels high byte first, e.g. L = 300 goes out as 0x01 0x2C.
        out.push_back(static_cast<uint8_t>(cert.size() >> 8));
        out.push_back(static_cast<uint8_t>(cert.size()));
        // The seven fields after the lengths are 300 + 65 + 65 + 32 + 64 + 64 + 32 bytes by
        // default. With the three length bytes, that gives the 325 + n + L total.
        for (const Bytes* f : {&cert, &keyD, &keyF, &hash, &sigM, &sigD, &mac}) out.insert(out.end(), f->begin(), f->end());
        return out;
    }
    Bytes nonce, cert;
    Bytes keyD = run(65, 0x80), keyF = run(65, 0xA0), hash = run(32, 0xC0), sigM = run(64, 0x01), sigD = run(64, 0x50),
          mac = run(32, 0xE0);
};

// A zero-length blob gives empty bytes without touching its data pointer.
Bytes blobBytes(const _COSAPI_DATA_BLOB* b) { return b->length != 0 ? Bytes(b->data, b->data + b->length) : Bytes{}; }

Bytes caBytes(const SecureModuleCACertificate& ca) { return ca.size != 0 ? Bytes(ca.data, ca.data + ca.size) : Bytes{}; }

// The module's scrambling, for the protected connect: the mask chain over
// OpenSSL's SHA-256.
Bytes scramble(Bytes data) {
    // The first mask is SHA-256 of SHA-256(seed), because d is hashed again before each block is
    // used.
    const auto& seed = FPModuleSecrets_Current().certProtectSeed;
    uint8_t d[32];
    SHA256(seed.data(), seed.size(), d);
    // Masks every whole 32-byte block except the last 1 to 32 bytes. For 70 bytes, offsets 0 and
    // 32 are masked (off < 38) and bytes 64 to 69 pass unchanged; 32 bytes or fewer are not masked
    // at all.
    for (size_t off = 0; data.size() > 32 && off < data.size() - 32; off += 32) {
        SHA256(d, 32, d);
        for (size_t i = 0; i < 32; ++i) data[off + i] ^= d[i];
    }
    return data;
}

class SecureModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Builds the host handshake record from hostNonce and hostKey, which are declared before
        // it and so already filled. The reconnect host record is built from its own 32-byte run.
        COSAPI_SDCP_Handshake_Host_New(hostNonce.data(), hostNonce.size(), hostKey.data(), hostKey.size(), &host);
        const Bytes r = run(32, 0x70);
        COSAPI_SDCP_Reconnect_Host_New(r.data(), r.size(), &reconnectHost);
    }
    void TearDown() override {
        COSAPI_SDCP_Handshake_Host_Free(&host);
        COSAPI_SDCP_Reconnect_Host_Free(&reconnectHost);
        // The device record exists only after a successful connect, so it is freed only when set.
        if (device != nullptr) COSAPI_SDCP_Handshake_Device_Free(&device);
    }
    // Null when the facade's object is not the secure class; the factory test asserts on this
    // first.
    FPAPI_WBFMOCSecureFPModule* fp() { return dynamic_cast<FPAPI_WBFMOCSecureFPModule*>(c.fp()); }
    COSRet connect(const Bytes& reply) {
        c.script->queue(0xD1, moctest::reply(0x00, reply));
        // Any earlier device record is freed before each connect, so device cannot hold a stale
        // record; the tests expect it null after a failed connect.
        if (device != nullptr) COSAPI_SDCP_Handshake_Device_Free(&device);
        return COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, host, &device);
    }

    // Each test gets its own scripted connection whose sent() log starts empty.
    ScriptedConnection c{SECURE_COS};
    Bytes hostNonce = run(32, 0x11);
    Bytes hostKey = run(65, 0x22);
    _COSAPI_SDCP_Handshake_Host* host = nullptr;
    _COSAPI_SDCP_Reconnect_Host* reconnectHost = nullptr;
    _COSAPI_SDCP_Handshake_Device* device = nullptr;
};

TEST_F(SecureModule, TheFactoryMakesTheSecureObjectWithItsCertificateSizes) {
    ASSERT_NE(fp(), nullptr);
    EXPECT_EQ(fp()->transport(), c.transport());
    size_t s1 = 0, s2 = 0, s3 = 0;
    // The three certificate sizes come back without any module command, as the empty sent() log at
    // the end shows.
    EXPECT_EQ(COSAPI_SDCP_GetCertSizes(c.ctx, nullptr, &s1, &s2, &s3), COSRet::OK);
    EXPECT_EQ((std::vector<size_t>{s1, s2, s3}), (std::vector<size_t>{3072, 3072, 3072}));
    // A missing output pointer fails the whole call, even though the other two pointers are valid.
    EXPECT_EQ(COSAPI_SDCP_GetCertSizes(c.ctx, nullptr, &s1, nullptr, &s3), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(c.sent().empty());
}

TEST_F(SecureModule, ConnectSendsBothHostValuesBackToBackAndSplitsTheReplyIntoTenFields) {
    const ConnectReply reply;
    ASSERT_EQ(connect(reply.bytes()), COSRet::OK);
    // One 0xD1 command carries the 32-byte nonce and then the 65-byte key, 97 bytes in all.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xD1, concat({hostNonce, hostKey})}}));
    ASSERT_NE(device, nullptr);
    // Fields 3 and 4 are the build's issuing and root CA certificates, not reply bytes, so ten
    // fields come from eight parts of the reply.
    const std::vector<Bytes> expected = {reply.nonce, reply.cert, caBytes(g_SecureModuleIssuingCA),
                                         caBytes(g_SecureModuleRootCA), reply.keyD, reply.keyF, reply.hash,
                                         reply.sigM, reply.sigD, reply.mac};
    // The field number in the failure message counts from 1.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(blobBytes(device->blob[i]), expected[i]) << "field " << i + 1;
    EXPECT_TRUE(fp()->connected());
    EXPECT_TRUE(fp()->bootStepDone());
}

// The reply must hold 325 + n + L bytes, checked field by field; more is
// ignored. An empty nonce or certificate is refused by the record builder.
// Every failed connect leaves the object not connected, even after an
// earlier success.
TEST_F(SecureModule, ConnectReplyBoundaries) {
    struct Case {
        const char* name;
        size_t n, l;
        long extra;  // bytes beyond 325 + n + L (negative: missing)
        COSRet expected;
    };
    const Case cases[] = {
        {"exact", 32, 300, 0, COSRet::OK},
        {"one byte short", 32, 300, -1, COSRet::RECEIVE_DATA_INVALID},
        {"trailing bytes ignored", 32, 300, 7, COSRet::OK},
        {"one-byte nonce, 255-byte nonce", 255, 1, 0, COSRet::OK},
        {"certificate of 3072 bytes", 1, 3072, 0, COSRet::OK},
        {"short inside the certificate", 4, 600, -(325 - 3 + 1), COSRet::RECEIVE_DATA_INVALID},
        {"only n and part of the nonce", 32, 300, -(325 + 300 - 10), COSRet::RECEIVE_DATA_INVALID},
        {"empty nonce", 0, 300, 0, COSRet::ARGUMENTBAD},
        {"empty certificate", 32, 0, 0, COSRet::ARGUMENTBAD},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case starts from a successful connect, so a failing case shows that it clears the
        // connected state an earlier success left.
        ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
        ASSERT_TRUE(fp()->connected());
        Bytes bytes = ConnectReply(k.n, k.l).bytes();
        // A positive extra appends 0xEE bytes and a negative one cuts that many bytes off the end.
        if (k.extra >= 0) bytes.insert(bytes.end(), static_cast<size_t>(k.extra), 0xEE);
        else bytes.resize(bytes.size() - static_cast<size_t>(-k.extra));
        EXPECT_EQ(connect(bytes), k.expected);
        EXPECT_EQ(fp()->connected(), k.expected == COSRet::OK);
        EXPECT_EQ(device != nullptr, k.expected == COSRet::OK);
        // On success the certificate is checked at the case's own length, e.g. 3072 bytes or a
        // single byte.
        if (k.expected == COSRet::OK) EXPECT_EQ(blobBytes(device->blob[1]), ConnectReply(k.n, k.l).cert);
    }
    // An empty reply cannot even hold the nonce length byte.
    EXPECT_EQ(connect({}), COSRet::RECEIVE_DATA_INVALID);
    // A reply with status 0xFC and no data maps to COMMAND_INVALID and still ends the connection
    // the empty-reply case left.
    c.script->queue(0xD1, moctest::reply(0xFC));
    EXPECT_EQ(COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, host, &device), COSRet::COMMAND_INVALID);
    EXPECT_FALSE(fp()->connected());
}

TEST_F(SecureModule, AProtectedConnectReplyIsUnscrambledBeforeItIsRead) {
    const ConnectReply reply;
    EXPECT_EQ(COSAPI_SDCP_SetCertProtect(c.ctx, nullptr, 1), COSRet::OK);
    // The 657-byte reply is masked up to byte 640, so the MAC at bytes 625 to 656 has 15 masked
    // bytes and 17 clear ones, which tests the unscrambling across the block edge.
    ASSERT_EQ(connect(scramble(reply.bytes())), COSRet::OK);
    EXPECT_EQ(blobBytes(device->blob[1]), reply.cert);
    EXPECT_EQ(blobBytes(device->blob[9]), reply.mac);
    // Off again: the scrambled reply no longer parses as sent.
    EXPECT_EQ(COSAPI_SDCP_SetCertProtect(c.ctx, nullptr, 0), COSRet::OK);
    ASSERT_EQ(connect(reply.bytes()), COSRet::OK);
    EXPECT_EQ(blobBytes(device->blob[0]), reply.nonce);
}

TEST(SecureModuleDescrambler, ReferenceVectors) {
    for (const auto& k : descrambler_golden::kCases) {
        SCOPED_TRACE(k.name);
        Bytes data = k.scrambled;
        // Decrypts in place and must restore the reference plain text exactly.
        ASSERT_EQ(FPAPI_WBFMOCSecureFPModule::cert_protect_decrypt(data.data(), data.size()), COSRet::OK);
        EXPECT_EQ(data, k.plain);
        // The tail of 1 to 32 bytes travels as it is.
        const size_t tail = k.plain.size() - (k.plain.size() - 1) / 32 * 32;
        EXPECT_TRUE(std::equal(k.plain.end() - static_cast<long>(tail), k.plain.end(),
                               k.scrambled.end() - static_cast<long>(tail)));
    }
    // A null buffer is refused even with a nonzero length.
    EXPECT_EQ(FPAPI_WBFMOCSecureFPModule::cert_protect_decrypt(nullptr, 70), COSRet::ARGUMENTBAD);
}

// The emulated module scrambles as the reference does, with the seed the
// host holds.
TEST(SecureModuleDescrambler, TheEmulatedModuleScramblesAsTheReference) {
    for (const auto& k : descrambler_golden::kCases) {
        SCOPED_TRACE(k.name);
        Bytes data = k.plain;
        // Scrambles in place with the emulator's own seed constant; matching the vectors ties that
        // seed to the one the host decrypts with.
        fpemu::sdcp::scramble(data, fpemu::kCertProtectSeed);
        EXPECT_EQ(data, k.scrambled);
    }
}

// Reconnect, enrolment begin and commit and the identification confirm need
// a connection: before one they send nothing. The list, the discard and the
// certificate sizes do not.
TEST_F(SecureModule, OperationsThatNeedTheConnectionSendNothingBeforeIt) {
    _COSAPI_DATA_BLOB* blob = nullptr;
    _COSAPI_DATA_BLOB* out1 = nullptr;
    _COSAPI_DATA_BLOB* out2 = nullptr;
    _COSAPI_SDCP_Reconnect_Device* rd = nullptr;
    const Bytes nonce = run(32, 0x33);
    _COSAPI_DATA_BLOB in{const_cast<uint8_t*>(nonce.data()), nonce.size()};
    // Each refused call must leave its output pointer null and send no command.
    EXPECT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, reconnectHost, &rd), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(COSAPI_SDCP_EnrollBegin(c.ctx, nullptr, &blob), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(COSAPI_SDCP_EnrollCommit(c.ctx, nullptr, &in), COSRet::DEV_STATE_INVALID);
    EXPECT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, &in, &out1, &out2), COSRet::DEV_STATE_INVALID);
    EXPECT_TRUE(c.sent().empty());
    EXPECT_EQ(rd, nullptr);
    EXPECT_EQ(blob, nullptr);

    // One reply byte gives one listed slot of the asked type, with no connection needed.
    c.script->queue(0xD7, reply(0x00, {1}));
    size_t count = 0;
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_PLAIN, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(COSAPI_SDCP_EnrollDiscard(c.ctx, nullptr), COSRet::OK);
    // The count-only list sends 0xD7 with no data, and the discard sends 0xF2 with no data.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xD7, {}}, {0xF2, {}}}));
}

TEST_F(SecureModule, NullArgumentsAreRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
    // The connect's 0xD1 is forgotten, so the final sent().empty() check covers only the refused
    // calls below.
    c.forget();
    _COSAPI_DATA_BLOB* out = nullptr;
    _COSAPI_SDCP_Reconnect_Device* rd = nullptr;
    _COSAPI_DATA_BLOB in{nullptr, 0};
    // A host record whose nonce blob is valid but whose key blob is null, refused like a null
    // record.
    _COSAPI_SDCP_Handshake_Host halfHost{{host->blob[0], nullptr}};
    EXPECT_EQ(COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, nullptr, &device), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, &halfHost, &device), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, host, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, nullptr, &rd), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, reconnectHost, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_EnrollBegin(c.ctx, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_EnrollCommit(c.ctx, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, nullptr, &out, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, &in, nullptr, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, &in, &out, nullptr), COSRet::ARGUMENTBAD);
    // The list reports a missing count or an unknown type as its transport
    // code, as its callers expect.
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_BOTH, nullptr, nullptr),
              COSRet::BASEAPI_INVALID);
    size_t count = 0;
    // Types 0 and 4 are expected to be refused with the same transport code as a missing count.
    for (int type : {0, 4}) {
        EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, static_cast<_COSAPI_SDCP_SecureFingerType>(type),
                                              nullptr, &count),
                  COSRet::BASEAPI_INVALID);
    }
    EXPECT_TRUE(c.sent().empty());
    EXPECT_TRUE(fp()->connected());
}

// The two host values travel one after the other in one module packet:
// lengths whose sum the packet cannot hold are refused with the packet's
// code before anything is sized from them or sent, a sum beyond size_t
// included, and the connection stays as it was.
TEST_F(SecureModule, HostValuesThePacketCannotHoldAreRefused) {
    ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
    c.forget();
    // Real bytes for the lengths a caller can have; the others must be
    // refused before any byte is read.
    Bytes bytes(0x10000, 0x33);
    const size_t half = SIZE_MAX / 2 + 1;
    // The first two pairs sum to 0x10001 and 0x10000, beyond what the packet holds. SIZE_MAX + 2
    // wraps to 1 and half + half wraps to 0, so the check must catch the overflow rather than test
    // a wrapped sum.
    const std::pair<size_t, size_t> lengths[] = {
        {0x10000, 1}, {1, 0xFFFF}, {SIZE_MAX, 2}, {2, SIZE_MAX}, {half, half}};
    for (const auto& l : lengths) {
        SCOPED_TRACE(l.first);
        SCOPED_TRACE(l.second);
        _COSAPI_DATA_BLOB nonce{bytes.data(), l.first};
        _COSAPI_DATA_BLOB key{bytes.data(), l.second};
        _COSAPI_SDCP_Handshake_Host lying{{&nonce, &key}};
        _COSAPI_SDCP_Handshake_Device* none = nullptr;
        EXPECT_EQ(COSAPI_SDCP_ConnectSecure(c.ctx, nullptr, &lying, &none), COSRet::DATA_LEN_ERROR);
        // A refused connect must not hand out a device record.
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_TRUE(c.sent().empty());
    // A refused host value leaves the earlier connection in place.
    EXPECT_TRUE(fp()->connected());
}

TEST_F(SecureModule, ReconnectHandsOutTheFirst32ReplyBytesAndAFailureEndsTheConnection) {
    ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
    c.forget();
    _COSAPI_SDCP_Reconnect_Device* rd = nullptr;
    c.script->queue(0xD2, reply(0x00, run(40, 0x90)));
    // A 40-byte reply is accepted; only its first 32 bytes reach the device record.
    ASSERT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, reconnectHost, &rd), COSRet::OK);
    EXPECT_EQ(blobBytes(rd->blob[0]), run(32, 0x90));
    COSAPI_SDCP_Reconnect_Device_Free(&rd);
    // The reconnect sends the host record's 32-byte value, the run SetUp built from 0x70.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xD2, run(32, 0x70)}}));

    c.script->queue(0xD2, reply(0x00, run(31, 0x90)));
    // A 31-byte reply is too short, and the failure ends the connection, so the next reconnect is
    // refused before anything is sent.
    EXPECT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, reconnectHost, &rd), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(rd, nullptr);
    EXPECT_FALSE(fp()->connected());
    EXPECT_EQ(COSAPI_SDCP_ReonnectSecure(c.ctx, nullptr, reconnectHost, &rd), COSRet::DEV_STATE_INVALID);
}

TEST_F(SecureModule, SecureEnrolmentBeginCommitAndDiscard) {
    ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
    c.forget();
    _COSAPI_DATA_BLOB* nonce = nullptr;
    c.script->queue(0xD3, reply(0x00, run(31, 0x61)));
    // The enrolment nonce needs 32 bytes: 31 fail with no blob, and 33 are accepted with only the
    // first 32 kept.
    EXPECT_EQ(COSAPI_SDCP_EnrollBegin(c.ctx, nullptr, &nonce), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(nonce, nullptr);
    c.script->queue(0xD3, reply(0x00, run(33, 0x61)));
    ASSERT_EQ(COSAPI_SDCP_EnrollBegin(c.ctx, nullptr, &nonce), COSRet::OK);
    EXPECT_EQ(blobBytes(nonce), run(32, 0x61));
    COSAPI_DataBlob_Free(&nonce);

    const Bytes id = run(32, 0x99);
    _COSAPI_DATA_BLOB in{const_cast<uint8_t*>(id.data()), id.size()};
    EXPECT_EQ(COSAPI_SDCP_EnrollCommit(c.ctx, nullptr, &in), COSRet::OK);
    c.script->queue(0xD4, reply(0xFC));
    // Status 0xFC on the commit maps to COMMAND_INVALID; the discard maps it the same way.
    EXPECT_EQ(COSAPI_SDCP_EnrollCommit(c.ctx, nullptr, &in), COSRet::COMMAND_INVALID);
    c.script->queue(0xF2, reply(0xFC));
    EXPECT_EQ(COSAPI_SDCP_EnrollDiscard(c.ctx, nullptr), COSRet::COMMAND_INVALID);
    // The failed begin still sent its 0xD3, and both commits carry the 32-byte identity as it was
    // given.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xD3, {}}, {0xD3, {}}, {0xD4, id}, {0xD4, id}, {0xF2, {}}}));
}

TEST_F(SecureModule, IdentifyConfirmSplitsIdentityAndMac) {
    ASSERT_EQ(connect(ConnectReply().bytes()), COSRet::OK);
    const Bytes nonce = run(32, 0x05);
    _COSAPI_DATA_BLOB in{const_cast<uint8_t*>(nonce.data()), nonce.size()};
    _COSAPI_DATA_BLOB* id = nullptr;
    _COSAPI_DATA_BLOB* mac = nullptr;
    c.script->queue(0xD6, reply(0x00, run(63, 0x20)));
    // The reply must hold 64 bytes; with 63, neither output is set.
    EXPECT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, &in, &id, &mac), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(mac, nullptr);
    c.script->queue(0xD6, reply(0x00, run(64, 0x20)));
    ASSERT_EQ(COSAPI_SDCP_IdentifyConfirm(c.ctx, nullptr, &in, &id, &mac), COSRet::OK);
    EXPECT_EQ(blobBytes(id), run(32, 0x20));
    // The identity is the first 32 reply bytes and the MAC the next 32, so the MAC's run starts at
    // 0x20 + 32 = 0x40.
    EXPECT_EQ(blobBytes(mac), run(32, 0x40));
    COSAPI_DataBlob_Free(&id);
    COSAPI_DataBlob_Free(&mac);
    EXPECT_EQ(c.sent().back(), (Sent{0xD6, nonce}));
}

std::vector<size_t> indexes(const _COSAPI_FPRecord* records, size_t count) {
    std::vector<size_t> out;
    // Records of another type show as 999, so a wrong record type fails the comparison instead of
    // reading a stale index.
    for (size_t i = 0; i < count; ++i) out.push_back(records[i].type == COSAPI_FPDATA_INDEX ? records[i].index : 999);
    return out;
}

TEST_F(SecureModule, SecureListByType) {
    struct Case {
        _COSAPI_SDCP_SecureFingerType type;
        std::vector<size_t> slots;
    };
    const Case cases[] = {
        {COSAPI_SDCP_FINGER_PLAIN, {0}},
        {COSAPI_SDCP_FINGER_SECURE, {1, 3}},
        {COSAPI_SDCP_FINGER_BOTH, {0, 1, 3}},
    };
    // By these cases a reply byte of 1 marks a plain slot and 2 a secure one, while 0 and 7 fall
    // under no type. So {1, 2, 0, 2, 7} gives plain {0}, secure {1, 3} and both {0, 1, 3}; every
    // call gets the same reply.
    c.script->always(0xD7, reply(0x00, {1, 2, 0, 2, 7}));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        size_t count = 0;
        // Null records ask for the count alone.
        ASSERT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, k.type, nullptr, &count), COSRet::OK);
        EXPECT_EQ(count, k.slots.size());
        _COSAPI_FPRecord* records = nullptr;
        COSAPI_NewFPRecord(4, &records);
        // Four records are allocated, and count goes in as that capacity and comes back as the
        // number filled.
        count = 4;
        ASSERT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, k.type, records, &count), COSRet::OK);
        EXPECT_EQ(indexes(records, count), k.slots);
        COSAPI_DeleteFPRecord(records, 4);
    }
}

TEST_F(SecureModule, SecureListWithTooFewRecordsGivesTheNeededCount) {
    c.script->queue(0xD7, reply(0x00, {1, 2, 0, 2}));
    _COSAPI_FPRecord records[2];
    for (auto& r : records) COSAPI_InitFPRecord(&r);
    size_t count = 1;
    // With {1, 2, 0, 2} both types need slots 0, 1 and 3, so room for 1 fails and reports the 3
    // needed.
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_BOTH, records, &count),
              COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    // Nothing of the kind: a count of 0 is enough.
    c.script->queue(0xD7, reply(0x00, {0, 2, 0}));
    count = 0;
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_PLAIN, records, &count), COSRet::OK);
    EXPECT_EQ(count, 0u);
    // An empty reply lists nothing and gives a count of 0 with OK.
    c.script->queue(0xD7, reply(0x00, {}));
    count = 2;
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_BOTH, records, &count), COSRet::OK);
    EXPECT_EQ(count, 0u);
}

// A count of 0 gives the records no room at all: not even the first one's
// type is read.
TEST_F(SecureModule, SecureListWithRoomForNoRecordReadsNone) {
    // A zero-length array gives a valid pointer with no records behind it.
    const std::unique_ptr<_COSAPI_FPRecord[]> none(new _COSAPI_FPRecord[0]);
    c.script->queue(0xD7, reply(0x00, {0, 2, 0}));
    size_t count = 0;
    // With {0, 2, 0} the one secure slot does not fit in 0 records, so count comes back as the 1
    // needed.
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_SECURE, none.get(), &count),
              COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 1u);
    c.script->queue(0xD7, reply(0x00, {0, 2, 0}));
    count = 0;
    EXPECT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_PLAIN, none.get(), &count), COSRet::OK);
    EXPECT_EQ(count, 0u);
}

// A first record preset to the data type asks for the slots' identity rows.
TEST_F(SecureModule, SecureListOfDataRecordsCarriesTheSlotsIdentities) {
    // {0, 2, 1, 2} marks slots 1 and 3 secure and slot 2 plain; the next queued reply supplies one
    // identity row per slot.
    c.script->queue(0xD7, reply(0x00, {0, 2, 1, 2}));
    Bytes rows = row(1, run(32, 0x10));
    const Bytes plain = row(2, run(32, 0x30));
    const Bytes third = row(3, run(32, 0x50));
    rows.insert(rows.end(), plain.begin(), plain.end());
    rows.insert(rows.end(), third.begin(), third.end());
    c.script->queue(0xA6, reply(0x00, rows));
    _COSAPI_FPRecord* records = nullptr;
    COSAPI_NewFPRecord(3, &records);
    // Presets the first record to the data type, with no bytes.
    COSAPI_InitFPRecord_Data(&records[0], reinterpret_cast<const uint8_t*>(""), 0);
    size_t count = 3;
    ASSERT_EQ(COSAPI_SDCP_GetSecureFPList(c.ctx, nullptr, COSAPI_SDCP_FINGER_SECURE, records, &count), COSRet::OK);
    // Only the rows of the two secure slots are kept, and slot 2's row is dropped.
    ASSERT_EQ(count, 2u);
    // Each record holds the slot number as a big-endian 16-bit value followed by that row's 32
    // bytes.
    EXPECT_EQ(Bytes(records[0].data, records[0].data + records[0].size), concat({be16(1), run(32, 0x10)}));
    EXPECT_EQ(Bytes(records[1].data, records[1].data + records[1].size), concat({be16(3), run(32, 0x50)}));
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xD7, {}}, {0xA6, hex("00 40 00 C0")}}));
    COSAPI_DeleteFPRecord(records, 3);
}

}  // namespace
