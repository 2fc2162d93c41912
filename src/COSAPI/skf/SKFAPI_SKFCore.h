#pragma once
// The smart-key command set, written once for every channel that carries it.
//
// SKFAPI_SKFCore implements the 83 operations of SKFAPI as extended-length
// APDUs: the guards, the steps of one command, the status-word mapping, the
// output rule, the check helpers, the host-side PIN and command protection
// and every operation. A channel class (the USB key, the key behind a UART
// bridge, the SPI key, ...) derives from it and supplies only what differs
// between channels, through four hooks:
//
//   hasTransport    whether the object was given a transport;
//   newFraming      the framing record of one operation, made at its start
//                   and handed to each of its exchanges;
//   newCommandSet   the APDU set whose name tells the transport's codec how
//                   to frame the command;
//   exchange        one write of a command and the read of its reply, with
//                   the channel's link-key rule and whether the transport
//                   may write the command again after a lost reply.
//
// The operations reach the check helpers, genRandom, encryptCmd and
// doCmdMAC through the object's own virtual operations, so a channel that
// overrides one of them changes every operation that uses it.
//
// The object keeps no state between calls: each operation builds its
// command sets, framing record and buffers for its own duration, and the
// key keeps applications, containers, PIN states and session keys itself.
// Operations of several commands (a challenge and the command it protects,
// the chunks of a file) are not atomic; the users of one connection
// serialise their calls.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "CmdSet.h"
#include "CmdSet_APDU.h"
#include "RecvParser_SKF.h"
#include "SKFAPI.h"
#include "SKFWire.h"

class SKFAPI_SKFCore : public SKFAPI {
public:
    ~SKFAPI_SKFCore() override;

    // Slots 0 to 5: host-side checks; they send nothing.
    COSRet checkSignType(uint8_t type) override;
    COSRet checkPinType(uint8_t type) override;
    COSRet checkPaddingType(uint8_t type) override;
    COSRet checkHashAlg(uint32_t alg) override;
    COSRet getAlgBlockLen(uint32_t alg, size_t* length) override;
    COSRet getAlgKeyLen(uint32_t alg, size_t* length) override;
    // Slots 6 and 7: command protection (SKFAPI_SKFCore_Protect.cpp).
    COSRet encryptCmd(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen, const uint8_t* iv,
                      size_t ivLen, const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen,
                      bool raw) override;
    COSRet doCmdMAC(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen, const uint8_t* in,
                    size_t inLen, uint8_t* out, size_t* outLen) override;

