#pragma once
// The framing codec base: turns a command set into the bytes its transport
// writes, and the bytes read back into the reply set.
//
// wrapCmd: a null dst asks for the frame length (*len receives it); otherwise
// *len holds the capacity of dst, a smaller one gives BUFFER_TOO_SMALL with
// the frame length in *len and writes nothing, and on success *len receives
// the bytes written. A null set or len gives ARGUMENTBAD; a set the codec does
// not frame CMDSET_NOT_SUPPORT. A length that does not fit its field of the
// frame gives DATA_LEN_ERROR before anything is written.
//
// unwrapCmd: src holds the len bytes received. A null set or src gives
// ARGUMENTBAD, an unknown set CMDSET_NOT_SUPPORT, a reply of the wrong form
// RECEIVE_DATA_INVALID. The reply's status is stored in the set as soon as it
// is known; the reply data go to the set by deliverReply.
//
// Codecs keep no state: the transport that owns one serialises its use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "COSReturnCode.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "CmdSet_LockModule.h"
#include "ProtocalParam.h"

class CmdProtocal {
public:
    virtual ~CmdProtocal() = default;

    // Only the codecs of transports that hunt for the start of a reply byte
    // by byte know their sync bytes; the others answer NOT_SUPPORTED.
    virtual COSRet getSyncByteLen(size_t* n);
    virtual COSRet checkSyncBytes(const uint8_t* p, size_t n);
    virtual COSRet checkSyncByte(uint8_t b, size_t pos);

