// Replies of a smart key as the command set reads them: device and PIN
// information, application, file and container records, certificates, file
// chunks, SM2 cipher texts, signatures and agreement replies, public keys,
// RSA key records, key handles, challenges, cipher and digest output. The
// first byte picks the operation, the second the caller's output room (0:
// a length query); the rest is the key's replies, each a two-byte length,
// the status word and that many data bytes, handed out in turn as the
// channel's transport would after unframing, in a buffer of exactly the
// reply's size (see fuzz_deliver.h). When they run out, the line fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CmdSet_UKeyEx.h"
#include "SKFAPI_SKFCore.h"
#include "fuzz_deliver.h"

namespace {

// Stands in for the key and its channel: every exchange takes the next reply off the held input
// and moves the pointer past it, so the replies are used up across all the commands one operation
// sends, in the order it sends them.
class ScriptedKey : public SKFAPI_SKFCore {
public:
    ScriptedKey(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

protected:
    bool hasTransport() const override { return true; }
    std::unique_ptr<Framing> newFraming() const override { return std::unique_ptr<Framing>(new Framing); }
    std::unique_ptr<CmdSet_APDU> newCommandSet() const override {
        return std::unique_ptr<CmdSet_APDU>(new CmdSet_UKeyEx);
    }

    // Each reply starts with four bytes: a big-endian length and a big-endian status word. For
    // example, 00 02 90 00 AA BB gives n = 2, sw = 0x9000 and the data AA BB. With fewer than four
    // bytes left, the exchange fails with COMMUNICATE_FAIL, which is how the line fails once the
    // script is spent.
    COSRet exchange(void*, void*, Framing&, const CmdSet&, CmdSet& in, Resend) override {
        if (m_size < 4) return COSRet::COMMUNICATE_FAIL;
        size_t n = static_cast<size_t>(m_data[0]) << 8 | m_data[1];
        const uint16_t sw = static_cast<uint16_t>(m_data[2] << 8 | m_data[3]);
        m_data += 4;
        m_size -= 4;
        // A length beyond what is left is cut to the remaining bytes, so a short last reply is
        // delivered truncated rather than read past the input.
        if (n > m_size) n = m_size;
        // The raw command goes as a byte stream and keeps the status word
        // among its data.
        if (auto* apdu = dynamic_cast<CmdSet_APDU*>(&in)) apdu->sw = sw;
        // The pointer moves past the n bytes whatever deliverExactly returns, so a failed delivery
        // does not shift the replies that follow.
        const COSRet r = vtfuzz::deliverExactly(in, m_data, n);
        m_data += n;
        m_size -= n;
        return r;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0];
    // The caller's room comes in steps of 64. A second byte of 3 gives 192 bytes of output, and 0
    // gives 0.
    const size_t room = static_cast<size_t>(data[1]) * 64;
    ScriptedKey key(data + 2, size - 2);
    // The vector is never sized zero. With no room, a null pointer and a length of 0 go to the
    // call instead, which is the length query.
    std::vector<uint8_t> outBuffer(room == 0 ? 1 : room);
    uint8_t* out = room == 0 ? nullptr : outBuffer.data();
    size_t outLen = room;
    int handle = 0;
    void* dev = &handle;
    static const uint8_t name[] = {'n', 'a', 'm', 'e'};
    static const uint8_t blob[256] = {1, 2, 3};
    // Output sinks shared by the cases that return a bit length, a key handle or a 32-bit handle.
    // Their values are not checked afterwards.
    uint32_t bits = 0;
    uint16_t keyHandle = 0;
    uint32_t handle32 = 0;
    // The low five bits pick the method. The bits above them pick its variant: op >> 7 or op &
    // 0x80 is a flag of 0 or 1, and op >> 5 runs from 0 to 7 and is reduced by 3 or 4.
    switch (op % 32) {
    case 0: {
        _COSAPI_SKF_DevInfo info{};
        key.getDevInfo(dev, nullptr, &info);
        break;
    }
    case 1: {
        _COSAPI_SKF_PinInfo info{};
        // op >> 7 is 0 or 1, so both values of this argument are tried.
        key.getPinInfo(dev, nullptr, op >> 7, 1, &info);
        break;
    }
    case 2: key.enumApplication(dev, nullptr, out, &outLen); break;
    case 3: {
        _COSAPI_SKF_AppOpenInfo info{};
        key.openApplication(dev, nullptr, name, sizeof name, &info);
        break;
    }
    case 4: key.enumFiles(dev, nullptr, 1, out, &outLen); break;
    case 5: {
        _COSAPI_SKF_FileInfo info{};
        key.getFileInfo(dev, nullptr, 1, name, sizeof name, &info);
        break;
    }
    case 6: {
        // Chunked reads: one short, and one over several chunks.
        const size_t want = (op & 0x80) ? 9000 : 10;
        std::vector<uint8_t> file(want);
        size_t got = file.size();
        key.readFile(dev, nullptr, 1, 0, want, name, sizeof name, file.data(), &got);
        break;
    }
    case 7:
        (op & 0x80) ? key.openContainer(dev, nullptr, 1, name, sizeof name, &keyHandle)
                    : key.createContainer(dev, nullptr, 1, name, sizeof name, &keyHandle);
        break;
    case 8: key.enumContainer(dev, nullptr, 1, out, &outLen); break;
    case 9: {
        _COSAPI_SKF_ContainerInfo info{};
        key.getContainerInfo(dev, nullptr, 1, name, sizeof name, &info);
        break;
    }
    case 10: key.exportCertificate(dev, nullptr, 1, 2, op >> 7, out, &outLen); break;
    case 11: key.genECCKeyPair(dev, nullptr, 1, 2, 256, out, &outLen); break;
    case 12: key.eccSignData(dev, nullptr, 1, 2, op >> 7, name, sizeof name, blob, 32, &bits, out, &outLen); break;
    case 13:
        key.eccExportSessionKey(dev, nullptr, 1, 2, 0x401, blob, 64, 256, &bits, out, &outLen, &keyHandle);
        break;
    case 14: key.eccExportSessionKeyEx(dev, nullptr, 1, 2, 3, 256, blob, 64, &bits, out, &outLen); break;
    case 15: key.extECCEncrypt(dev, nullptr, 256, blob, 64, blob, 16, &bits, out, &outLen); break;
    case 16: key.extECCDecrypt(dev, nullptr, 256, blob, 32, blob, 112, out, &outLen); break;
    case 17: key.extECCSign(dev, nullptr, 256, blob, 32, blob, 32, out, &outLen); break;
    case 18: key.generateAgreementDataWithECC(dev, nullptr, 1, 2, 0x401, name, sizeof name, &bits, out, &outLen,
                                              &handle32);
        break;
    case 19:
        key.generateAgreementDataAndKeyWithECC(dev, nullptr, 1, 2, 0x401, 256, blob, 64, 256, blob, 64, name,
                                               sizeof name, name, sizeof name, &bits, out, &outLen, &keyHandle);
        break;
    case 20:
        key.generateKeyWithECC(dev, nullptr, 1, 2, 7, 256, blob, 64, 256, blob, 64, name, sizeof name, &keyHandle);
        break;
    case 21: {
        uint8_t isEcc = 0;
        key.exportPublicKey(dev, nullptr, 1, 2, op >> 7, &isEcc, &bits, out, &outLen);
        break;
    }
    case 22:
        // Only op values 22, 54, 86 and so on reach here, so (op >> 5) % 3 takes 0, 1 and 2 across
        // them.
        switch ((op >> 5) % 3) {
        case 0: key.importSessionKey(dev, nullptr, 1, 2, 0x401, 1, 256, blob, 112, &keyHandle); break;
        case 1: key.importSymmKey(dev, nullptr, 1, 2, 0x401, blob, 16, &keyHandle); break;
        default: key.setSymmKey(dev, nullptr, 1, 2, 0x401, blob, 16, &keyHandle); break;
        }
        break;
    case 23:
        switch ((op >> 5) % 4) {
        case 0: key.encrypt(dev, nullptr, 1, 2, 3, blob, 32, out, &outLen); break;
        case 1: key.decryptUpdate(dev, nullptr, 1, 2, 3, blob, 32, out, &outLen); break;
        // No input data, so only the final block the key returns is read.
        case 2: key.encryptFinal(dev, nullptr, 1, 2, 3, nullptr, 0, out, &outLen); break;
        default: key.mac(dev, nullptr, 1, 2, 3, blob, 32, out, &outLen); break;
        }
        break;
    case 24:
        (op & 0x80) ? key.digestFinal(dev, nullptr, 4, blob, 16, out, &outLen)
                    : key.digest(dev, nullptr, 1, blob, 16, out, &outLen);
        break;
    case 25: {
        _COSAPI_SKF_RSAPRIVATEKEYBLOB record{};
        // The 2048-bit record is chosen by the top bit of op.
        key.genExtRSAKey(dev, nullptr, (op & 0x80) ? 2048 : 1024, &record);
        break;
    }
    case 26: key.genRSAKeyPair(dev, nullptr, 1, 2, 1024, out, &outLen); break;
    case 27: key.RSASignData(dev, nullptr, 1, 2, op >> 7, 4, blob, 32, out, &outLen); break;
    case 28:
        (op & 0x80) ? key.RSAExportSessionKeyEx(dev, nullptr, 1, 2, 3, 1024, blob, 128, out, &outLen)
                    : key.RSAExportSessionKey(dev, nullptr, 1, 2, 0x401, 1024, blob, 128, out, &outLen, &keyHandle);
        break;
    case 29: {
        if (op & 0x80) {
            // The 132-byte public-key blob and the 128-byte input are cut from the same static
            // buffer. Only its first three bytes are nonzero.
            key.extRSAPubKeyOperation(dev, nullptr, 1024, blob, 132, blob, 128, out, &outLen);
        } else {
            _COSAPI_SKF_RSAPRIVATEKEYBLOB record{};
            // The bit length is set on the record so that the private-key operation has a key
            // size, with the rest of the record left zeroed.
            record.BitLen = 1024;
            key.extRSAPriKeyOperation(dev, nullptr, &record, blob, 128, out, &outLen);
        }
        break;
    }
    case 30: {
        // A challenge read by the random-number, PIN and authentication steps.
        uint8_t random[16];
        switch ((op >> 5) % 3) {
        case 0: key.genRandom(dev, nullptr, random, (op & 0x10) ? 16 : 8); break;
        case 1: key.verifyPin(dev, nullptr, 0, 1, name, sizeof name); break;
        default: key.devAuth(dev, nullptr, 0x401, blob, 16); break;
        }
        break;
    }
    // op % 32 == 31: a raw five-byte command is sent. Its reply comes back into the caller's room,
    // or is a length query when the room is 0.
    default: {
        static const uint8_t command[] = {0x80, 0xCA, 0x00, 0x00, 0x00};
        key.sendCommand(dev, nullptr, command, sizeof command, out, &outLen);
        break;
    }
    }
    return 0;
}
