#pragma once
// The dispatch of a codec's wrapCmd and unwrapCmd on the set's name: a
// table with one row per set the codec frames and the codec's two helpers
// for it. The checks come in the order of the codec contract: a null set,
// then a set no row names (CMDSET_NOT_SUPPORT), then a null length or
// source.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "COSReturnCode.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"

struct CodecRow {
    using Wrap = COSRet (*)(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    using Unwrap = COSRet (*)(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    const char* name;
    Wrap wrap;
    Unwrap unwrap;
};

class CodecTable {
public:
    template <size_t N>
    constexpr explicit CodecTable(const CodecRow (&rows)[N]) : m_rows(rows), m_count(N) {}

    COSRet wrap(const CmdCryptParam* crypt, const CmdSet* set, uint8_t* dst, size_t* len) const {
        if (set == nullptr) return COSRet::ARGUMENTBAD;
        const CodecRow* row = find(*set);
        if (row == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
        if (len == nullptr) return COSRet::ARGUMENTBAD;
        return row->wrap(crypt, *set, dst, len);
    }

    COSRet unwrap(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet* set) const {
        if (set == nullptr) return COSRet::ARGUMENTBAD;
        const CodecRow* row = find(*set);
        if (row == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
        if (src == nullptr) return COSRet::ARGUMENTBAD;
        return row->unwrap(crypt, src, len, *set);
    }

private:
    const CodecRow* find(const CmdSet& set) const {
        for (size_t i = 0; i < m_count; ++i) {
            if (set.getName() == m_rows[i].name) return &m_rows[i];
        }
        return nullptr;
    }

    const CodecRow* m_rows;
    size_t m_count;
};
