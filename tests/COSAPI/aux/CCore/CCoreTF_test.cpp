// The CCore TF card through the facade: its cores, the PIN commands, raw
// pass-through and the bank key's commands and piece protocols, against the
// emulated card, which parses the APDUs on its own side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AuthAPI_CCoreTF.h"
#include "BaseAPIEx_CCore.h"
#include "BaseAPIEx_CCoreCryptStore.h"
#include "CCoreBlockDisk.h"
#include "CCoreTFCard.h"
#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "CmdSet_BinStream.h"
#include "DevAPI_CCoreBlockDisk.h"
#include "DevAPI_CCoreTF.h"
#include "DiskAPI_CCoreBlockDisk.h"
#include "PNVBAPI_CCoreTF.h"
#include "TestDevType.h"
#include "aux/aux_test_support.h"

namespace {

using ccoreemu::Apdu;
using ccoreemu::Bytes;

// Tests the CCore devices: COS types 39 and 43 (TF card) and COS type 44 (block disk), first
// through the factory and then against emulated devices registered under test device types 0x28
// and 0x29. The TF fixture connects by name and clears the card's APDU log, so that each test sees
// only its own commands. The emulated card parses each APDU and answers, and a test can override
// the next reply with answerNext or force a status for one instruction and P1 with refuse. The
// tests check the status each call returns and the exact APDUs the card logged. The block-disk
// test checks the operations the disk logged.
TEST(CCoreCores, EachFamilyGetsItsObjectsOnOneTransport) {
    // Types 39 and 43 must build the same set of objects on one CCore transport, with no disk API.
    for (int cosType : {39, 43}) {
        COSInstance* raw = nullptr;
        ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, cosType, &raw));
        std::unique_ptr<COSInstance> tf(raw);
        auto* transport = dynamic_cast<BaseAPIEx_CCore*>(tf->baseAPI());
        ASSERT_NE(nullptr, transport);
        auto* dev = dynamic_cast<DevAPI_CCoreTF*>(tf->devAPI());
        auto* auth = dynamic_cast<AuthAPI_CCoreTF*>(tf->authAPI());
        auto* bank = dynamic_cast<PNVBAPI_CCoreTF*>(tf->pnvbAPI());
        ASSERT_TRUE(dev != nullptr && auth != nullptr && bank != nullptr) << cosType;
        EXPECT_EQ(transport, dev->transport());
        EXPECT_EQ(transport, auth->transport());
        EXPECT_EQ(transport, bank->transport());
        EXPECT_EQ(nullptr, tf->diskAPI());
        CmdSet_BinStream set;
        ProtocalParam_CCore framing;
        // The CCore transport does not support the framed bin-stream send paths, even when the
        // framing and command set are valid.
        EXPECT_EQ(COSRet::NOT_SUPPORTED, transport->sendOutput(nullptr, nullptr, nullptr, nullptr, &framing, &set));
        EXPECT_EQ(COSRet::NOT_SUPPORTED, transport->sendInput(nullptr, nullptr, nullptr, nullptr, &framing, &set));
    }
    COSInstance* raw = nullptr;
    // Type 44 swaps in the crypt-store transport, shares it between the device and block APIs, and
    // has no PIN API.
    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 44, &raw));
    std::unique_ptr<COSInstance> disk(raw);
    auto* transport = dynamic_cast<BaseAPIEx_CCoreCryptStore*>(disk->baseAPI());
    ASSERT_NE(nullptr, transport);
    auto* dev = dynamic_cast<DevAPI_CCoreBlockDisk*>(disk->devAPI());
    auto* blocks = dynamic_cast<DiskAPI_CCoreBlockDisk*>(disk->diskAPI());
    ASSERT_TRUE(dev != nullptr && blocks != nullptr);
    EXPECT_EQ(transport, dev->transport());
    EXPECT_EQ(transport, blocks->transport());
    EXPECT_EQ(nullptr, disk->authAPI());
}

