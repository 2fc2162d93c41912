/*
 * Frames module commands and caller-built module packets as vendor SCSI command blocks, and reads
 * the module-packet replies. wrapCmd first measures a write's data by calling the base packet
 * writer with a null destination. It then applies the size-query and capacity rule to the 17-byte
 * header plus that data, and writes the packet behind the block before filling the block.
 * unwrapCmd checks the packet length and CRC: a caller packet goes back whole without its CRC,
 * while a module reply is deciphered and split into its status byte and data.
 */
#include "CmdProtocal_BrennModule.h"

#include <cstring>

#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "ProtocalParam_BrennModule.h"

// Only exact name matches count; any other set is None, which both entry points answer with
// CMDSET_NOT_SUPPORT.
CmdProtocal_BrennModule::Kind CmdProtocal_BrennModule::kindOf(const CmdSet& set) {
    if (set.getName() == CmdSet_SModule::NAME) return Kind::Module;
    if (set.getName() == CmdSet_SModuleBin::NAME) return Kind::CallerPacket;
    return Kind::None;
}

COSRet CmdProtocal_BrennModule::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                        uint8_t* dst, size_t* len) {
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Kind kind = kindOf(*set);
    if (kind == Kind::None) return COSRet::CMDSET_NOT_SUPPORT;
    // The record is checked only once the set is known, so an unknown set without a record still
    // gives CMDSET_NOT_SUPPORT.
    if (param == nullptr || len == nullptr) return COSRet::ARGUMENTBAD;
    const bool write = static_cast<const ProtocalParam_BrennModule*>(param)->isWrite != 0;

    // The data of a write: its length first, then the bytes behind the block.
    size_t data = 0;
    if (write) {
        const COSRet r = kind == Kind::Module ? wrapModuleCommand(crypt, *set, nullptr, &data)
                                              : wrapCallerPacket(*set, nullptr, &data);
        if (r != COSRet::OK) return r;
    }
    COSRet r = COSRet::OK;
    // Example: a plain command byte with 3 data bytes is a 4-byte payload, so a 14-byte packet and
    // a 31-byte frame; a read form is always 17 bytes.
    if (!frameFits(dst, len, FRAME_HEADER + data, &r)) return r;
    if (write) {
        // The capacity is exactly the length measured above, so the second packet write fits.
        size_t room = data;
        r = kind == Kind::Module ? wrapModuleCommand(crypt, *set, dst + FRAME_HEADER, &room)
                                 : wrapCallerPacket(*set, dst + FRAME_HEADER, &room);
        if (r != COSRet::OK) return r;
    }
    // All block bytes except the length, mark and direction stay zero.
    std::memset(dst, 0, FRAME_HEADER);
    dst[0] = BLOCK_LENGTH;
    dst[1] = BLOCK_MARK;
    dst[2] = write ? BLOCK_WRITE : BLOCK_READ;
    *len = FRAME_HEADER + data;
    return COSRet::OK;
}

COSRet CmdProtocal_BrennModule::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                          size_t len, CmdSet* set) {
    (void)param;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const Kind kind = kindOf(*set);
    if (kind == Kind::None) return COSRet::CMDSET_NOT_SUPPORT;
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    // The shortest reply that says anything: a packet with one payload byte.
    if (len <= MODULE_PACKET_OVERHEAD) return COSRet::RECEIVE_DATA_INVALID;

    if (kind == Kind::CallerPacket) {
        // Handed back as the packet it is, without its CRC: the read's
        // capacity beyond the packet holds nothing of the module's.
        const size_t l = be16(src + 6);
        // The payload and its CRC must lie within the bytes read; the CRC sits at offset 8 + l.
        if (l + MODULE_PACKET_OVERHEAD > len) return COSRet::RECEIVE_DATA_INVALID;
        if (crc16_calc(src + MODULE_PACKET_HEADER, l) != be16(src + MODULE_PACKET_HEADER + l)) {
            return COSRet::RECEIVE_DATA_INVALID;
        }
        return deliverReply(set, src, MODULE_PACKET_HEADER + l);
    }

    // A set named as a module command but not built as a CmdSet_SModule is refused.
    auto* reply = dynamic_cast<CmdSet_SModule*>(set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    Plaintext plain;
    const COSRet r = readModulePacket(crypt, src, len, &plain, CrcPlace::AfterPayload);
    if (r != COSRet::OK) return r;
    // Without its status byte a reply says nothing.
    if (plain.size() == 0) return COSRet::RECEIVE_DATA_INVALID;
    // The status is stored before the data are delivered, so it stays in the set even when
    // deliverReply gives BUFFER_TOO_SMALL.
    reply->status = plain.data()[0];
    return deliverReply(reply, plain.data() + 1, plain.size() - 1);
}
