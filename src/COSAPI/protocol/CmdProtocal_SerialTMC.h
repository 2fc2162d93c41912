#pragma once
// The codec of the TMC text line. Every command is the letter 'U', a
// payload and a line feed: text as it is ("CMDSET_TMCTEXTCMD") or binary data
// as upper-case hexadecimal digits ("CMDSET_TMCBINCMD"). Every reply is 'U',
// an even number of hexadecimal digits of either case and a line feed; its
// last two decoded bytes are a big-endian status word, the bytes before it
// the reply data. The link key and the framing record are not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_SerialTMC : public CmdProtocal {
public:
    static constexpr uint8_t LINE_START = 'U';
    static constexpr uint8_t LINE_END = '\n';

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();

    static COSRet wrapCmd_TMCTextCmd(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_TMCBinCmd(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapCmd_TMCTextCmd(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_TMCBinCmd(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

    // 'U', the text, line feed.
    static COSRet wrapLine(const char* text, size_t n, uint8_t* dst, size_t* len);
    // The reply line's data and status word, into a set with a status word.
    static COSRet readLine(const uint8_t* src, size_t len, CmdSet& set);
};