// A TF card connected through the facade as COS type 43 (device type 40,
// which only the test registers).
class TFCard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, cards.registration());
        cards.addDevice("tf0", card);
        // COS type 43 is connected by device name through the registered test type. No context is
        // given, so these calls run without timeout settings.
        ASSERT_EQ(COSRet::OK, auxtest::connect(43, "tf0", nullptr, &handle));
        dev = handle->devHandle;
        auth = handle->cosInstance->authAPI();
        bank = handle->cosInstance->pnvbAPI();
        // Connect-time traffic is cleared, so the tests compare the APDU log from their own first
        // call.
        card->clearApdus();
    }
    void TearDown() override {
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
    }

    testdev::TestDeviceType cards{0x28};
    std::shared_ptr<ccoreemu::CCoreTFCard> card = std::make_shared<ccoreemu::CCoreTFCard>();
    _COSAPIContext* handle = nullptr;
    void* dev = nullptr;
    AuthAPI* auth = nullptr;
    PNVBAPI* bank = nullptr;
};

TEST_F(TFCard, PinCommandsAsTheCardReadsThem) {
    const Bytes pin32(32, '7');
    // A 32-byte PIN is sent and refused by the card; it is the first logged APDU. A 33-byte PIN, a
    // null PIN and a zero length all fail with RECVPARSER_INVALID before sending, which is why
    // only four APDUs are expected.
    EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL, COSAPI_VerifyPIN(handle, nullptr, 1, pin32.data(), pin32.size()));
    EXPECT_EQ(COSRet::RECVPARSER_INVALID, COSAPI_VerifyPIN(handle, nullptr, 1, Bytes(33, '7').data(), 33));
    EXPECT_EQ(COSRet::RECVPARSER_INVALID, COSAPI_VerifyPIN(handle, nullptr, 1, nullptr, 6));
    EXPECT_EQ(COSRet::RECVPARSER_INVALID, auth->initPIN(dev, nullptr, 0, pin32.data(), 0));

    const Bytes six = {'6', '5', '4', '3', '2', '1'};
    ASSERT_EQ(COSRet::OK, COSAPI_InitPIN(handle, nullptr, 1, six.data(), six.size()));
    const Bytes four = {'a', 'b', 'c', 'd'};
    card->setPin(four);
    ASSERT_EQ(COSRet::OK, COSAPI_ChangePIN(handle, nullptr, 1, four.data(), 4, six.data(), 6));
    EXPECT_EQ(six, card->pin());
    ASSERT_EQ(COSRet::OK, COSAPI_VerifyPIN(handle, nullptr, 1, six.data(), 6));

    // InitPIN data is 0x0A, then the PIN length, then the PIN. ChangePIN data puts the old PIN's
    // length and bytes before the same 0x0A, length, PIN group for the new one.
    Bytes init = {0x0A, 0x06};
    init.insert(init.end(), six.begin(), six.end());
    Bytes change = {0x04, 'a', 'b', 'c', 'd', 0x0A, 0x06};
    change.insert(change.end(), six.begin(), six.end());
    const std::vector<Apdu> expected = {
        {0x80, 0x20, 0x00, 0x00, pin32}, {0x80, 0x8A, 0x00, 0x00, init}, {0x80, 0x8A, 0x01, 0x00, change},
        {0x80, 0x20, 0x00, 0x00, six}};
    EXPECT_EQ(expected, card->apdus());
}