    virtual COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                           uint8_t* dst, size_t* len) = 0;
    virtual COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                             size_t len, CmdSet* set) = 0;

    const std::string& getName() const { return name; }

    // The frame CRC: CRC-16/KERMIT arithmetic (polynomial 0x1021 reflected,
    // initial value 0, no final XOR). The frames carry it high byte first.
    static uint16_t crc16_calc(const uint8_t* data, size_t n);

    // The module packet: EF 01 FF FF 00, the flags byte (bit 0: payload
    // enciphered), the big-endian payload length L, the payload, the CRC-16
    // of the payload as it travels. L + 10 bytes.
    static constexpr size_t MODULE_PACKET_OVERHEAD = 10;
    static constexpr size_t MODULE_PACKET_HEADER = 8;
    static constexpr uint8_t MODULE_PACKET_START[5] = {0xEF, 0x01, 0xFF, 0xFF, 0x00};
    static constexpr size_t MODULE_PACKET_FLAGS_AT = 5;
    static constexpr uint8_t MODULE_PACKET_ENCIPHERED = 0x01;
    // The most payload bytes a packet's 16-bit length field counts (a
    // module command's code and its data together).
    static constexpr size_t MODULE_PACKET_PAYLOAD_MAX = 0xFFFF;

    // The packet length for a payload of p bytes, enciphered or not; false
    // when the payload length does not fit the packet's 16-bit field.
    static bool modulePacketLen(size_t p, bool enciphered, size_t* packetLen);
    // Writes the packet of a payload into dst, which holds modulePacketLen
    // bytes. With crypt the payload is enciphered with SM4-CBC and PKCS#7
    // padding under the record's key and IV, each packet from the IV afresh.
    // A record without a whole SM4 key and IV gives ARGUMENTBAD.
    static COSRet writeModulePacket(const CmdCryptParam* crypt, const uint8_t* payload, size_t p,
                                    uint8_t* dst);

    // The payload of a received module packet, deciphered when it travelled
    // enciphered. Deciphered bytes are wiped when it goes.
    class Plaintext {
    public:
        Plaintext() = default;
        ~Plaintext();
        Plaintext(const Plaintext&) = delete;
        Plaintext& operator=(const Plaintext&) = delete;
        const uint8_t* data() const { return m_data; }
        size_t size() const { return m_size; }

    private:
        friend class CmdProtocal;
        std::vector<uint8_t> m_clear;
        const uint8_t* m_data = nullptr;
        size_t m_size = 0;
    };
    // Where a reply's CRC stands: right behind the payload, or in the last
    // two bytes received (transports whose reply may carry more than the
    // packet, as HID reports do).
    enum class CrcPlace { AfterPayload, LastTwoBytes };
    // Reads the module packet at pkt, of which avail bytes were received.
    // The payload must lie within avail and its CRC must match (else
    // RECEIVE_DATA_INVALID). An enciphered payload without crypt gives
    // ARGUMENTBAD; a plain payload while crypt is in force gives
    // RECEIVE_DATA_INVALID, since anyone on the bus could forge it. Bytes 0 to
    // 4 of the packet are not checked.
    static COSRet readModulePacket(const CmdCryptParam* crypt, const uint8_t* pkt, size_t avail,
                                   Plaintext* out, CrcPlace crcPlace = CrcPlace::AfterPayload);

    // The module packet of a payload, by the size-query and capacity rule of
    // wrapCmd; enciphered under crypt when given.
    static COSRet wrapModulePacket(const CmdCryptParam* crypt, const uint8_t* payload, size_t p, uint8_t* dst,
                                   size_t* len);
    // The module packet of a "CMDSET_SMODULE" set: its command byte and data.
    static COSRet wrapModuleCommand(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    // A "CMDSET_SMODULEBIN" set: the caller's packet (header and payload,
    // more than the 8 header bytes) as given, never enciphered, followed by
    // the CRC of its payload.
    static COSRet wrapCallerPacket(const CmdSet& set, uint8_t* dst, size_t* len);

protected:
    CmdProtocal() = default;

    // The size-query and capacity rule of wrapCmd for a frame of frameLen
    // bytes: true when the caller wants the bytes written now; otherwise
    // *result holds what wrapCmd returns.
    static bool frameFits(uint8_t* dst, size_t* len, size_t frameLen, COSRet* result);

    // Hands n reply data bytes to the set: without inData only inLen
    // receives n; an inLen below n gives BUFFER_TOO_SMALL; otherwise the bytes
    // are copied and inLen receives n.
    static COSRet deliverReply(CmdSet* set, const uint8_t* data, size_t n);

    // A frame of the caller's bytes as they are, by the size-query and
    // capacity rule of wrapCmd. A null block with a length gives
    // ARGUMENTBAD; an empty block gives a frame of no bytes.
    static COSRet wrapBareBytes(const uint8_t* data, size_t n, uint8_t* dst, size_t* len);
    // A byte stream's bytes as the whole frame, and a reply handed to the set
    // as it came: the handlers of codecs that add no framing of their own.
    static COSRet wrapBareStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapBareReply(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

    // Header frames: the header, the big-endian 16-bit length n of the body,
    // and the n bytes of the body. A body over 65535 bytes gives
    // DATA_LEN_ERROR. The callers check that the header is there.
    static COSRet wrapHeaderFrame(const std::vector<uint8_t>& header, const uint8_t* body, size_t n,
                                  uint8_t* dst, size_t* len);
    // The header frame around the bytes of an APDU set.
    static COSRet wrapHeaderApdu(const std::vector<uint8_t>& header, const CmdSet& set, uint8_t* dst,
                                 size_t* len);
    // Finds the body of a received header frame of at least header + minLen
    // bytes, whose body lies within the bytes received (else
    // RECEIVE_DATA_INVALID).
    static COSRet readHeaderFrame(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                  size_t minLen, const uint8_t** body, size_t* n);
    // The reply of an APDU in a header frame (room for a status word at the
    // least) and of a stream in a header frame.
    static COSRet unwrapHeaderApdu(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                   CmdSet& set);
    static COSRet unwrapHeaderStream(const std::vector<uint8_t>& header, const uint8_t* src, size_t len,
                                     CmdSet& set);
    // The n bytes of an APDU's reply: the data, then the status word SW1 SW2,
    // which goes to the set's sw. Fewer than 2 bytes: RECEIVE_DATA_INVALID.
    static COSRet deliverApduReply(CmdSet& set, const uint8_t* src, size_t n);

    // The lock-module package: EF 01, the 4 address bytes, the package
    // identifier, the big-endian length (content + 2), the content, and the
    // 16-bit sum of the bytes from the identifier to the content's end, high
    // byte first. Types 1 (command) and 4 (acknowledge) carry the code before
    // their data; types 2 and 3 carry data alone.
    static constexpr size_t LOCK_PACKAGE_HEADER = 9;
    // The package length of a set; NOT_SUPPORTED for a package type outside 1
    // to 4, DATA_LEN_ERROR when the content does not fit the length field.
    static COSRet lockPackageLen(const CmdSet_LockModule& set, size_t* packageLen);
    static void writeLockPackage(const CmdSet_LockModule& set, uint8_t* dst);
    // Checks the length and checksum of a received package and stores it in
    // the set (type, address, code, content). Bytes 0 and 1 are checked only
    // when checkStart is set.
    static COSRet readLockPackage(const uint8_t* src, size_t len, bool checkStart, CmdSet_LockModule* set);
    // Checks the length and checksum of a received package of at least 11
    // bytes; *lengthField receives the value of its length field.
    static COSRet checkLockPackage(const uint8_t* src, size_t len, size_t* lengthField);
    // A lock-module package built from the set's fields, and a received one
    // checked (start bytes included) and stored in the set.
    static COSRet wrapLockPackage(const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapLockPackage(const uint8_t* src, size_t len, CmdSet& set);
    // A lock-module package the caller built whole (header and content),
    // sent with its checksum appended; the reply package is checked and its
    // bytes without the checksum go to the set.
    static COSRet wrapFinishedLockPackage(const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapFinishedLockPackage(const uint8_t* src, size_t len, CmdSet& set);
    // The 16-bit sum of n bytes.
    static uint16_t sum16(const uint8_t* p, size_t n);

    static uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
    static uint8_t* putBe16(uint8_t* p, size_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
        return p + 2;
    }

private:
    std::string name;
};
