#pragma once
// What the HID key and HID e-wallet codecs frame alike: APDUs written as
// their bytes, and replies that end in a status word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CmdProtocal.h"

class CmdProtocal_HIDBase : public CmdProtocal {
public:
    // Both dispatch on the set's name through the codec's handler table.
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

protected:
    CmdProtocal_HIDBase() = default;

    using Wrap = COSRet (*)(const CmdCryptParam*, const CmdSet&, uint8_t*, size_t*);
    using Unwrap = COSRet (*)(const CmdCryptParam*, const uint8_t*, size_t, CmdSet&);
    struct Handler {
        const char* name;
        Wrap wrap;
        Unwrap unwrap;
    };
    // The codec's handlers of a set name; null for a set it does not frame.
    virtual const Handler* handlerFor(const std::string& name) const = 0;

    template <size_t N>
    static const Handler* findHandler(const Handler (&table)[N], const std::string& name) {
        for (const Handler& handler : table) {
            if (name == handler.name) return &handler;
        }
        return nullptr;
    }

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
    // An APDU written as its bytes, as a handler of the table.
    static COSRet wrapApduBytes(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    // A reply of data and status word, as a handler of the table.
    static COSRet unwrapStatusWordReply(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    // The status word of the sets whose reply carries one (APDU, reader and
    // status-word stream sets); null for other sets.
    static uint16_t* statusWordOf(CmdSet& set);
};