TEST_F(TFCard, RetryCountAndInitStateAreOneByteAnswers) {
    const Bytes wrong = {'0'};
    // After one wrong verify, the emulated card reports 2 retries left.
    EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL, auth->verifyPIN(dev, nullptr, 0, wrong.data(), 1));
    size_t count = 0;
    ASSERT_EQ(COSRet::OK, COSAPI_GetRetryCount(handle, nullptr, 1, &count));
    EXPECT_EQ(2u, count);
    uint8_t state = 9;
    ASSERT_EQ(COSRet::OK, COSAPI_GetPINInitState(handle, nullptr, 1, &state));
    EXPECT_EQ(0, state);
    ASSERT_EQ(COSRet::OK, COSAPI_ClearPINState(handle, nullptr, 1));
    // The retry-count query is a verify APDU with no data (80 20). The init-state and clear
    // commands are 80 8C and 80 8E, both with no data.
    EXPECT_EQ((Apdu{0x80, 0x20, 0x00, 0x00, {}}), card->apdus()[1]);
    EXPECT_EQ((Apdu{0x80, 0x8C, 0x00, 0x00, {}}), card->apdus()[2]);
    EXPECT_EQ((Apdu{0x80, 0x8E, 0x00, 0x00, {}}), card->apdus()[3]);

    // answerNext replaces only the card's next reply. Two data bytes where one is read, and a bare
    // 9000 with no data, both give IN_DATA_INVALID. Status 6983 maps to DEV_PIN_LOCKED. A one-byte
    // reply, too short for a status word, gives RECEIVE_DATA_INVALID.
    card->answerNext({0x01, 0x02, 0x90, 0x00});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, auth->getRetryCount(dev, nullptr, 0, &count));
    card->answerNext({0x90, 0x00});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, auth->getPINInitState(dev, nullptr, 0, &state));
    card->answerNext({0x69, 0x83});
    EXPECT_EQ(COSRet::DEV_PIN_LOCKED, auth->getRetryCount(dev, nullptr, 0, &count));
    card->answerNext({0x90});
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, auth->clearPINState(dev, nullptr, 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, auth->getRetryCount(dev, nullptr, 0, nullptr));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, auth->getPINVerifyState(dev, nullptr, 0, &state));
}

TEST_F(TFCard, RawCommandsAndDeviceInformation) {
    const uint8_t getFlashId[] = {0x80, 0x92, 0x00, 0x00};
    size_t n = 0;
    // The flash-ID reply is 10 bytes: 8 bytes of data and the 90 00 status word, all returned raw.
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, nullptr, getFlashId, sizeof getFlashId, nullptr, &n));
    EXPECT_EQ(10u, n);
    Bytes out(9);
    n = out.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, COSAPI_SendCommand(handle, nullptr, getFlashId, 4, out.data(), &n));
    // As with the CCID reader, a short buffer leaves n at the caller's 9 rather than the 10
    // needed.
    EXPECT_EQ(9u, n);
    out.resize(10);
    n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, nullptr, getFlashId, 4, out.data(), &n));
    EXPECT_EQ((Bytes{0xEF, 0x40, 0x18, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x00}), out);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, COSAPI_SendCommand(handle, nullptr, nullptr, 4, out.data(), &n));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, COSAPI_SendCommand(handle, nullptr, getFlashId, 4, out.data(), nullptr));

    _COSAPI_DevInfo info;
    // The struct is filled with 0xA5, so the unchanged first byte shows that an OK call with flag
    // 0 left that byte untouched. Flag 0x8 is not supported.
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(COSRet::OK, handle->cosInstance->devAPI()->getDeviceInfo(dev, nullptr, 0, &info));
    EXPECT_EQ(0xA5, reinterpret_cast<const uint8_t*>(&info)[0]);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, handle->cosInstance->devAPI()->getDeviceInfo(dev, nullptr, 0x8, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, handle->cosInstance->devAPI()->getDeviceInfo(dev, nullptr, 0, nullptr));
}

