#pragma once
// The device operations that the fingerprint disks, the customer disk and
// the safe disks share: the serial number, the challenge and the external
// authentication, the ISO area, the host connection, the switch to the
// loader and the serial-number write. Each takes the class's transport and
// the link key the class passes where a control block is written.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"
#include "DiskExchange.h"

namespace diskops {

using diskio::Bytes;
using diskio::Cdb;

constexpr size_t SERIAL_FIELD = 32;
constexpr size_t CHALLENGE_AT = 32;
constexpr size_t CHALLENGE_SIZE = 32;
constexpr size_t AUTH_DATA_SIZE = 64;

constexpr Cdb CDB_SERIAL = {0x3C, 0x03};
constexpr Cdb CDB_VERSION = {0x3C, 0x05, 0x01};
constexpr Cdb CDB_CHALLENGE = {0x3C, 0x06, 0x01};
constexpr Cdb CDB_TO_LOADER = {0x3B, 0x01};
constexpr Cdb CDB_HOST_LINK = {0x3B, 0x03, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x4F, 0x00};
constexpr Cdb CDB_WRITE_SN = {0x3B, 0x04};

// The checks before any device information is read: transport and parser,
// the record, then the mask bits against what the class supports.
template <typename Transport, typename Parser>
COSRet checkInfoRequest(DevAPI& api, const Transport* t, const Parser& parser, uint32_t mask,
                        const _COSAPI_DevInfo* info) {
    COSRet r = diskio::guard(t, parser);
    if (r != COSRet::OK) return r;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    uint32_t supported = 0;
    r = api.getSupportedDevInfo(&supported);
    if (r != COSRet::OK) return r;
    return (mask & ~supported) != 0 ? COSRet::NOT_SUPPORTED : COSRet::OK;
}

// The serial number (bit 0x8) into info->pbSerialNumber: reply byte 0 is its
// length (at most 31), the characters follow.
template <typename Transport>
COSRet readSerial(Transport* t, void* dev, void* ctx, _COSAPI_DevInfo* info) {
    Bytes reply;
    const COSRet r = diskio::rawRead(t, dev, ctx, nullptr, CDB_SERIAL, diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    std::fill(std::begin(info->pbSerialNumber), std::end(info->pbSerialNumber), 0);
    if (reply.empty()) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = reply[0];
    if (n > SERIAL_FIELD - 1) return COSRet::BUFFER_TOO_SMALL;
    if (reply.size() < 1 + n) return COSRet::RECEIVE_DATA_INVALID;
    std::copy(reply.begin() + 1, reply.begin() + 1 + static_cast<long>(n), info->pbSerialNumber);
    return COSRet::OK;
}

// *len bytes of the disk's challenge (reply bytes 32 onwards) into out.
template <typename Transport>
COSRet getChallenge(Transport* t, void* dev, void* ctx, uint8_t* out, size_t* len) {
    if (out == nullptr || len == nullptr) return COSRet::ARGUMENTBAD;
    Bytes reply;
    const COSRet r = diskio::rawRead(t, dev, ctx, nullptr, CDB_CHALLENGE, diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    if (*len > reply.size() || reply.size() - *len < CHALLENGE_AT) return COSRet::RECEIVE_DATA_INVALID;
    std::copy(reply.begin() + CHALLENGE_AT, reply.begin() + static_cast<long>(CHALLENGE_AT + *len), out);
    return COSRet::OK;
}

// The answer to a 32-byte challenge under authentication key `keyIndex`:
// a fresh random R, then AES-256-ECB(key, challenge XOR R).
COSRet generateAuthData(size_t keyIndex, const uint8_t* challenge, size_t challengeLen, uint8_t* out,
                        size_t* outLen);

// Writes the authentication data, zero-padded to a sector, under 3B 07 01
// with the key index.
template <typename Transport>
COSRet innerExternalAuth(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, size_t keyIndex,
                         const uint8_t* data, size_t len) {
    if (data == nullptr || len > diskio::SECTOR - 1) return COSRet::ARGUMENTBAD;
    Cdb cdb = {0x3B, 0x07, 0x01, static_cast<uint8_t>(keyIndex)};
    Bytes block(diskio::SECTOR, 0);
    std::copy(data, data + len, block.begin());
    return diskio::rawWrite(t, dev, ctx, crypt, cdb, block.data(), block.size());
}

// Writes `len` bytes at a sector-aligned byte offset of the ISO area; the
// last sector is zero-padded.
template <typename Transport>
COSRet writeISO(Transport* t, void* dev, void* ctx, size_t offset, const uint8_t* data, size_t len) {
    if (data == nullptr || len == 0 || offset % diskio::SECTOR != 0) return COSRet::ARGUMENTBAD;
    const uint64_t first = offset / diskio::SECTOR;
    if (first > UINT32_MAX) return COSRet::ARGUMENTBAD;
    // The transport's buffer holds no more; refused before anything is built,
    // and before the sector count is rounded up (which would wrap).
    if (len > diskio::MAX_WRITE_SECTORS * diskio::SECTOR) return COSRet::BUFFER_TOO_SMALL;
    const uint64_t count = (len + diskio::SECTOR - 1) / diskio::SECTOR;
    Cdb cdb = {0x3B, 0x05, 0x00};
    diskio::putLe32(&cdb[3], first);
    diskio::putLe32(&cdb[7], count);
    Bytes block(count * diskio::SECTOR, 0);
    std::copy(data, data + len, block.begin());
    return diskio::rawWrite(t, dev, ctx, nullptr, cdb, block.data(), block.size());
}

// Reads *len bytes from the sector holding byte `offset` (the remainder of
// the offset is dropped); a null out only reads.
template <typename Transport>
COSRet readISO(Transport* t, void* dev, void* ctx, size_t offset, uint8_t* out, size_t* len) {
    if (len == nullptr || *len == 0) return COSRet::ARGUMENTBAD;
    const uint64_t first = offset / diskio::SECTOR;
    if (first > UINT32_MAX) return COSRet::ARGUMENTBAD;
    if (*len > diskio::MAX_READ_SECTORS * diskio::SECTOR) return COSRet::BUFFER_TOO_SMALL;
    const uint64_t count = (*len + diskio::SECTOR - 1) / diskio::SECTOR;
    Cdb cdb = {0x3C, 0x02, 0x00};
    diskio::putLe32(&cdb[3], first);
    diskio::putLe32(&cdb[7], count);
    Bytes reply;
    const COSRet r = diskio::rawRead(t, dev, ctx, nullptr, cdb, count * diskio::SECTOR, &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() < *len) return COSRet::RECEIVE_DATA_INVALID;
    if (out != nullptr) std::copy(reply.begin(), reply.begin() + static_cast<long>(*len), out);
    return COSRet::OK;
}

// Tells the disk to leave its user firmware for its loader.
template <typename Transport>
COSRet diskToLoader(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt) {
    static const char kBootrom[] = "BOOTROM";
    Bytes block(diskio::SECTOR, 0);
    std::copy(kBootrom, kBootrom + 7, block.begin());
    return diskio::rawWrite(t, dev, ctx, crypt, CDB_TO_LOADER, block.data(), block.size());
}

// Opens (AA 55) or ends (55 AA) the host connection.
template <typename Transport>
COSRet hostLink(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, bool open) {
    const Bytes block = open ? diskio::controlSector({0xAA, 0x55}, false) : diskio::controlSector({0x55, 0xAA}, false);
    return diskio::rawWrite(t, dev, ctx, crypt, CDB_HOST_LINK, block.data(), block.size());
}

// Writes the serial-number block: its length, the serial bytes, zeros and
// the trailer. The disk reads back at most SERIAL_FIELD - 1 characters
// (readSerial): a longer serial is refused, not cut.
template <typename Transport>
COSRet writeSN(Transport* t, void* dev, void* ctx, const uint8_t* serial, size_t len) {
    if (serial == nullptr || len > SERIAL_FIELD - 1) return COSRet::ARGUMENTBAD;
    Bytes block = diskio::controlSector({static_cast<uint8_t>(len)}, true);
    std::copy(serial, serial + len, block.begin() + 1);
    return diskio::rawWrite(t, dev, ctx, nullptr, CDB_WRITE_SN, block.data(), block.size());
}

}  // namespace diskops
