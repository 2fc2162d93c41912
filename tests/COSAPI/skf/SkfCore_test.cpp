// What every operation of the smart-key command set shares, on every
// channel: the guards and their order, the check helpers, the status-word
// mapping, the extended APDU form, the output rule, the raw command and the
// transport's failures.
#include <functional>
#include <utility>

#include "SkfSuite.h"

namespace skftest {
namespace {

using Call = std::function<COSRet(SKFAPI&, void*, void*)>;

// Every operation that sends, called with arguments its own checks refuse
// wherever it has any; `complete` is what a complete object answers then
// (nothing for an operation whose arguments cannot be refused).
struct SendingSlot {
    // Printed after each failing expectation so the failure names the operation; it matches the
    // method the lambda calls.
    const char* name;
    // Invoked on three objects in the guards test: one built without transport, one without
    // parser, and the complete api(). The device and context pointers are passed through
    // unchanged.
    Call call;
    // Empty only for closeContainer, clearSecureState, closeApplication and destroySessionKey,
    // whose arguments are all integers with nothing to refuse. Those rows never reach the complete
    // object, because the guards test requires that no command is sent.
    std::optional<COSRet> complete;
};

// Built once, on first call, as a function-local static, so every parameterized instance of the
// suite shares one table. An operation that sends needs a row here, with arguments its own checks
// refuse, before the guard test covers it.
const std::vector<SendingSlot>& sendingSlots() {
    // Each lambda adapts one operation to the common Call signature, so one loop can drive
    // operations whose argument lists differ in length and type.
    static const std::vector<SendingSlot> slots = {
        {"doCmdMAC",
         [](SKFAPI& a, void* d, void* c) { return a.doCmdMAC(d, c, 0x999, nullptr, 0, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"setLabel", [](SKFAPI& a, void* d, void* c) { return a.setLabel(d, c, nullptr, 100); }, COSRet::ARGUMENTBAD},
        {"getDevInfo", [](SKFAPI& a, void* d, void* c) { return a.getDevInfo(d, c, nullptr); }, COSRet::ARGUMENTBAD},
        {"devAuth", [](SKFAPI& a, void* d, void* c) { return a.devAuth(d, c, 0, nullptr, 0); }, COSRet::ARGUMENTBAD},
        {"changeDevAuthKey",
         [](SKFAPI& a, void* d, void* c) { return a.changeDevAuthKey(d, c, 0, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"changeDevAuthKey_Plain",
         [](SKFAPI& a, void* d, void* c) { return a.changeDevAuthKey_Plain(d, c, nullptr, 0); }, COSRet::ARGUMENTBAD},
        {"genRandom", [](SKFAPI& a, void* d, void* c) { return a.genRandom(d, c, nullptr, 8); }, COSRet::ARGUMENTBAD},
        {"verifyPin", [](SKFAPI& a, void* d, void* c) { return a.verifyPin(d, c, 7, 0, nullptr, 99); },
         COSRet::ARGUMENTBAD},
        {"changePin", [](SKFAPI& a, void* d, void* c) { return a.changePin(d, c, 7, 0, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"unlockPin", [](SKFAPI& a, void* d, void* c) { return a.unlockPin(d, c, 0, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"getPinInfo", [](SKFAPI& a, void* d, void* c) { return a.getPinInfo(d, c, 7, 0, nullptr); },
         COSRet::ARGUMENTBAD},
        {"clearSecureState", [](SKFAPI& a, void* d, void* c) { return a.clearSecureState(d, c, 0); }, std::nullopt},
        {"createApplication", [](SKFAPI& a, void* d, void* c) { return a.createApplication(d, c, nullptr); },
         COSRet::ARGUMENTBAD},
        {"enumApplication", [](SKFAPI& a, void* d, void* c) { return a.enumApplication(d, c, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"deleteApplication", [](SKFAPI& a, void* d, void* c) { return a.deleteApplication(d, c, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"openApplication", [](SKFAPI& a, void* d, void* c) { return a.openApplication(d, c, nullptr, 5, nullptr); },
         COSRet::ARGUMENTBAD},
        {"closeApplication", [](SKFAPI& a, void* d, void* c) { return a.closeApplication(d, c, 0); }, std::nullopt},
        {"createFile", [](SKFAPI& a, void* d, void* c) { return a.createFile(d, c, 0, nullptr); }, COSRet::ARGUMENTBAD},
        {"deleteFile", [](SKFAPI& a, void* d, void* c) { return a.deleteFile(d, c, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"enumFiles", [](SKFAPI& a, void* d, void* c) { return a.enumFiles(d, c, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"getFileInfo", [](SKFAPI& a, void* d, void* c) { return a.getFileInfo(d, c, 0, nullptr, 0, nullptr); },
         COSRet::ARGUMENTBAD},
        {"readFile",
         [](SKFAPI& a, void* d, void* c) { return a.readFile(d, c, 0, 70000, 5, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"writeFile", [](SKFAPI& a, void* d, void* c) { return a.writeFile(d, c, 0, 70000, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"createContainer",
         [](SKFAPI& a, void* d, void* c) { return a.createContainer(d, c, 1, nullptr, 65, nullptr); },
         COSRet::ARGUMENTBAD},
        {"openContainer", [](SKFAPI& a, void* d, void* c) { return a.openContainer(d, c, 1, nullptr, 0, nullptr); },
         COSRet::ARGUMENTBAD},
        {"closeContainer", [](SKFAPI& a, void* d, void* c) { return a.closeContainer(d, c, 1, 2); }, std::nullopt},
        {"enumContainer", [](SKFAPI& a, void* d, void* c) { return a.enumContainer(d, c, 1, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"deleteContainer", [](SKFAPI& a, void* d, void* c) { return a.deleteContainer(d, c, 1, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"getContainerInfo",
         [](SKFAPI& a, void* d, void* c) { return a.getContainerInfo(d, c, 1, nullptr, 0, nullptr); },
         COSRet::ARGUMENTBAD},
        {"importCertificate",
         [](SKFAPI& a, void* d, void* c) { return a.importCertificate(d, c, 1, 2, 1, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"exportCertificate",
         [](SKFAPI& a, void* d, void* c) { return a.exportCertificate(d, c, 1, 2, 1, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"genECCKeyPair",
         [](SKFAPI& a, void* d, void* c) { return a.genECCKeyPair(d, c, 1, 2, 256, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"importECCKeyPair",
         [](SKFAPI& a, void* d, void* c) {
             // Every buffer is null with length 0. The integer arguments may pass, but the null
             // key data alone makes the call refuse before sending.
             return a.importECCKeyPair(d, c, 1, 2, 1, 0x401, 256, nullptr, 0, 256, nullptr, 0, nullptr, 0);
         },
         COSRet::ARGUMENTBAD},
        {"eccSignData",
         [](SKFAPI& a, void* d, void* c) {
             // Null input and null output pointers, so the handles and the zero passed before them
             // are never tried against the key.
             return a.eccSignData(d, c, 1, 2, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"eccVerify",
         [](SKFAPI& a, void* d, void* c) { return a.eccVerify(d, c, 256, nullptr, 0, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"eccExportSessionKey",
         [](SKFAPI& a, void* d, void* c) {
             // The output pointers are all null, so no result could be written even if the other
             // arguments passed.
             return a.eccExportSessionKey(d, c, 1, 2, 0x401, nullptr, 0, 256, nullptr, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"eccExportSessionKeyEx",
         [](SKFAPI& a, void* d, void* c) {
             // Like the row above, but the extended form takes a handle in place of an algorithm
             // and has one output pointer fewer.
             return a.eccExportSessionKeyEx(d, c, 1, 2, 3, 256, nullptr, 0, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"extECCEncrypt",
         [](SKFAPI& a, void* d, void* c) {
             // The external operations take no application or container handle, only a size and
             // buffers, so the null buffers are their only refusable arguments.
             return a.extECCEncrypt(d, c, 256, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"extECCDecrypt",
         [](SKFAPI& a, void* d, void* c) {
             // Refused on the null buffers alone, exactly as extECCEncrypt is.
             return a.extECCDecrypt(d, c, 256, nullptr, 0, nullptr, 0, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"extECCSign",
         [](SKFAPI& a, void* d, void* c) { return a.extECCSign(d, c, 256, nullptr, 0, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"generateAgreementDataWithECC",
         [](SKFAPI& a, void* d, void* c) {
             // Null input with length 0 and four null outputs; any one of them is enough for
             // ARGUMENTBAD.
             return a.generateAgreementDataWithECC(d, c, 1, 2, 0x401, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"generateAgreementDataAndKeyWithECC",
         [](SKFAPI& a, void* d, void* c) {
             // The longest argument list in the table: all nine pointers are null, and every
             // length paired with a buffer is 0.
             return a.generateAgreementDataAndKeyWithECC(d, c, 1, 2, 0x401, 256, nullptr, 0, 256, nullptr, 0, nullptr,
                                                         0, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"generateKeyWithECC",
         [](SKFAPI& a, void* d, void* c) {
             // The 5 takes a handle's place; the call is refused on its null buffers whatever that
             // handle names.
             return a.generateKeyWithECC(d, c, 1, 2, 5, 256, nullptr, 0, 256, nullptr, 0, nullptr, 0, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"exportPublicKey",
         [](SKFAPI& a, void* d, void* c) {
             // All four output pointers null, so there is no place for a public key to go.
             return a.exportPublicKey(d, c, 1, 2, 1, nullptr, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"genExtRSAKey", [](SKFAPI& a, void* d, void* c) { return a.genExtRSAKey(d, c, 1024, nullptr); },
         COSRet::ARGUMENTBAD},
        {"genRSAKeyPair", [](SKFAPI& a, void* d, void* c) { return a.genRSAKeyPair(d, c, 1, 2, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"importRSAKeyPair",
         [](SKFAPI& a, void* d, void* c) { return a.importRSAKeyPair(d, c, 1, 2, 0x401, nullptr, 0, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"importSessionKey",
         [](SKFAPI& a, void* d, void* c) {
             // Null wrapped-key data with length 0 and a null output handle pointer.
             return a.importSessionKey(d, c, 1, 2, 0x401, 1, 256, nullptr, 0, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"importSymmKey",
         [](SKFAPI& a, void* d, void* c) { return a.importSymmKey(d, c, 1, 2, 0x401, nullptr, 16, nullptr); },
         COSRet::ARGUMENTBAD},
        {"setSymmKey",
         [](SKFAPI& a, void* d, void* c) { return a.setSymmKey(d, c, 1, 2, 0x401, nullptr, 16, nullptr); },
         COSRet::ARGUMENTBAD},
        {"encryptInit",
         [](SKFAPI& a, void* d, void* c) { return a.encryptInit(d, c, 1, 2, 3, 0x402, nullptr, 16, 1, 0); },
         COSRet::ARGUMENTBAD},
        {"encrypt",
         [](SKFAPI& a, void* d, void* c) { return a.encrypt(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"encryptUpdate",
         [](SKFAPI& a, void* d, void* c) { return a.encryptUpdate(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"encryptFinal",
         [](SKFAPI& a, void* d, void* c) { return a.encryptFinal(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"decryptInit",
         [](SKFAPI& a, void* d, void* c) { return a.decryptInit(d, c, 1, 2, 3, 0x402, nullptr, 16, 1, 0); },
         COSRet::ARGUMENTBAD},
        {"decrypt",
         [](SKFAPI& a, void* d, void* c) { return a.decrypt(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"decryptUpdate",
         [](SKFAPI& a, void* d, void* c) { return a.decryptUpdate(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"decryptFinal",
         [](SKFAPI& a, void* d, void* c) { return a.decryptFinal(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"digestInit",
         [](SKFAPI& a, void* d, void* c) { return a.digestInit(d, c, 3, 256, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"digest", [](SKFAPI& a, void* d, void* c) { return a.digest(d, c, 1, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"digestUpdate", [](SKFAPI& a, void* d, void* c) { return a.digestUpdate(d, c, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"digestFinal",
         [](SKFAPI& a, void* d, void* c) { return a.digestFinal(d, c, 1, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"macInit", [](SKFAPI& a, void* d, void* c) { return a.macInit(d, c, 1, 2, 3, 0x410, nullptr, 16, 1, 0); },
         COSRet::ARGUMENTBAD},
        {"mac", [](SKFAPI& a, void* d, void* c) { return a.mac(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"macUpdate", [](SKFAPI& a, void* d, void* c) { return a.macUpdate(d, c, 1, 2, 3, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"macFinal",
         [](SKFAPI& a, void* d, void* c) { return a.macFinal(d, c, 1, 2, 3, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"destroySessionKey", [](SKFAPI& a, void* d, void* c) { return a.destroySessionKey(d, c, 1, 2, 3); },
         std::nullopt},
        {"RSASignData",
         [](SKFAPI& a, void* d, void* c) { return a.RSASignData(d, c, 1, 2, 1, 4, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
        {"RSAVerify",
         [](SKFAPI& a, void* d, void* c) { return a.RSAVerify(d, c, 1, 4, 1024, nullptr, 0, nullptr, 0, nullptr, 0); },
         COSRet::ARGUMENTBAD},
        {"RSAExportSessionKey",
         [](SKFAPI& a, void* d, void* c) {
             // Null input and outputs; the 1024 is a size argument that is not refused on its own
             // here.
             return a.RSAExportSessionKey(d, c, 1, 2, 0x401, 1024, nullptr, 0, nullptr, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"RSAExportSessionKeyEx",
         [](SKFAPI& a, void* d, void* c) {
             // Same shape as the row above, minus the algorithm argument.
             return a.RSAExportSessionKeyEx(d, c, 1, 2, 3, 1024, nullptr, 0, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"extRSAPubKeyOperation",
         [](SKFAPI& a, void* d, void* c) {
             // Null modulus-side and data buffers with zero lengths.
             return a.extRSAPubKeyOperation(d, c, 1024, nullptr, 0, nullptr, 0, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"extRSAPriKeyOperation",
         [](SKFAPI& a, void* d, void* c) {
             // A null key record with null data and outputs.
             return a.extRSAPriKeyOperation(d, c, nullptr, nullptr, 0, nullptr, nullptr);
         },
         COSRet::ARGUMENTBAD},
        {"sendCommand", [](SKFAPI& a, void* d, void* c) { return a.sendCommand(d, c, nullptr, 0, nullptr, nullptr); },
         COSRet::ARGUMENTBAD},
    };
    // Returned by reference; the static vector lives until the program exits.
    return slots;
}

// Empty fixture: SkfTest supplies the emulated card, the rig and the helpers, and
// SKF_ON_EVERY_CHANNEL at the end runs each test once per channel.
class SkfCore : public SkfTest {};

// Even with arguments its checks refuse, the object without transport answers BASEAPI_INVALID and
// the one without parser answers RECVPARSER_INVALID. That places both guards ahead of the argument
// checks, and the transport guard ahead of the parser guard.
TEST_P(SkfCore, GuardsComeFirstInTheirOrderAndNothingIsSent) {
    // Both objects are unique_ptr-owned and freed when the test ends; the complete object stays
    // reachable through api().
    std::unique_ptr<SKFAPI> bare = rig->withoutTransport();
    std::unique_ptr<SKFAPI> noParser = rig->withoutParser();
    for (const SendingSlot& slot : sendingSlots()) {
        EXPECT_EQ(COSRet::BASEAPI_INVALID, slot.call(*bare, dev(), ctx())) << slot.name;
        EXPECT_EQ(COSRet::RECVPARSER_INVALID, slot.call(*noParser, dev(), ctx())) << slot.name;
        // Only rows with refusable arguments reach the complete object. Its ARGUMENTBAD, together
        // with the empty log checked below, shows the argument checks run before any command is
        // built.
        if (slot.complete) {
            EXPECT_EQ(*slot.complete, slot.call(api(), dev(), ctx())) << slot.name;
        }
    }
    // A single command sent by any of the three objects, for any row, fails this expectation.
    EXPECT_TRUE(apdus().empty());

    // The host-side slots have no guards.
    size_t length = 0;
    // These helpers compute on the host alone, so they succeed on the object that has no transport
    // at all.
    EXPECT_EQ(COSRet::OK, bare->checkPinType(1));
    EXPECT_EQ(COSRet::OK, bare->getAlgBlockLen(0x401, &length));
    // The same 16 appears for 0x401 in the block-length table of
    // BlockAndKeyLengthsOfTheAlgorithms.
    EXPECT_EQ(16u, length);
    const uint8_t key[16] = {};
    // With a null output pointer, encryptCmd still reports the length it would write, here 16,
    // without any transport.
    EXPECT_EQ(COSRet::OK, bare->encryptCmd(nullptr, nullptr, 0x401, key, 16, nullptr, 0, key, 8, nullptr, &length,
                                           false));
    EXPECT_EQ(16u, length);
}

// Each helper returns OK for the accepted values and ARGUMENTBAD for the refused ones. The first
// three take a byte, so the value is narrowed before the call; checkHashAlg takes all 32 bits,
// which is why 0x401 can be tried there.
TEST_P(SkfCore, CheckHelpers) {
    struct Case {
        const char* name;
        // One uint32_t signature for all four helpers, so a single loop can drive them.
        std::function<COSRet(SKFAPI&, uint32_t)> check;
        std::vector<uint32_t> accepted;
        std::vector<uint32_t> refused;
    };
    const std::vector<Case> cases = {
        {"checkSignType", [](SKFAPI& a, uint32_t v) { return a.checkSignType(static_cast<uint8_t>(v)); }, {1, 2},
         {0, 3, 0xFF}},
        {"checkPinType", [](SKFAPI& a, uint32_t v) { return a.checkPinType(static_cast<uint8_t>(v)); }, {0, 1},
         {2, 0xFF}},
        {"checkPaddingType", [](SKFAPI& a, uint32_t v) { return a.checkPaddingType(static_cast<uint8_t>(v)); },
         {0, 1},
         {2}},
        {"checkHashAlg", [](SKFAPI& a, uint32_t v) { return a.checkHashAlg(v); }, {1, 2, 4}, {0, 3, 5, 0x401}},
    };
    // Every value is tried against the complete object; none of these helpers sends anything.
    for (const Case& c : cases) {
        for (uint32_t v : c.accepted) EXPECT_EQ(COSRet::OK, c.check(api(), v)) << c.name << " " << v;
        for (uint32_t v : c.refused) EXPECT_EQ(COSRet::ARGUMENTBAD, c.check(api(), v)) << c.name << " " << v;
    }
}

// The operations reach the helpers through the object's own virtual
// operations: a class that overrides one changes every operation using it.
TEST_P(SkfCore, OperationsCallTheHelpersOfTheObject) {
    // Raised by the object from withOwnHelpers each time its own random helper runs; verifyPin
    // must raise it exactly once.
    unsigned randomCalls = 0;
    std::unique_ptr<SKFAPI> own = rig->withOwnHelpers(&randomCalls);
    // Three reply bytes for the PIN-info command, enough for the call to fill its record.
    answerIns(0x14, answer({1, 2, 3}));
    _COSAPI_SKF_PinInfo info{};
    // Pin type 2 is refused by the stock checkPinType (see CheckHelpers), so OK here shows
    // getPinInfo used the overriding helper.
    EXPECT_EQ(COSRet::OK, own->getPinInfo(dev(), ctx(), 2, 1, &info));
    // P2 carries the type 02, Lc 00 00 02 counts the two-byte application handle 00 01, and Le 00
    // 03 asks for three bytes.
    EXPECT_EQ((Bytes{0x80, 0x14, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03}), lastApdu());

    // verifyPin takes the type and its challenge from the object's own helpers.
    answerIns(0x18, answer({}));
    const Bytes pin = text("1234");
    // Type 2 again passes only through the overridden check.
    EXPECT_EQ(COSRet::OK, own->verifyPin(dev(), ctx(), 2, 1, pin.data(), pin.size()));
    // Exactly one call to the random helper per verifyPin.
    EXPECT_EQ(1u, randomCalls);
    // The type the overriding check accepted goes out in P2.
    EXPECT_EQ(0x02, lastApdu()[3]);
}

// Each algorithm is tried for both a block length and a key length; each answer is either the
// listed size or ARGUMENTBAD.
TEST_P(SkfCore, BlockAndKeyLengthsOfTheAlgorithms) {
    struct Case {
        uint32_t alg;
        std::optional<size_t> block;
        std::optional<size_t> key;
    };
    // Algorithms 1, 2 and 4, the values checkHashAlg accepts, have a block length but no key
    // length. 3 has neither, and the values at the end have no block length and no key length
    // either.
    const Case cases[] = {
        {1, 32, std::nullopt},   {2, 20, std::nullopt},     {4, 32, std::nullopt},     {3, std::nullopt, std::nullopt},
        {0x101, 16, 16},         {0x110, 16, 16},           {0x201, 16, 16},           {0x208, 16, 16},
        {0x401, 16, 16},         {0x402, 16, 16},           {0x404, 16, 16},           {0x408, 16, 16},
        {0x410, 16, 16},         {0x103, std::nullopt, {}}, {0x105, std::nullopt, {}}, {0x203, std::nullopt, {}},
        {0x400, std::nullopt, {}}, {0x10000, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // 99 is a sentinel: a refused algorithm must leave the output untouched, which
        // value_or(99) then checks.
        size_t block = 99;
        size_t key = 99;
        EXPECT_EQ(c.block ? COSRet::OK : COSRet::ARGUMENTBAD, api().getAlgBlockLen(c.alg, &block)) << c.alg;
        EXPECT_EQ(c.block.value_or(99), block) << c.alg;
        EXPECT_EQ(c.key ? COSRet::OK : COSRet::ARGUMENTBAD, api().getAlgKeyLen(c.alg, &key)) << c.alg;
        EXPECT_EQ(c.key.value_or(99), key) << c.alg;
    }
    // A null output pointer is refused even for an algorithm both lookups accept.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getAlgBlockLen(0x401, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getAlgKeyLen(0x401, nullptr));
}

TEST_P(SkfCore, StatusWordsMapToTheirCodes) {
    // Neighbouring words map differently: 0x9000 is OK but 0x9001 is UNKOWN, and 0x6FE1, 0x6FF8
    // and 0x6F00 each have their own code.
    const std::pair<uint16_t, COSRet> cases[] = {
        {0x9000, COSRet::OK},
        {0x9001, COSRet::UNKOWN},
        {0x6A80, COSRet::IN_DATA_INVALID},
        {0x6A8D, COSRet::IN_DATA_INVALID},
        {0x6A82, COSRet::FILE_NOT_FOUND},
        {0x6A84, COSRet::DEV_STORAGE_FULL},
        {0x6982, COSRet::DEV_NEED_PIN},
        {0x6983, COSRet::DEV_PIN_LOCKED},
        {0x63C2, COSRet::DEV_PIN_VERIFY_FAIL},
        {0x6B05, COSRet::DEV_P1P2_INVALID},
        {0x6E00, COSRet::COMMAND_INVALID},
        {0x6FE1, COSRet::OK},
        {0x6FF8, COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH},
        {0x6F00, COSRet::DEV_BUSY},
        {0x6110, COSRet::UNKOWN},
    };
    for (const auto& c : cases) {
        // Every command is answered with this status word and no data. clearSecureState is used
        // because it has no output whose parsing could fail.
        answerAll(answer({}, c.first));
        EXPECT_EQ(c.second, api().clearSecureState(dev(), ctx(), 1)) << std::hex << c.first;
    }
    // A failing status word leaves the caller's record as it was, whatever
    // data came with it.
    answerAll(answer({5, 3, 1}, 0x6A88));
    // 9 in every field, so any write by the failing call would show.
    _COSAPI_SKF_PinInfo info{9, 9, 9};
    // 0x6A88 with three data bytes: the status word decides, and the data is not parsed.
    EXPECT_EQ(COSRet::DEV_DATA_NOT_FOUND, api().getPinInfo(dev(), ctx(), 1, 1, &info));
    EXPECT_EQ(9, info.MaxRetryCount);
}

TEST_P(SkfCore, CommandsAlwaysTakeTheExtendedForm) {
    answerAll(answer({}));
    const Bytes shortName = text("APP01");
    EXPECT_EQ(COSRet::OK, api().deleteApplication(dev(), ctx(), shortName.data(), shortName.size()));
    // Even a 5-byte field takes the three-byte Lc 00 00 05, not the one-byte short form.
    EXPECT_EQ(cat({{0x80, 0x24, 0x00, 0x00, 0x00, 0x00, 0x05}, shortName}), lastApdu());

    const Bytes longName(300, 'n');
    EXPECT_EQ(COSRet::OK, api().deleteApplication(dev(), ctx(), longName.data(), longName.size()));
    // 300 bytes is 0x012C, written big-endian after the leading zero byte: 00 01 2C.
    EXPECT_EQ(cat({{0x80, 0x24, 0x00, 0x00, 0x00, 0x01, 0x2C}, longName}), lastApdu());

    // Le 0 goes as 00 00.
    _COSAPI_SKF_DevInfo info{};
    // 234 zero bytes are enough for getDevInfo to parse its record and return OK.
    answerAll(answer(Bytes(234, 0)));
    EXPECT_EQ(COSRet::OK, api().getDevInfo(dev(), ctx(), &info));
    // No data field: after the four header bytes, only Le remains, written as 00 00 00.
    EXPECT_EQ((Bytes{0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), lastApdu());

    // A data field the 16-bit Lc cannot hold is refused, not cut to its low
    // bits, and nothing goes out.
    card->clearLog();
    // 0x10000 is 65,536 bytes, one more than a 16-bit Lc can name.
    const Bytes tooLong(0x10000, 'n');
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, api().deleteApplication(dev(), ctx(), tooLong.data(), tooLong.size()));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfCore, OutputRule) {
    ASSERT_TRUE(card->addApplication({"ALPHA", "admin", 5, "user", 5}));
    ASSERT_TRUE(card->addApplication({"BETA", "admin", 5, "user", 5}));
    // The explicit length 12 keeps the embedded zeros: 5 for ALPHA, 1, 4 for BETA, 1, and the
    // final 1.
    const Bytes list = text(std::string("ALPHA\0BETA\0\0", 12));

    // A null buffer asks for the length, and the command runs for it.
    size_t length = 0;
    // A null buffer with a non-null length is a length query, not an argument error.
    EXPECT_EQ(COSRet::OK, api().enumApplication(dev(), ctx(), nullptr, &length));
    EXPECT_EQ(list.size(), length);
    // The length query still sends the command once.
    EXPECT_EQ(1u, sent());

    // One byte short: BUFFER_TOO_SMALL, the length as the caller set it.
    Bytes out(list.size(), 0xEE);
    length = list.size() - 1;
    // The command is sent before the size check, yet nothing is copied out and the length is not
    // changed.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().enumApplication(dev(), ctx(), out.data(), &length));
    EXPECT_EQ(list.size() - 1, length);
    // The buffer keeps its 0xEE filling, so no partial list was written.
    EXPECT_EQ(Bytes(list.size(), 0xEE), out);

    // Room enough: the list as the key sent it, zero bytes included.
    out.assign(40, 0xEE);
    length = out.size();
    // A buffer larger than needed gets the list, and length shrinks to the list's size.
    EXPECT_EQ(COSRet::OK, api().enumApplication(dev(), ctx(), out.data(), &length));
    ASSERT_EQ(list.size(), length);
    EXPECT_EQ(list, Bytes(out.begin(), out.begin() + static_cast<long>(length)));
    // Three sends: the length query, the refused short buffer and the copy. Each call runs the
    // command.
    EXPECT_EQ(3u, sent());
}

TEST_P(SkfCore, RawCommand) {
    const Bytes getRandom = {0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x04};
    // The rig turns the APDU into the byte form this channel's sendCommand takes; lastApdu below
    // shows the key receives the APDU unchanged.
    const Bytes command = rig->rawCommand(getRandom);
    answerIns(0x50, answer({1, 2, 3, 4}));

    // The bytes reach the key as they are; the answer comes back whole.
    Bytes out(64, 0);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, api().sendCommand(dev(), ctx(), command.data(), command.size(), out.data(), &length));
    EXPECT_EQ(getRandom, lastApdu());
    // The expected output is the reply in the channel's raw form, computed by the rig from the
    // same answer.
    const Bytes reply = rig->rawReply(answer({1, 2, 3, 4}));
    EXPECT_EQ(reply, Bytes(out.begin(), out.begin() + static_cast<long>(length)));

    // The output rule: a null buffer learns the length (the command runs),
    // one byte short is BUFFER_TOO_SMALL with the length untouched.
    length = 0;
    EXPECT_EQ(COSRet::OK, api().sendCommand(dev(), ctx(), command.data(), command.size(), nullptr, &length));
    EXPECT_EQ(reply.size(), length);
    // The length query sent the command a second time.
    EXPECT_EQ(2u, sent());
    length = reply.size() - 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              api().sendCommand(dev(), ctx(), command.data(), command.size(), out.data(), &length));
    // Too short by one byte: the length stays as the caller set it.
    EXPECT_EQ(reply.size() - 1, length);

    // A failing status word is the caller's to read: the call succeeds.
    answerAll(answer({}, 0x6A82));
    length = out.size();
    EXPECT_EQ(COSRet::OK, api().sendCommand(dev(), ctx(), command.data(), command.size(), out.data(), &length));
    // The failing status word is inside the output bytes, in the channel's raw reply form.
    EXPECT_EQ(rig->rawReply({0x6A, 0x82}), Bytes(out.begin(), out.begin() + static_cast<long>(length)));

    // A null command is refused even with length 0; an empty one goes out.
    card->clearLog();
    length = out.size();
    // The null check comes before the length, so even length 0 does not allow a null command.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().sendCommand(dev(), ctx(), nullptr, 0, out.data(), &length));
    EXPECT_EQ(0u, sent());
    // Runs only on channels whose rig reports that an empty raw command gets an answer.
    if (rig->answersEmptyRaw()) {
        // With no responder, the emulated key gives its own reply to the empty command.
        card->setResponder(nullptr);
        EXPECT_EQ(COSRet::OK, api().sendCommand(dev(), ctx(), command.data(), 0, out.data(), &length));
        // The log holds exactly one APDU, and it is empty.
        EXPECT_EQ(std::vector<Bytes>{Bytes{}}, apdus());
        // The key's answer to the empty command comes back as OK output, not as an error code.
        EXPECT_EQ(rig->rawReply({0x67, 0x00}), Bytes(out.begin(), out.begin() + static_cast<long>(length)));
    }
}

// Each injected fault is passed to the caller as the code the transport produced, and the next
// command still works.
TEST_P(SkfCore, TransportFailuresComeBackUnchanged) {
    _COSAPI_SKF_DevInfo info{};
    // The fault applies to the command that follows.
    ASSERT_TRUE(rig->inject(skemu::Fault::ShortReply));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().getDevInfo(dev(), ctx(), &info));
    ASSERT_TRUE(rig->inject(skemu::Fault::Busy));
    // A busy key yields DEV_BUSY, the same code status 0x6F00 maps to.
    EXPECT_EQ(COSRet::DEV_BUSY, api().getDevInfo(dev(), ctx(), &info));
    // The key is there again for the next command.
    EXPECT_EQ(COSRet::OK, api().getDevInfo(dev(), ctx(), &info));
}

// Instantiates every SkfCore test once for each channel.
SKF_ON_EVERY_CHANNEL(SkfCore);

}  // namespace
}  // namespace skftest
