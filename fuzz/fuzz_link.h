#pragma once
// A module link that answers from the fuzz input: each reply is a length
// field (one byte, or two high first), the status byte and that many data
// bytes, handed out in turn as the transport would after unframing, in a
// buffer of exactly the reply's size so that a read past it is caught.
// Writes go nowhere; when the replies run out, the line fails.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CmdSet.h"
#include "FPModuleLink.h"
#include "fuzz_deliver.h"

namespace vtfuzz {

class ScriptedLink : public FPModuleLink {
public:
    ScriptedLink(const uint8_t* data, size_t size, size_t lengthBytes = 1)
        : m_data(data), m_size(size), m_lengthBytes(lengthBytes) {}

    bool present() const override { return true; }
    COSRet initCommunicateMutex(const uint8_t*, size_t) override { return COSRet::OK; }
    COSRet exchange(void*, const void*, FPModuleCipher, const CmdSet&, CmdSet& in) override { return reply(in); }
    COSRet write(void*, const void*, FPModuleCipher, const CmdSet&) override { return COSRet::OK; }
    COSRet read(void*, const void*, FPModuleCipher, CmdSet& in) override { return reply(in); }
    CmdCryptParam* sessionCrypt() const override { return nullptr; }
    void setSessionCrypt(CmdCryptParam*) override {}
    CmdCryptParam& ownCrypt() override { return m_crypt; }
    COSFeature_FPModule* features() const override { return nullptr; }
    void setFeatures(COSFeature_FPModule*) override {}

    size_t left() const { return m_size; }

private:
    // The next reply into the set, by the codec's delivery rule.
    COSRet reply(CmdSet& in) {
        if (m_size < m_lengthBytes + 1) return COSRet::COMMUNICATE_FAIL;
        size_t n = m_data[0];
        if (m_lengthBytes == 2) n = n << 8 | m_data[1];
        const uint8_t status = m_data[m_lengthBytes];
        m_data += m_lengthBytes + 1;
        m_size -= m_lengthBytes + 1;
        if (n > m_size) n = m_size;
        if (auto* coded = dynamic_cast<CmdSet_CodedBytes*>(&in)) coded->status = status;
        const COSRet r = deliverExactly(in, m_data, n);
        m_data += n;
        m_size -= n;
        return r;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_lengthBytes;
    CmdCryptParam m_crypt;
};

}  // namespace vtfuzz