TEST_F(TFCard, KeyPairCommands) {
    // Arguments are key index, type and bit length. In the logged APDUs, P1 is the type plus one,
    // P2 was 1 for 1152 bits and 0 for 256 bits, and the data is the index. The four refused
    // combinations send nothing.
    ASSERT_EQ(COSRet::OK, bank->genKeyPair(dev, nullptr, 1, 0, 1152));
    ASSERT_EQ(COSRet::OK, bank->genKeyPair(dev, nullptr, 3, 1, 256));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->genKeyPair(dev, nullptr, 1, 1, 1024));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->genKeyPair(dev, nullptr, 1, 0, 4096));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->genKeyPair(dev, nullptr, 4, 0, 1024));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->genKeyPair(dev, nullptr, 1, 2, 1024));
    EXPECT_EQ((std::vector<Apdu>{{0x80, 0x48, 0x01, 0x01, {0x01}}, {0x80, 0x48, 0x02, 0x00, {0x03}}}),
              card->apdus());

    uint32_t n = 0;
    // A null output returns only the key's length, 128.
    ASSERT_EQ(COSRet::OK, bank->exportPubKey(dev, nullptr, 1, nullptr, &n));
    EXPECT_EQ(128u, n);
    Bytes out(128);
    ASSERT_EQ(COSRet::OK, bank->exportPubKey(dev, nullptr, 1, out.data(), &n));
    EXPECT_EQ(Bytes(128, 0x11), out);
    Bytes type2(65, 0x22);
    type2[0] = 0x02;
    type2.resize(64);
    card->setPublicKeyReply(2, type2);
    // A 64-byte reply for key 2 is refused as invalid data.
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->exportPubKey(dev, nullptr, 2, out.data(), &n));
    card->setPublicKeyReply(3, {0x07, 0x01, 0x02});
    n = 128;
    ASSERT_EQ(COSRet::OK, bank->exportPubKey(dev, nullptr, 3, out.data(), &n));
    // The three-byte reply for key 3 yields 2 bytes, so its first byte is not copied out. An empty
    // reply is refused.
    EXPECT_EQ(2u, n);
    card->setPublicKeyReply(3, {});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->exportPubKey(dev, nullptr, 3, out.data(), &n));

    uint8_t loaded[2] = {9, 9};
    // Both bytes of loaded come from the card's answer, overwriting the 9s. A one-byte answer is
    // refused.
    ASSERT_EQ(COSRet::OK, bank->keyLoaded(dev, nullptr, 2, loaded));
    EXPECT_EQ(0x02, loaded[0]);
    EXPECT_EQ(0x01, loaded[1]);
    card->answerNext({0x01, 0x90, 0x00});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->keyLoaded(dev, nullptr, 2, loaded));
    n = 0;
    // A null output gives the key ID length, 13. Index 0 is refused.
    ASSERT_EQ(COSRet::OK, bank->getKeyID(dev, nullptr, 3, nullptr, &n));
    EXPECT_EQ(13u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->getKeyID(dev, nullptr, 0, nullptr, &n));
}

TEST_F(TFCard, KeyImports) {
    const Bytes id(13, 0x1D);
    const Bytes key(16, 0x4B);
    // The main-key data is the ID, the key length 0x10 and the key, and the last argument (2)
    // becomes P2. The work-key data is the ID, the key and the two trailing argument bytes E1 E2,
    // with P2 1. The three refused calls (second length 24, index 3, key length 15) send nothing.
    ASSERT_EQ(COSRet::OK, bank->importMainKey(dev, nullptr, id.data(), key.data(), 16, 16, 2));
    ASSERT_EQ(COSRet::OK, bank->importWorkKey(dev, nullptr, id.data(), key.data(), 16, 16, 1, 0xE1, 0xE2));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->importMainKey(dev, nullptr, id.data(), key.data(), 16, 24, 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->importMainKey(dev, nullptr, id.data(), key.data(), 16, 16, 3));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->importWorkKey(dev, nullptr, id.data(), key.data(), 15, 16, 1, 0, 0));
    Bytes main = id;
    main.push_back(0x10);
    main.insert(main.end(), key.begin(), key.end());
    Bytes work = id;
    work.insert(work.end(), key.begin(), key.end());
    work.push_back(0xE1);
    work.push_back(0xE2);
    EXPECT_EQ((std::vector<Apdu>{{0x80, 0x4C, 0x00, 0x02, main}, {0x80, 0x4E, 0x00, 0x01, work}}), card->apdus());
}