    // Device information and label (SKFAPI_SKFCore_Device.cpp).
    COSRet setLabel(void* dev, void* ctx, const uint8_t* label, size_t length) override;
    COSRet getDevInfo(void* dev, void* ctx, _COSAPI_SKF_DevInfo* info) override;
    // Device authentication, random numbers and PINs (SKFAPI_SKFCore_Protect.cpp).
    COSRet devAuth(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen) override;
    COSRet changeDevAuthKey(void* dev, void* ctx, uint32_t alg, const uint8_t* oldKey, size_t oldLen,
                            const uint8_t* newKey, size_t newLen) override;
    COSRet changeDevAuthKey_Plain(void* dev, void* ctx, const uint8_t* key, size_t keyLen) override;
    COSRet genRandom(void* dev, void* ctx, uint8_t* out, size_t length) override;
    COSRet verifyPin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* pin,
                     size_t pinLen) override;
    COSRet changePin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* oldPin, size_t oldLen,
                     const uint8_t* newPin, size_t newLen) override;
    COSRet unlockPin(void* dev, void* ctx, uint16_t appId, const uint8_t* adminPin, size_t adminLen,
                     const uint8_t* newPin, size_t newLen) override;
    // PIN state (SKFAPI_SKFCore_Device.cpp).
    COSRet getPinInfo(void* dev, void* ctx, uint8_t pinType, uint16_t appId, _COSAPI_SKF_PinInfo* info) override;
    COSRet clearSecureState(void* dev, void* ctx, uint16_t appId) override;
    // Applications (SKFAPI_SKFCore_Apps.cpp).
    COSRet createApplication(void* dev, void* ctx, const Struct_cosAPPLICATIONINFO* info) override;
    COSRet enumApplication(void* dev, void* ctx, uint8_t* names, size_t* length) override;
    COSRet deleteApplication(void* dev, void* ctx, const uint8_t* name, size_t length) override;
    COSRet openApplication(void* dev, void* ctx, const uint8_t* name, size_t length,
                           _COSAPI_SKF_AppOpenInfo* info) override;
    COSRet closeApplication(void* dev, void* ctx, uint16_t appId) override;
    // Files (SKFAPI_SKFCore_Files.cpp).
    COSRet createFile(void* dev, void* ctx, uint16_t appId, const _COSAPI_SKF_FileAttr* attr) override;
    COSRet deleteFile(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) override;
    COSRet enumFiles(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) override;
    COSRet getFileInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                       _COSAPI_SKF_FileInfo* info) override;
    COSRet readFile(void* dev, void* ctx, uint16_t appId, size_t offset, size_t size, const uint8_t* name,
                    size_t nameLen, uint8_t* out, size_t* outLen) override;
    COSRet writeFile(void* dev, void* ctx, uint16_t appId, size_t offset, const uint8_t* name, size_t nameLen,
                     const uint8_t* data, size_t dataLen) override;
    // Containers and certificates (SKFAPI_SKFCore_Containers.cpp).
    COSRet createContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                           uint16_t* containerId) override;
    COSRet openContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                         uint16_t* containerId) override;
    COSRet closeContainer(void* dev, void* ctx, uint16_t appId, uint16_t containerId) override;
    COSRet enumContainer(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) override;
    COSRet deleteContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) override;
    COSRet getContainerInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                            _COSAPI_SKF_ContainerInfo* info) override;
    COSRet importCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                             const uint8_t* cert, size_t length) override;
    COSRet exportCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                             uint8_t* out, size_t* outLen) override;
    // SM2 keys, signatures, encryption and key agreement (SKFAPI_SKFCore_ECC.cpp).
    COSRet genECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t bits, uint8_t* out,
                         size_t* outLen) override;
    COSRet importECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t version,
                            uint32_t symAlgId, uint32_t bits, const uint8_t* wrappedKey, size_t wrappedKeyLen,
                            uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                            const uint8_t* encryptedPriKey, size_t encryptedPriKeyLen) override;
    COSRet eccSignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signType,
                       const uint8_t* id, size_t idLen, const uint8_t* data, size_t dataLen, uint32_t* outBits,
                       uint8_t* out, size_t* outLen) override;
    COSRet eccVerify(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                     const uint8_t* data, size_t dataLen, const uint8_t* signature, size_t signatureLen) override;
    COSRet eccExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                               const uint8_t* pubKey, size_t pubKeyLen, uint32_t pubKeyBits, uint32_t* outBits,
                               uint8_t* out, size_t* outLen, uint16_t* keyHandle) override;
    COSRet eccExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen, uint32_t* outBits,
                                 uint8_t* out, size_t* outLen) override;
    COSRet extECCEncrypt(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                         const uint8_t* data, size_t dataLen, uint32_t* outBits, uint8_t* out,
                         size_t* outLen) override;
    COSRet extECCDecrypt(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                         const uint8_t* cipher, size_t cipherLen, uint8_t* out, size_t* outLen) override;
    COSRet extECCSign(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                      const uint8_t* data, size_t dataLen, uint8_t* out, size_t* outLen) override;
    COSRet generateAgreementDataWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                        const uint8_t* id, size_t idLen, uint32_t* outBits, uint8_t* out,
                                        size_t* outLen, uint32_t* agreementHandle) override;
    COSRet generateAgreementDataAndKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                              uint32_t algId, uint32_t sponsorPubKeyBits,
                                              const uint8_t* sponsorPubKey, size_t sponsorPubKeyLen,
                                              uint32_t sponsorTmpPubKeyBits, const uint8_t* sponsorTmpPubKey,
                                              size_t sponsorTmpPubKeyLen, const uint8_t* id, size_t idLen,
                                              const uint8_t* sponsorId, size_t sponsorIdLen, uint32_t* outBits,
                                              uint8_t* out, size_t* outLen, uint16_t* keyHandle) override;
    COSRet generateKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t agreementHandle,
                              uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen, uint32_t tmpPubKeyBits,
                              const uint8_t* tmpPubKey, size_t tmpPubKeyLen, const uint8_t* id, size_t idLen,
                              uint16_t* keyHandle) override;
    COSRet exportPublicKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t keySelector,
                           uint8_t* isEccKey, uint32_t* outBits, uint8_t* out, size_t* outLen) override;
    // Session keys and symmetric ciphers (SKFAPI_SKFCore_Session.cpp).
    COSRet importSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                            uint8_t eccWrapped, uint32_t bits, const uint8_t* wrappedKey, size_t wrappedKeyLen,
                            uint16_t* keyHandle) override;
    COSRet importSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                         const uint8_t* key, size_t keyLen, uint16_t* keyId) override;
    COSRet setSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg, const uint8_t* key,
                      size_t keyLen, uint16_t* keyId) override;
    COSRet encryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, uint32_t alg,
                       const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) override;
    COSRet encrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, const uint8_t* in,
                   size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet encryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                         const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet encryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                        const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet decryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, uint32_t alg,
                       const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) override;
    COSRet decrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, const uint8_t* in,
                   size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet decryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                         const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet decryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                        const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) override;
    // Digests and MACs (SKFAPI_SKFCore_Digest.cpp).
    COSRet digestInit(void* dev, void* ctx, uint32_t hashAlg, uint32_t pubKeyBits, const uint8_t* pubKey,
                      size_t pubKeyLen, const uint8_t* id, size_t idLen) override;
    COSRet digest(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                  size_t* outLen) override;
    COSRet digestUpdate(void* dev, void* ctx, const uint8_t* in, size_t inLen) override;
    COSRet digestFinal(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                       size_t* outLen) override;
    COSRet macInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, uint32_t alg,
                   const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) override;
    COSRet mac(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, const uint8_t* in,
               size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet macUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, const uint8_t* in,
                     size_t inLen) override;
    COSRet macFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, const uint8_t* in,
                    size_t inLen, uint8_t* out, size_t* outLen) override;
    // Session-key destruction (SKFAPI_SKFCore_Session.cpp).
    COSRet destroySessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId) override;
    // RSA key pairs (SKFAPI_SKFCore_RSAKeys.cpp).
    COSRet genExtRSAKey(void* dev, void* ctx, uint16_t bits, _COSAPI_SKF_RSAPRIVATEKEYBLOB* blob) override;
    COSRet genRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t bits, uint8_t* out,
                         size_t* outLen) override;
    COSRet importRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t symAlgId,
                            const uint8_t* wrappedKey, uint32_t wrappedKeyLen, uint32_t keyPairParam,
                            const uint8_t* encryptedData, uint32_t encryptedDataLen) override;
    // RSA operations (SKFAPI_SKFCore_RSAOps.cpp).
    COSRet RSASignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag, uint32_t hashAlg,
                       const uint8_t* data, size_t dataLen, uint8_t* out, size_t* outLen) override;
    COSRet RSAVerify(void* dev, void* ctx, uint8_t signFlag, uint32_t hashAlg, uint32_t bits, const uint8_t* pubKey,
                     size_t pubKeyLen, const uint8_t* data, size_t dataLen, const uint8_t* signature,
                     size_t signatureLen) override;
    COSRet RSAExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                               uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out, size_t* outLen,
                               uint16_t* keyHandle) override;
    COSRet RSAExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out,
                                 size_t* outLen) override;
    COSRet extRSAPubKeyOperation(void* dev, void* ctx, uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen,
                                 const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) override;
    COSRet extRSAPriKeyOperation(void* dev, void* ctx, _COSAPI_SKF_RSAPRIVATEKEYBLOB* blob, const uint8_t* in,
                                 size_t inLen, uint8_t* out, size_t* outLen) override;
    // Slot 82: the raw command.
    COSRet sendCommand(void* dev, void* ctx, const uint8_t* in, size_t inLen, uint8_t* out,
                       size_t* outLen) override;

    // How a channel carries a caller-built command: the APDU as it stands,
    // or as the payload of a module packet (the key behind a UART bridge
    // reads module packets).
    enum class RawForm { Apdu, ModulePacket };
    // Whether a caller-built command must reach the key at most once: one
    // that spends a PIN try or the key's challenge (PIN verification,
    // change and reset, device authentication, every secure-messaging
    // command), and one whose APDU cannot be read where its form puts it (an
    // enciphered packet), which is taken for such a command. The raw command
    // here and the pass-through of the key's device object both go by it.
    static bool rawCommandGoesOnce(RawForm form, const uint8_t* in, size_t inLen);

