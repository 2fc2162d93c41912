/*
 * Sends every wrap and unwrap through a one-row codec table that pairs the byte-stream set's name
 * with wrapBareStream and unwrapBareReply. The protocol parameter is ignored, and the table is
 * built once, on first use.
 */
#include "CmdProtocal_SerialSimple.h"

#include "CmdSet_BinStream.h"

const CodecTable& CmdProtocal_SerialSimple::table() {
    static const CodecRow kRows[] = {
        {CmdSet_BinStream::NAME, wrapBareStream, unwrapBareReply},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SerialSimple::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                         uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialSimple::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                           size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}