// Bulk data goes in pieces of at most 4000 bytes after the opening command;
// the card's answers are collected in order.
TEST_F(TFCard, BulkCipherPieces) {
    const Bytes id(13, 0x1D);
    struct Case {
        size_t length;
        std::vector<std::pair<uint8_t, size_t>> pieces;  // P1 and size
    };
    // Pieces that have more to follow carry P1 1, and the final piece carries P1 2. An input of
    // exactly 4000 bytes is one final piece, and 4001 bytes leaves a 1-byte final piece.
    const Case cases[] = {
        {9000, {{1, 4000}, {1, 4000}, {2, 1000}}},
        {4000, {{2, 4000}}},
        {4001, {{1, 4000}, {2, 1}}},
        {1, {{2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        card->clearApdus();
        Bytes in(c.length);
        // The data varies from byte to byte, so a piece sent from a wrong offset would not match.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 13 + 1);
        Bytes out(c.length);
        uint32_t n = static_cast<uint32_t>(out.size());
        ASSERT_EQ(COSRet::OK, bank->encryptWithWorkKey(dev, nullptr, in.data(), static_cast<uint32_t>(in.size()),
                                                        id.data(), out.data(), &n));
        ASSERT_EQ(c.length, n);
        // The emulated card XORs each byte with CIPHER_MASK, so this check also proves the answers
        // were joined in piece order.
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(in[i] ^ ccoreemu::CCoreTFCard::CIPHER_MASK, out[i]) << i;
        const std::vector<Apdu> apdus = card->apdus();
        ASSERT_EQ(1 + c.pieces.size(), apdus.size());
        Bytes opening = id;
        // The opening command carries the ID and then the total length, big-endian in two bytes;
        // for example, 9000 is 0x23 0x28.
        opening.push_back(static_cast<uint8_t>(c.length >> 8));
        opening.push_back(static_cast<uint8_t>(c.length));
        EXPECT_EQ((Apdu{0x80, 0x50, 0x00, 0x00, opening}), apdus[0]);
        size_t offset = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(c.pieces[i].first, apdus[1 + i].p1);
            EXPECT_EQ(Bytes(in.begin() + offset, in.begin() + offset + c.pieces[i].second), apdus[1 + i].data);
            offset += c.pieces[i].second;
        }
    }
    // A null output runs the whole exchange to learn the length; decryption
    // is the same protocol under its own instruction.
    card->clearApdus();
    const Bytes in(5000, 0x33);
    uint32_t n = 0;
    ASSERT_EQ(COSRet::OK, bank->decryptWithWorkKey(dev, nullptr, in.data(), 5000, id.data(), nullptr, &n));
    EXPECT_EQ(5000u, n);
    // 5000 bytes give the opening command plus pieces of 4000 and 1000 bytes. Decryption uses
    // instruction 0x52.
    EXPECT_EQ(3u, card->apdus().size());
    EXPECT_EQ(0x52, card->apdus()[2].ins);
    Bytes small(10);
    n = 10;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, bank->decryptWithWorkKey(dev, nullptr, in.data(), 5000, id.data(),
                                                                   small.data(), &n));
    // The short buffer leaves n at 10.
    EXPECT_EQ(10u, n);

    // Its length field holds two bytes: a longer input is refused unsent.
    card->clearApdus();
    const Bytes huge(65536, 0);
    n = 0;
    // 65536 does not fit the two-byte length field. A zero length and a null ID are argument
    // errors, and none of the three calls is sent.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, bank->encryptWithWorkKey(dev, nullptr, huge.data(), 65536, id.data(), nullptr, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->encryptWithWorkKey(dev, nullptr, in.data(), 0, id.data(), nullptr, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->encryptWithWorkKey(dev, nullptr, in.data(), 5, nullptr, nullptr, &n));
    EXPECT_TRUE(card->apdus().empty());

    // A refused piece ends the operation with its status.
    card->refuse(0x50, 0x01, 0x6A80);
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->encryptWithWorkKey(dev, nullptr, in.data(), 5000, id.data(), nullptr, &n));
    EXPECT_EQ(2u, card->apdus().size());
}

