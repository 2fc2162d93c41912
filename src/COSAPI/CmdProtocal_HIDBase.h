#pragma once
// What the HID key and HID e-wallet codecs frame alike: APDUs written as
// their bytes, and replies that end in a status word.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CmdProtocal.h"

class CmdProtocal_HIDBase : public CmdProtocal {
protected:
    CmdProtocal_HIDBase() = default;

    // Bytes that may hold a secret (a PIN in an APDU, a plaintext block);
    // wiped when they go.
    class SecretBytes {
    public:
        SecretBytes() = default;
        explicit SecretBytes(size_t n) : m_bytes(n) {}
        ~SecretBytes();
        SecretBytes(const SecretBytes&) = delete;
        SecretBytes& operator=(const SecretBytes&) = delete;
        void resize(size_t n);
        uint8_t* data() { return m_bytes.data(); }
        const uint8_t* data() const { return m_bytes.data(); }
        size_t size() const { return m_bytes.size(); }

    private:
        std::vector<uint8_t> m_bytes;
    };

    // The bytes of an APDU set (CMD_TYPE_INVALID for a set not composed,
    // DATA_LEN_ERROR for a length beyond its field).
    static COSRet apduBytes(const CmdSet& set, SecretBytes& out);
    // Writes n bytes as the whole frame, under the capacity rule of wrapCmd.
    static COSRet emitFrame(const uint8_t* bytes, size_t n, uint8_t* dst, size_t* len);
    // A reply of data and a status word (high byte first): the word goes to
    // *sw, the data to the set. Fewer than 2 bytes: RECEIVE_DATA_INVALID.
    static COSRet deliverStatusWordReply(uint16_t* sw, CmdSet* set, const uint8_t* src, size_t n);
    // The status word of the sets whose reply carries one (APDU, reader and
    // status-word stream sets); null for other sets.
    static uint16_t* statusWordOf(CmdSet& set);
};
