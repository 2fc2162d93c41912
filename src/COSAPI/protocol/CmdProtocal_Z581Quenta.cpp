/*
 * Frames APDU and binary-stream sets into padded request frames for the key, and checks and
 * unpacks its reply frames. wrapCmd sizes an APDU with a serialize query, serializes it into a
 * buffer that requestData fills, then writes the header, the data, zero padding and the checksum.
 * unwrapCmd checks the reply's magic, session id, status, length and checksum, in that order,
 * before it passes the data on. The status table and the checksum are shared by both directions.
 */
#include "CmdProtocal_Z581Quenta.h"

#include <cstring>

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"
#include "SecretBytes.h"

namespace {

// The largest data length the 16-bit length field can hold; a longer request gives DATA_LEN_ERROR
// before anything is written.
constexpr size_t LENGTH_MAX = 0xFFFF;
// The offset of the two checksum bytes: after the magic (4 bytes), the session id (2), the type or
// status (2) and the length (2).
constexpr size_t CHECKSUM_AT = 10;

struct StatusRow {
    uint16_t status;
    COSRet result;
};

// A device status with no row here maps to UNKOWN in statusResult.
constexpr StatusRow kStatuses[] = {
    {0, COSRet::OK},
    {1, COSRet::COMMAND_INVALID},
    {2, COSRet::DEV_TIMEOUT},
    {3, COSRet::COMMUNICATE_FAIL},
    {4, COSRet::DEV_BUSY},
    {5, COSRet::CMD_TYPE_INVALID},
};

bool isApduSet(const CmdSet& set) { return set.getName() == CmdSet_UKeyEx::NAME; }
bool isStreamSet(const CmdSet& set) { return set.getName() == CmdSet_BinStream::NAME; }

// The request's data: the APDU's bytes (which may hold a PIN, hence wiped)
// or the stream's.
COSRet requestData(const CmdSet& set, SecretBytes& apduBytes, const uint8_t** data, size_t* n) {
    if (isApduSet(set)) {
        const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
        if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
        size_t size = apduBytes.size();
        const COSRet r = apdu->serialize(apduBytes.data(), &size);
        if (r != COSRet::OK) return r;
        *data = apduBytes.data();
        *n = size;
        return COSRet::OK;
    }
    // A set named as a stream but of another class reaches this point and gives
    // CMDSET_NOT_SUPPORT.
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (stream->dataLen != 0 && stream->data == nullptr) return COSRet::ARGUMENTBAD;
    *data = stream->data;
    *n = stream->dataLen;
    return COSRet::OK;
}

// The bytes an APDU of the set takes; 0 for a stream.
COSRet apduSize(const CmdSet& set, size_t* n) {
    *n = 0;
    if (!isApduSet(set)) return COSRet::OK;
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return apdu->serialize(nullptr, n);
}

}  // namespace

// Example: the bytes 01 02 03, without skip, sum to 6; ~6 is 0xFFFFFFF9, and a frame keeps its low
// 16 bits, 0xFFF9.
uint32_t CmdProtocal_Z581Quenta::calc_checksum(const uint8_t* bytes, size_t length, bool skip) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        if (skip && (i == CHECKSUM_AT || i == CHECKSUM_AT + 1)) continue;
        sum += bytes[i];
    }
    return ~sum;
}

uint32_t CmdProtocal_Z581Quenta::calc_checksum(const std::vector<uint8_t>& bytes, bool skip) {
    return calc_checksum(bytes.data(), bytes.size(), skip);
}

COSRet CmdProtocal_Z581Quenta::statusResult(uint16_t status) {
    for (const StatusRow& row : kStatuses) {
        if (row.status == status) return row.result;
    }
    return COSRet::UNKOWN;
}

