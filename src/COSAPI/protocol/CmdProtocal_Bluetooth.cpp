#include "CmdProtocal_Bluetooth.h"

#include "CmdProtocal_HIDKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"

namespace {

// The least reply of a caller-built packet: its 8-byte header, a payload
// byte and the CRC.
constexpr size_t SMODULEBIN_REPLY_MIN = 11;

// The HID key codec keeps no state, so one instance serves every caller.
CmdProtocal_HIDKey& hidKeyCodec() {
    static CmdProtocal_HIDKey codec;
    return codec;
}

}  // namespace

const CodecTable& CmdProtocal_Bluetooth::table() {
    static const CodecRow kRows[] = {
        {CmdSet_BinStream::NAME, wrapBareStream, unwrapBareReply},
        {CmdSet_SModuleBin::NAME, wrapAsHidKey, unwrapSModuleBin},
        {CmdSet_SModule::NAME, wrapAsHidKey, unwrapAsHidKey},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_Bluetooth::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                      uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_Bluetooth::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                        size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_Bluetooth::wrapAsHidKey(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                           size_t* len) {
    return hidKeyCodec().wrapCmd(crypt, nullptr, &set, dst, len);
}

COSRet CmdProtocal_Bluetooth::unwrapAsHidKey(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                             CmdSet& set) {
    return hidKeyCodec().unwrapCmd(crypt, nullptr, src, len, &set);
}

COSRet CmdProtocal_Bluetooth::unwrapSModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                               CmdSet& set) {
    // Handed back as it came, without its CRC: the caller reads the flags
    // byte itself.
    (void)crypt;
    if (len < SMODULEBIN_REPLY_MIN) return COSRet::ARGUMENTBAD;
    const size_t l = be16(src + 6);
    // The payload must lie before the CRC.
    if (MODULE_PACKET_HEADER + l > len - 2) return COSRet::RECEIVE_DATA_INVALID;
    if (be16(src + len - 2) != crc16_calc(src + MODULE_PACKET_HEADER, l)) return COSRet::RECEIVE_DATA_INVALID;
    return deliverReply(&set, src, len - 2);
}