TEST_F(TFCard, CertificatesInPieces) {
    Bytes cert(300);
    for (size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(COSRet::OK, bank->writeCert(dev, nullptr, 0x01020304, cert.data(), 300));
    // The opening write carries the length 300 (0x012C) and the certificate's 4-byte ID,
    // big-endian. A 300-byte certificate goes in one final piece with P1 2.
    EXPECT_EQ((std::vector<Apdu>{{0x80, 0x82, 0x00, 0x04, {0x01, 0x2C, 0x01, 0x02, 0x03, 0x04}},
                                 {0x80, 0x82, 0x02, 0x00, cert}}),
              card->apdus());
    ASSERT_EQ(cert, card->certificate(0x01020304));

    Bytes big(4001);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 3);
    card->setCertificate(7, big);
    card->clearApdus();
    uint32_t n = 0;
    // With a null output the whole read still runs, taking three APDUs, which is why six are
    // logged below.
    ASSERT_EQ(COSRet::OK, bank->readCert(dev, nullptr, 7, nullptr, &n));
    EXPECT_EQ(4001u, n);
    Bytes out(4001);
    ASSERT_EQ(COSRet::OK, bank->readCert(dev, nullptr, 7, out.data(), &n));
    EXPECT_EQ(big, out);
    const std::vector<Apdu> apdus = card->apdus();
    ASSERT_EQ(6u, apdus.size());
    // A read opens with the 4-byte ID, then asks for each piece's size: 0x0FA0 = 4000 with P1 1,
    // then 1 byte with P1 2.
    EXPECT_EQ((Apdu{0x80, 0x84, 0x00, 0x00, {0x00, 0x00, 0x00, 0x07}}), apdus[3]);
    EXPECT_EQ((Apdu{0x80, 0x84, 0x01, 0x00, {0x0F, 0xA0}}), apdus[4]);
    EXPECT_EQ((Apdu{0x80, 0x84, 0x02, 0x00, {0x00, 0x01}}), apdus[5]);

    card->setCertificate(8, {});
    n = 5;
    // An empty certificate reads back as length 0 with OK.
    ASSERT_EQ(COSRet::OK, bank->readCert(dev, nullptr, 8, out.data(), &n));
    EXPECT_EQ(0u, n);
    // A one-byte answer to the opening read is refused.
    card->answerNext({0x01, 0x90, 0x00});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->readCert(dev, nullptr, 7, out.data(), &n));

    card->clearApdus();
    ASSERT_EQ(COSRet::OK, bank->deleteCert(dev, nullptr, 7));
    EXPECT_FALSE(card->certificate(7));
    ASSERT_EQ(COSRet::OK, bank->deleteAllCerts(dev, nullptr));
    EXPECT_FALSE(card->certificate(0x01020304));
    // Deleting one certificate sends P1 1 with its ID. Deleting all sends P1 0 with no data.
    EXPECT_EQ((std::vector<Apdu>{{0x80, 0x86, 0x01, 0x00, {0, 0, 0, 7}}, {0x80, 0x86, 0x00, 0x00, {}}}),
              card->apdus());
    // A certificate of 65536 bytes is too long for the length field, and an empty one is refused.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, bank->writeCert(dev, nullptr, 1, Bytes(65536).data(), 65536));
    EXPECT_EQ(COSRet::ARGUMENTBAD, bank->writeCert(dev, nullptr, 1, cert.data(), 0));
}