COSRet CmdProtocal_Z581Quenta::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                       uint8_t* dst, size_t* len) {
    (void)crypt;  // no link key on this road
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    // The set is checked before param and len, so an unsupported set reports CMDSET_NOT_SUPPORT
    // even when the other arguments are null.
    if (!isApduSet(*set) && !isStreamSet(*set)) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || len == nullptr) return COSRet::ARGUMENTBAD;
    const auto* record = static_cast<const ProtocalParam_Z581Quenta*>(param);

    size_t apduLength = 0;
    COSRet r = apduSize(*set, &apduLength);
    if (r != COSRet::OK) return r;
    // Sized exactly by the query above, so serialize fills it; for a stream it stays empty.
    SecretBytes apduBytes(apduLength);
    const uint8_t* data = nullptr;
    size_t n = 0;
    r = requestData(*set, apduBytes, &data, &n);
    if (r != COSRet::OK) return r;
    if (n > LENGTH_MAX) return COSRet::DATA_LEN_ERROR;

    const size_t used = HEADER_SIZE + n;
    // Rounds up to a multiple of BLOCK_SIZE: 3 data bytes give used 15 and padded 8192, and 8180
    // data bytes give exactly 8192.
    const size_t padded = (used + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    if (!frameFits(dst, len, padded, &r)) return r;

    std::memcpy(dst, ProtocalParam_Z581Quenta::m_magic_number_send, 4);
    putBe16(dst + 4, record->sessionId);
    dst[6] = record->commandType[0];
    dst[7] = record->commandType[1];
    putBe16(dst + 8, n);
    // Zeroed before the sum is taken, although the skip also leaves these two bytes out.
    putBe16(dst + CHECKSUM_AT, 0);
    if (n != 0) std::memcpy(dst + HEADER_SIZE, data, n);
    std::memset(dst + used, 0, padded - used);
    // The sum covers only the used bytes; the zero padding would add nothing to it anyway.
    putBe16(dst + CHECKSUM_AT, calc_checksum(dst, used, true) & 0xFFFFu);
    *len = padded;
    return COSRet::OK;
}

COSRet CmdProtocal_Z581Quenta::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                         size_t len, CmdSet* set) {
    (void)crypt;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    const bool apduReply = isApduSet(*set);
    if (!apduReply && !isStreamSet(*set)) return COSRet::CMDSET_NOT_SUPPORT;
    if (param == nullptr || src == nullptr) return COSRet::ARGUMENTBAD;
    const auto* record = static_cast<const ProtocalParam_Z581Quenta*>(param);

    if (len < HEADER_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    if (std::memcmp(src, ProtocalParam_Z581Quenta::m_magic_number_recv, 4) != 0) {
        return COSRet::RECEIVE_DATA_INVALID;
    }
    // A reply to another command, whatever it says, is not this one's.
    if (isOtherSession(*record, src, len)) return COSRet::RECEIVE_DATA_INVALID;
    // The status is read before the length and the checksum, so a nonzero status returns its
    // mapped code at once.
    const COSRet status = statusResult(be16(src + 6));
    if (status != COSRet::OK) return status;

    const size_t n = be16(src + 8);
    // An APDU reply must hold at least SW1 and SW2.
    if (apduReply && n < 2) return COSRet::RECEIVE_DATA_INVALID;
    // Bytes beyond 12 + n are allowed; they are not part of the checksum or the data.
    if (len < HEADER_SIZE + n) return COSRet::RECEIVE_DATA_INVALID;
    if (be16(src + CHECKSUM_AT) != (calc_checksum(src, HEADER_SIZE + n, true) & 0xFFFFu)) {
        return COSRet::DEV_CHECKDATA_FAIL;
    }
    const uint8_t* data = src + HEADER_SIZE;
    if (apduReply) return deliverApduReply(*set, data, n);
    return deliverReply(set, data, n);
}

bool CmdProtocal_Z581Quenta::isOtherSession(const ProtocalParam_Z581Quenta& record, const uint8_t* src, size_t len) {
    return src != nullptr && len >= HEADER_SIZE && be16(src + 4) != record.sessionId;
}
