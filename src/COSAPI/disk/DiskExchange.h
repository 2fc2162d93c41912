#pragma once
// The exchanges every disk class makes, written once for the disk
// transports (BaseAPIEx_Vudi and its VT form, BaseAPIEx_SafeDisk):
//
// - raw transfers: a 16-byte command block of the class's own with a block
//   of data, without the sector frame; an optional link key enciphers the
//   written block or deciphers the read one;
// - disk commands (CmdSet_Merrow): one framed sector written, the reply read
//   (repeated while the disk is idle), its status mapped by
//   RecvParser_Merrow;
// - the two halves of a command on their own, for the operations the disk
//   starts with a write and answers to later polls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "BaseAPIEx_SectorDisk.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet_Merrow.h"
#include "COSReturnCode.h"
#include "ProtocalParam_SectorDisk.h"
#include "RecvParser_Merrow.h"

namespace diskio {

using Bytes = std::vector<uint8_t>;

constexpr size_t SECTOR = 512;
constexpr size_t CDB_SIZE = 16;
// The most sectors one raw write and one raw read carry (the transports'
// 102,400-byte buffers, the write's also holding the command block).
constexpr size_t MAX_WRITE_SECTORS = 199;
constexpr size_t MAX_READ_SECTORS = 200;

using Cdb = std::array<uint8_t, CDB_SIZE>;

// The trailer of the disks' control and table sectors.
constexpr uint8_t TRAILER[4] = {0xF6, 0x28, 0x55, 0xAA};
constexpr size_t TRAILER_AT = 508;

template <typename Transport>
struct ParamOf;
template <>
struct ParamOf<BaseAPIEx_Vudi> {
    using type = ProtocalParam_Vudi;
};
template <>
struct ParamOf<BaseAPIEx_SafeDisk> {
    using type = ProtocalParam_SafeDisk;
};

template <>
struct ParamOf<BaseAPIEx_VudiVT> {
    using type = ProtocalParam_Vudi;
};

inline void setReplyLength(ProtocalParam_Vudi& p, size_t n) {
    p.hasReplyLen = 1;
    p.replyLen = n;
}
inline void setReplyLength(ProtocalParam_SafeDisk& p, size_t n) { p.replyLen = n; }

inline void putLe32(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }
inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// The guard order of the disk classes: transport, then status parser.
template <typename Transport, typename Parser>
COSRet guard(const Transport* t, const Parser& parser) {
    if (t == nullptr) return COSRet::BASEAPI_INVALID;
    if (!parser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

// Writes `len` bytes raw under `cdb`.
template <typename Transport>
COSRet rawWrite(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, const Cdb& cdb, const uint8_t* data,
                size_t len) {
    typename ParamOf<Transport>::type p;
    p.raw = 1;
    p.cdb = cdb.data();
    p.cdbLen = CDB_SIZE;
    CmdSet_Merrow set;
    const COSRet r = set.compose(0, data, len);
    if (r != COSRet::OK) return r;
    return t->sendOutput(dev, ctx, crypt, nullptr, &p, &set);
}

// Reads `len` bytes raw under `cdb` into *out (the bytes the disk gave).
template <typename Transport>
COSRet rawRead(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, const Cdb& cdb, size_t len,
               Bytes* out) {
    typename ParamOf<Transport>::type p;
    p.raw = 1;
    p.cdb = cdb.data();
    p.cdbLen = CDB_SIZE;
    setReplyLength(p, len);
    CmdSet_Merrow in;
    COSRet r = in.resetInData();
    if (r != COSRet::OK) return r;
    CmdControlParam ctl;
    r = t->sendInput(dev, ctx, crypt, &ctl, &p, &in);
    if (r != COSRet::OK) return r;
    out->assign(in.inData.get(), in.inData.get() + in.inLen);
    return COSRet::OK;
}

// One disk command and its reply; the mapped status is the result. `in`
// receives the reply (its buffer is given here). `ctl` null: the transport's
// default, which also waits while the disk is idle.
template <typename Transport>
COSRet command(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
               uint8_t cmd, const uint8_t* data, size_t len, CmdSet_Merrow* in) {
    CmdSet_Merrow out;
    COSRet r = out.compose(cmd, data, len);
    if (r != COSRet::OK) return r;
    r = in->resetInData();
    if (r != COSRet::OK) return r;
    typename ParamOf<Transport>::type p;
    r = t->sendCommand(dev, ctx, crypt, ctl, &p, &out, in);
    if (r != COSRet::OK) return r;
    return RecvParser_Merrow::receiveData2COSRet(in->cmd, in->status);
}

// As above, polling while idle.
template <typename Transport>
COSRet command(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, uint8_t cmd, const uint8_t* data,
               size_t len, CmdSet_Merrow* in) {
    CmdControlParam ctl;
    return command(t, dev, ctx, crypt, &ctl, cmd, data, len, in);
}

// The write half of a command alone: the disk answers later polls.
template <typename Transport>
COSRet commandWrite(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, uint8_t cmd, const uint8_t* data,
                    size_t len) {
    CmdSet_Merrow out;
    const COSRet r = out.compose(cmd, data, len);
    if (r != COSRet::OK) return r;
    typename ParamOf<Transport>::type p;
    p.cdb = BaseAPIEx_SectorDisk::m_thirdPartyWrite;
    p.cdbLen = CDB_SIZE;
    CmdControlParam ctl;
    return t->sendOutput(dev, ctx, crypt, &ctl, &p, &out);
}

// The read half alone, read once: an idle disk gives DEV_WAITING; otherwise
// the mapped status.
template <typename Transport>
COSRet pollOnce(Transport* t, void* dev, void* ctx, const CmdCryptParam* crypt, CmdSet_Merrow* in) {
    COSRet r = in->resetInData();
    if (r != COSRet::OK) return r;
    typename ParamOf<Transport>::type p;
    p.cdb = BaseAPIEx_SectorDisk::m_thirdPartyRead;
    p.cdbLen = CDB_SIZE;
    CmdControlParam once;
    once.pollWhileIdle = 0;
    r = t->sendInput(dev, ctx, crypt, &once, &p, in);
    if (r == COSRet::DEV_RETURN_IDLE) return COSRet::DEV_WAITING;
    if (r != COSRet::OK) return r;
    return RecvParser_Merrow::receiveData2COSRet(in->cmd, in->status);
}

// The reply data of a set.
inline Bytes replyOf(const CmdSet& in) {
    if (!in.inData) return {};
    return Bytes(in.inData.get(), in.inData.get() + in.inLen);
}

// A 512-byte control sector: the bytes given, zeros, and the trailer when
// asked for.
inline Bytes controlSector(std::initializer_list<uint8_t> head, bool trailer) {
    Bytes s(SECTOR, 0);
    std::copy(head.begin(), head.end(), s.begin());
    if (trailer) std::memcpy(s.data() + TRAILER_AT, TRAILER, sizeof TRAILER);
    return s;
}

}  // namespace diskio