protected:
    SKFAPI_SKFCore();

    // Whether an exchange whose reply was lost may be repeated by the
    // transport's own whole-command repeat.
    enum class Resend {
        Allowed,
        // The command spends a PIN try or the key's challenge: a second
        // write would cost another try, or be refused for want of the
        // challenge the first one spent. A reply lost after the write went
        // through fails the call with the transport's communication error.
        Never,
    };

    // --- the channel ---------------------------------------------------------

    // The framing record of one operation, as the channel keeps it.
    class Framing {
    public:
        virtual ~Framing() = default;
    };

    virtual bool hasTransport() const = 0;
    // Made at the very start of every operation that sends, before its
    // guards, and handed to each exchange of the operation.
    virtual std::unique_ptr<Framing> newFraming() const = 0;
    virtual std::unique_ptr<CmdSet_APDU> newCommandSet() const = 0;
    // One exchange: frames `out`, writes it, reads the reply into `in`. The
    // transport's result comes back unchanged.
    virtual COSRet exchange(void* dev, void* ctx, Framing& framing, const CmdSet& out, CmdSet& in,
                            Resend resend) = 0;

    // The status parser: its presence is the sign of a complete object.
    std::unique_ptr<RecvParser_SKF> m_recvParser;

    // --- the steps of one command, for the operations -------------------------

    // One APDU in its extended form; `data` is borrowed until the command
    // has been sent.
    struct Apdu {
        uint8_t cla;
        uint8_t ins;
        uint8_t p1 = 0;
        uint8_t p2 = 0;
        bool hasData = false;
        const uint8_t* data = nullptr;
        size_t dataLen = 0;
        bool hasLe = false;
        size_t le = 0;
    };
    static constexpr uint8_t CLA_PLAIN = 0x80;
    static constexpr uint8_t CLA_SECURE = 0x84;  // secure messaging: a MAC closes the data
    // The commands that spend a PIN try or the key's challenge.
    static constexpr uint8_t INS_DEV_AUTH = 0x10;
    static constexpr uint8_t INS_CHANGE_PIN = 0x16;
    static constexpr uint8_t INS_VERIFY_PIN = 0x18;
    static constexpr uint8_t INS_UNLOCK_PIN = 0x1A;

    static Apdu header(uint8_t ins, uint8_t p1 = 0, uint8_t p2 = 0);
    static Apdu withData(Apdu a, const uint8_t* data, size_t len);
    // The field is borrowed like any data; the caller has checked fits().
    static Apdu withData(Apdu a, const SKFDataField& field) { return withData(a, field.data(), field.size()); }
    static Apdu withLe(Apdu a, size_t le);

    // The reply data of one command: the bytes the key sent before its
    // status word, no more. They are wiped when the reply goes: replies
    // carry key material (generated key pairs, deciphered plaintext).
    class Reply {
    public:
        Reply() = default;
        ~Reply();
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;

        const uint8_t* data() const;
        size_t size() const;
        SKFReplyReader reader() const { return SKFReplyReader(data(), size()); }

    private:
        friend class SKFAPI_SKFCore;
        std::unique_ptr<CmdSet_APDU> m_set;
    };

    // The guards every sending operation starts with: no transport, no
    // status parser.
    COSRet guards() const;
    // Composes, sends and maps one command. With `reply` the reply set gets
    // its buffer and the reply data stay in *reply; without it only the
    // status word counts.
    COSRet transmit(void* dev, void* ctx, Framing& framing, const Apdu& apdu, Reply* reply,
                    Resend resend = Resend::Allowed);
    // The same with a data field built part by part: one that does not fit
    // the command is refused with DATA_LEN_ERROR before anything is sent.
    COSRet transmit(void* dev, void* ctx, Framing& framing, const Apdu& apdu, const SKFDataField& data,
                    Reply* reply);
    // One command whose whole reply goes to the caller by the output rule.
    COSRet transmitAndDeliver(void* dev, void* ctx, Framing& framing, const Apdu& apdu, const SKFDataField& data,
                              uint8_t* out, size_t* outLen);
    // The serialised form of an APDU, for the command MAC.
    COSRet serialize(const Apdu& apdu, std::unique_ptr<uint8_t[]>* bytes, size_t* len) const;

    // Byte 4 of the command MAC's input block, for the serialised command
    // passed in: the command's own byte 4 (its extended-length marker) by
    // default.
    virtual uint8_t macMarker(const uint8_t* command) const { return command[4]; }

    // The form of the channel's raw command: the APDU itself by default.
    virtual RawForm rawForm() const { return RawForm::Apdu; }

    // The output rule: a null `out` receives nothing and *outLen the length;
    // an *outLen below it BUFFER_TOO_SMALL with *outLen untouched;
    // otherwise the bytes and their count.
    static COSRet deliver(const uint8_t* bytes, size_t n, uint8_t* out, size_t* outLen);
    // The rule of name lists: an empty list is handed out as one zero byte.
    static COSRet deliverList(const Reply& reply, uint8_t* out, size_t* outLen);

    static void putBe16(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
    static void putBe32(uint8_t* p, uint32_t v) {
        putBe16(p, v >> 16);
        putBe16(p + 2, v & 0xFFFFu);
    }
    // An SM2 ciphertext in the caller's form (point of bits/4 bytes, 32-byte
    // hash, cipher text) put into a command in the key's form, the cipher
    // text's 32-bit length before it. The block holds at least its point
    // and hash.
    static void putEccCipher(SKFDataField& field, const uint8_t* block, size_t blockLen, uint32_t bits);
    // The key's form read off a reply: the bit length, then point, hash,
    // length and cipher text; *block receives the caller's form. False when
    // the reply ends before the fields it announces.
    static bool readEccCipher(SKFReplyReader& in, uint32_t* bits, std::vector<uint8_t>* block);

    static uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
    static uint32_t be32(const uint8_t* p) {
        return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2);
    }

