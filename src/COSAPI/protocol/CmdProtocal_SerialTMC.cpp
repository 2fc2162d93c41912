/*
 * Builds and parses the TMC text line. wrapCmd and unwrapCmd look the set's name up in a two-row
 * static table. The text set goes straight to wrapLine, while the binary set is first turned into
 * hexadecimal text by CommUtil_Hex2String, called once to size the text and once to fill it. Both
 * reply kinds share readLine, which checks the 'U' and line-feed markers, decodes the digits with
 * CommUtil_String2Hex and splits the last two bytes off as the status word. The protocol parameter
 * is ignored, and crypt is passed along but not read.
 */
#include "CmdProtocal_SerialTMC.h"

#include <cstring>
#include <string>
#include <vector>

#include "COSCommon.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "CommString.h"

namespace {

// 'U', four digits of the status word, line feed.
constexpr size_t MIN_REPLY = 6;

}  // namespace

const CodecTable& CmdProtocal_SerialTMC::table() {
    static const CodecRow kRows[] = {
        {CmdSet_TMCTextCmd::NAME, wrapCmd_TMCTextCmd, unwrapCmd_TMCTextCmd},
        {CmdSet_TMCBinCmd::NAME, wrapCmd_TMCBinCmd, unwrapCmd_TMCBinCmd},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SerialTMC::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                                      size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialTMC::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                        size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_SerialTMC::wrapLine(const char* text, size_t n, uint8_t* dst, size_t* len) {
    COSRet r = COSRet::OK;
    // The frame is the text plus its two markers: the text "AB" gives 'U', 'A', 'B', '\n', four
    // bytes in all.
    if (!frameFits(dst, len, n + 2, &r)) return r;
    dst[0] = LINE_START;
    if (n != 0) std::memcpy(dst + 1, text, n);
    dst[n + 1] = LINE_END;
    *len = n + 2;
    return COSRet::OK;
}

COSRet CmdProtocal_SerialTMC::wrapCmd_TMCTextCmd(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                 size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_TMCTextCmd*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    return wrapLine(reinterpret_cast<const char*>(cmd->data), cmd->dataLen, dst, len);
}

COSRet CmdProtocal_SerialTMC::wrapCmd_TMCBinCmd(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                size_t* len) {
    const auto* cmd = dynamic_cast<const CmdSet_TMCBinCmd*>(&set);
    if (cmd == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (cmd->data == nullptr) return COSRet::ARGUMENTBAD;
    size_t textLen = 0;
    // The first call, with a null output, only asks for the text size; the second writes into a
    // buffer of exactly that size.
    CommRet c = CommUtil_Hex2String(cmd->data, cmd->dataLen, nullptr, &textLen, 1);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    std::vector<char> text(textLen);
    c = CommUtil_Hex2String(cmd->data, cmd->dataLen, text.data(), &textLen, 1);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    // The digits without the text's terminating NUL.
    return wrapLine(text.data(), textLen - 1, dst, len);
}

COSRet CmdProtocal_SerialTMC::readLine(const uint8_t* src, size_t len, CmdSet& set) {
    auto* reply = dynamic_cast<CmdSet_StatusWordBytes*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The shortest accepted line is MIN_REPLY bytes. For "U9000\n" the digits are "9000" and n is
    // 4.
    if (len < MIN_REPLY || src[0] != LINE_START || src[len - 1] != LINE_END) return COSRet::ARGUMENTBAD;
    const char* digits = reinterpret_cast<const char*>(src + 1);
    const size_t n = len - 2;
    // A NUL among the digits would end the text early: it is no digit.
    if (std::memchr(digits, '\0', n) != nullptr) return COSRet::ARGUMENTBAD;
    const std::string text(digits, n);
    // n digits decode to at most n/2 bytes, so one spare byte is enough. count goes in as the
    // buffer size and is read back as the number of bytes decoded.
    std::vector<uint8_t> bytes(n / 2 + 1);
    size_t count = bytes.size();
    const CommRet c = CommUtil_String2Hex(text.c_str(), bytes.data(), &count);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    // At least four digits, an even number of them: the status word is there.
    reply->sw = be16(bytes.data() + count - 2);
    // For "U12349000\n" the decoded bytes are 12 34 90 00, so sw is 0x9000 and the data passed on
    // is 12 34.
    return deliverReply(reply, bytes.data(), count - 2);
}

COSRet CmdProtocal_SerialTMC::unwrapCmd_TMCTextCmd(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                   CmdSet& set) {
    // Text and binary commands get replies of the same shape, so both unwrap paths end in
    // readLine.
    return readLine(src, len, set);
}

COSRet CmdProtocal_SerialTMC::unwrapCmd_TMCBinCmd(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                  CmdSet& set) {
    return readLine(src, len, set);
}
