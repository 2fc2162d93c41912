#pragma once
// A bank's key and certificate store on the CCore TF card: three key-pair
// slots (1 to 3), main and working keys under a 13-byte key identifier, bulk
// encryption with a working key, and certificates under 32-bit ids. Bulk data
// and certificates move in pieces of at most PIECE_SIZE bytes after an
// opening command that announces the whole; their 2-byte length fields bound
// them to 65535 bytes. Pieces already sent stay on the card when a later
// one fails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PNVBAPI.h"
#include "RecvParser_SKF.h"

class BaseAPIEx_CCore;
class CmdSet_UKeyEx;

class PNVBAPI_CCoreTF : public PNVBAPI {
public:
    static constexpr uint8_t INS_GET_KEY_ID = 0x42;
    static constexpr uint8_t INS_KEY_LOADED = 0x46;
    static constexpr uint8_t INS_GEN_KEY_PAIR = 0x48;
    static constexpr uint8_t INS_EXPORT_PUB_KEY = 0x4A;
    static constexpr uint8_t INS_IMPORT_MAIN_KEY = 0x4C;
    static constexpr uint8_t INS_IMPORT_WORK_KEY = 0x4E;
    static constexpr uint8_t INS_ENCRYPT = 0x50;
    static constexpr uint8_t INS_DECRYPT = 0x52;
    static constexpr uint8_t INS_DESTROY_KEY = 0x54;
    static constexpr uint8_t INS_WHO_AM_I = 0x56;
    static constexpr uint8_t INS_WRITE_CERT = 0x82;
    static constexpr uint8_t INS_READ_CERT = 0x84;
    static constexpr uint8_t INS_DELETE_CERT = 0x86;
    static constexpr uint8_t INS_FREE_SPACE = 0x88;
    static constexpr uint8_t INS_FLASH_ID = 0x92;

    static constexpr size_t KEY_ID_SIZE = 13;
    static constexpr size_t KEY_SIZE = 16;
    static constexpr size_t PIECE_SIZE = 4000;
    static constexpr size_t PIECE_LIMIT = 0xFFFF;
    // P1 of the pieces: more follow, or the last one.
    static constexpr uint8_t PIECE_MORE = 0x01;
    static constexpr uint8_t PIECE_LAST = 0x02;

    // The transport is shared with the connection's other objects, never owned.
    explicit PNVBAPI_CCoreTF(BaseAPIEx_CCore* transport);
    ~PNVBAPI_CCoreTF() override;

    COSRet getKeyID(void* devHandle, void* devCtx, uint32_t slot, uint8_t* out, uint32_t* outLength) override;
    // Two bytes, in the card's order.
    COSRet keyLoaded(void* devHandle, void* devCtx, uint32_t slot, uint8_t* loaded) override;
    // Key type 0 with 1024, 1152 or 2048 bits, or key type 1 with 256 bits.
    COSRet genKeyPair(void* devHandle, void* devCtx, uint32_t slot, uint32_t keyType, uint32_t bits) override;
    // The public value without the card's type byte.
    COSRet exportPubKey(void* devHandle, void* devCtx, uint32_t slot, uint8_t* out, uint32_t* outLength) override;
    // keyLength must be 16 and mode 1 or 2.
    COSRet importMainKey(void* devHandle, void* devCtx, const uint8_t* keyId, const uint8_t* keyData,
                         uint32_t keyDataLength, uint32_t keyLength, uint32_t mode) override;
    // 16 key bytes, keyLength 16, mode 1 or 2, and two bytes of the caller.
    COSRet importWorkKey(void* devHandle, void* devCtx, const uint8_t* keyId, const uint8_t* key, uint32_t keyBytes,
                         uint32_t keyLength, uint32_t mode, uint8_t extra1, uint8_t extra2) override;
    // The whole output is collected before it is handed out, so a null
    // output buffer runs the whole exchange to learn its length.
    COSRet encryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                              const uint8_t* keyId, uint8_t* out, uint32_t* outLength) override;
    COSRet decryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                              const uint8_t* keyId, uint8_t* out, uint32_t* outLength) override;
    // The card's keys, in four commands; the first refusal ends it.
    COSRet destroySEKey(void* devHandle, void* devCtx) override;
    // The identity text, its bytes 9 to 12 turned from digit values into
    // digits.
    COSRet whoAmI(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength) override;
    COSRet getFlashID(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength) override;
    COSRet writeCert(void* devHandle, void* devCtx, uint32_t certId, const uint8_t* cert, uint32_t length) override;
    COSRet deleteCert(void* devHandle, void* devCtx, uint32_t certId) override;
    COSRet readCert(void* devHandle, void* devCtx, uint32_t certId, uint8_t* out, uint32_t* outLength) override;
    COSRet getFreeSpaceSize(void* devHandle, void* devCtx, uint32_t* size) override;
    COSRet deleteAllCerts(void* devHandle, void* devCtx) override;

    // One certificate, or all of them.
    COSRet innerDeleteCert(void* devHandle, void* devCtx, uint32_t certId, bool all);

    BaseAPIEx_CCore* transport() const { return m_transport; }

private:
    COSRet guards() const;
    COSRet command(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                   size_t length, CmdSet_UKeyEx& in);
    // A command without data whose reply data are handed out as they come.
    COSRet readOut(void* devHandle, const void* devCtx, uint8_t ins, uint8_t p1, uint8_t* out,
                   uint32_t* outLength);
    COSRet bulk(void* devHandle, const void* devCtx, uint8_t ins, const uint8_t* in, uint32_t inLength,
                const uint8_t* keyId, uint8_t* out, uint32_t* outLength);
    // The pieces of `data` after an opening command, each reply's data
    // appended to `collected` when one is given.
    COSRet sendPieces(void* devHandle, const void* devCtx, uint8_t ins, const uint8_t* data, size_t length,
                      std::vector<uint8_t>* collected);

    BaseAPIEx_CCore* m_transport;
    std::unique_ptr<RecvParser_SKF> m_parser;
};