private:
    // Whether a command with this class and instruction spends a PIN try
    // or the key's challenge.
    static bool spendsTry(uint8_t cla, uint8_t ins);
    // createContainer and openContainer: a name in, a handle out.
    COSRet containerByName(void* dev, void* ctx, uint8_t ins, uint16_t appId, const uint8_t* name, size_t length,
                           uint16_t* containerId);
    // The operations whose reply is an SM2 ciphertext (and, for a new
    // session key, its handle).
    COSRet eccCipherCommand(void* dev, void* ctx, Framing& framing, uint8_t ins, const SKFDataField& data,
                            uint32_t* outBits, uint8_t* out, size_t* outLen, uint16_t* keyHandle);
    // The two agreement steps that answer a temporary public key and a
    // handle field after it.
    COSRet agreementCommand(void* dev, void* ctx, Framing& framing, uint8_t ins, const SKFDataField& data,
                            uint32_t* outBits, uint8_t* out, size_t* outLen, uint32_t* handleField);

    // importSessionKey, importSymmKey and setSymmKey: the reply names the
    // new key's handle in its first two bytes.
    COSRet keyImport(void* dev, void* ctx, Framing& framing, const Apdu& apdu, const SKFDataField& data,
                     uint16_t* keyHandle);
    // importSymmKey and setSymmKey: the key in plain, with or without its
    // length field.
    COSRet plainKeyImport(void* dev, void* ctx, uint8_t ins, bool withLength, uint16_t appId, uint16_t containerId,
                          uint32_t algId, const uint8_t* key, size_t keyLen, uint16_t* keyHandle);
    // The block-cipher parameters that open a cipher or MAC context: the key
    // reference, algorithm, IV behind its 16-bit length, padding flag and
    // feedback bit length. ARGUMENTBAD for an IV length without an IV, or
    // one that its field cannot name.
    static COSRet putCipherParams(SKFDataField& field, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                  uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding,
                                  uint32_t feedBits);
    // encryptInit, decryptInit and macInit.
    COSRet cipherInit(void* dev, void* ctx, uint8_t ins, uint16_t appId, uint16_t containerId, uint16_t keyId,
                      uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits);
    // Which step of a run a cipher or MAC command is: a whole or a part
    // needs its data (possibly empty), a last part may come without.
    enum class Step { Whole, Part, Last };
    // The cipher and MAC commands that send the key reference and data and
    // hand out the key's reply.
    COSRet keyDataStep(void* dev, void* ctx, const Apdu& apdu, Step step, uint16_t appId, uint16_t containerId,
                       uint16_t keyId, const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen);
    // The key's code of a hash (P2): false for an algorithm it has none for.
    static bool hashCode(uint32_t hashAlg, uint8_t* code);
    // digest and digestFinal.
    COSRet digestWithOutput(void* dev, void* ctx, uint8_t ins, uint32_t hashAlg, const uint8_t* in, size_t inLen,
                            uint8_t* out, size_t* outLen);

    // The PIN operations that send a new PIN enciphered under the key of
    // the PIN that authorises the change, with a command MAC.
    COSRet protectedPinChange(void* dev, void* ctx, Framing& framing, uint8_t ins, uint8_t p2,
                              uint16_t appId, const uint8_t* keyPin, size_t keyLen, const uint8_t* newPin,
                              size_t newLen);
};