TEST_F(TFCard, CardInformationAndKeyDestruction) {
    uint32_t space = 0;
    ASSERT_EQ(COSRet::OK, bank->getFreeSpaceSize(dev, nullptr, &space));
    EXPECT_EQ(65536u, space);
    // A null output pointer gives RECVPARSER_INVALID, and a two-byte answer is refused as invalid
    // data.
    EXPECT_EQ(COSRet::RECVPARSER_INVALID, bank->getFreeSpaceSize(dev, nullptr, nullptr));
    card->answerNext({0x01, 0x00, 0x90, 0x00});
    EXPECT_EQ(COSRet::IN_DATA_INVALID, bank->getFreeSpaceSize(dev, nullptr, &space));

    uint8_t id[32];
    uint32_t n = sizeof id;
    ASSERT_EQ(COSRet::OK, bank->whoAmI(dev, nullptr, id, &n));
    EXPECT_EQ("CCORE-TF#2097!", std::string(reinterpret_cast<char*>(id), n));
    // The reply's final data byte, 5, comes back as the character '5' in the ID text.
    card->answerNext({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 5, 0x90, 0x00});
    n = sizeof id;
    ASSERT_EQ(COSRet::OK, bank->whoAmI(dev, nullptr, id, &n));
    EXPECT_EQ("ABCDEFGHI5", std::string(reinterpret_cast<char*>(id), n));

    card->clearApdus();
    // Destroying the key sends four APDUs, with P1 0 to 3. Refusing P1 1 with 6982 stops the
    // second attempt after two APDUs and maps to DEV_NEED_PIN.
    ASSERT_EQ(COSRet::OK, bank->destroySEKey(dev, nullptr));
    card->refuse(0x54, 0x01, 0x6982);
    EXPECT_EQ(COSRet::DEV_NEED_PIN, bank->destroySEKey(dev, nullptr));
    std::vector<uint8_t> p1s;
    for (const Apdu& a : card->apdus()) p1s.push_back(a.p1);
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 0, 1}), p1s);
}

TEST(BlockDisk, BlocksSizeAndLocking) {
    testdev::TestDeviceType disks(0x29);
    ASSERT_EQ(DevRet::OK, disks.registration());
    // The disk has 200 blocks and reports a sector size of 4096, while block reads and writes move
    // 512 bytes per block.
    auto disk = std::make_shared<ccoreemu::CCoreBlockDisk>(200, 4096);
    disks.addDevice("blk0", disk);
    _COSAPIContext* handle = nullptr;
    ASSERT_EQ(COSRet::OK, auxtest::connect(44, "blk0", nullptr, &handle));
    DiskAPI* blocks = handle->cosInstance->diskAPI();
    void* dev = handle->devHandle;

    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    // After the write, the caller's context still has sub-command 0 and a null parameter, so the
    // API did not leave its own values in it.
    ctx.timeoutMs = 77;
    Bytes data(3 * 512);
    // The pattern changes every 256 bytes as well as byte by byte, so a block written to the wrong
    // place would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_EQ(COSRet::OK, blocks->writeBlockData(dev, &ctx, 100, data.data(), 3));
    EXPECT_EQ(0u, ctx.subCommand);
    EXPECT_EQ(nullptr, ctx.parameter);
    Bytes back(3 * 512);
    ASSERT_EQ(COSRet::OK, blocks->readBlockData(dev, nullptr, 100, back.data(), 3));
    EXPECT_EQ(data, back);
    const Bytes stored = disk->contents();
    EXPECT_EQ(data, Bytes(stored.begin() + 100 * 512, stored.begin() + 103 * 512));
    size_t size = 0;
    ASSERT_EQ(COSRet::OK, blocks->getSectorSize(dev, nullptr, &size));
    EXPECT_EQ(4096u, size);
    // The disk refuses a range past its end.
    EXPECT_EQ(COSRet::ARGUMENTBAD, blocks->readBlockData(dev, nullptr, 199, back.data(), 2));

    // The four operations are the write (sub-command 3, from block 100, 3*512 = 1536 bytes), the
    // read (4), the sector-size query (2) and the refused read, which still reached the disk.
    const auto ops = disk->operations();
    ASSERT_EQ(4u, ops.size());
    EXPECT_EQ(3u, ops[0].subCommand);
    EXPECT_EQ(100u, ops[0].startBlock);
    EXPECT_EQ(1536u, ops[0].byteCount);
    EXPECT_EQ(4u, ops[1].subCommand);
    EXPECT_EQ(2u, ops[2].subCommand);

    EXPECT_EQ(COSRet::NOT_SUPPORTED, blocks->lockDisk(dev, nullptr, 0));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, blocks->unlockDisk(dev, nullptr, 0));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, blocks->getPartitionInfo(dev, nullptr, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, blocks->writeBlockData(dev, nullptr, 0, nullptr, 1));
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(handle, nullptr, 0, &info));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetDeviceInfo(handle, nullptr, 0x8, &info));
    EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
}

}  // namespace
