#pragma once
// The transports of the sector disks over the SCSI generic transport: a
// command is one WRITE BUFFER carrying its 512-byte command sector
// (m_thirdPartyWrite), then READ BUFFERs (m_thirdPartyRead) until the disk
// gives a reply other than its idle one. Callers may also run writes and
// reads with command blocks of their own (sendOutput, sendInput).
//
// - BaseAPIEx_Vudi: the Vudi disks. A read asks for the record's replyLen
//   only when its hasReplyLen is set, else for one sector.
// - BaseAPIEx_VudiVT: the fingerprint disks, their test firmware and the tax
//   disk; as BaseAPIEx_Vudi with its own link key.
// - BaseAPIEx_SafeDisk: the safe disks. A read asks for the record's
//   replyLen; a read of sendCommand always for one sector.
//
// Each transport holds its family's AES-256 link key (DiskLinkKeys) in
// cryptParam; the disk classes pass it, or nothing for plain sectors, as the
// crypt argument of each exchange. The transports hold no lock: the SCSI
// layer serialises each transfer on the device node.
//
// Idle polling repeats READ BUFFER at once while the disk answers idle, for
// at most IDLE_POLL_LIMIT_MS (then DEV_TIMEOUT); a control record with
// pollWhileIdle 0 reads once (and DEV_RETURN_IDLE comes back).
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "DiskLinkKeys.h"
#include "ProtocalParam_SectorDisk.h"

class BaseAPIEx_SectorDisk : public BaseAPIEx {
public:
    static constexpr size_t CDB_SIZE = 16;
    // WRITE BUFFER mode 02 and READ BUFFER mode 01, buffer 05.
    static constexpr uint8_t m_thirdPartyWrite[CDB_SIZE] = {0x3B, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4F, 0x00};
    static constexpr uint8_t m_thirdPartyRead[CDB_SIZE] = {0x3C, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4F, 0x00};
    static constexpr size_t SECTOR_SIZE = 512;
    // The room of the reply buffer: a longer read is refused before the
    // device is asked (BUFFER_TOO_SMALL).
    static constexpr size_t MAX_READ_LEN = 102400;
    static constexpr uint64_t IDLE_POLL_LIMIT_MS = 15000;

    ~BaseAPIEx_SectorDisk() override = default;

    // How long idle polling may last; IDLE_POLL_LIMIT_MS unless changed.
    void setIdlePollLimit(uint64_t ms) { m_idlePollLimitMs = ms; }

    // The disk's link key: AES-256 (algId 2), ECB (mode 1); no IV.
    CmdCryptParam cryptParam;

protected:
    BaseAPIEx_SectorDisk(CmdProtocal* sectorCodec, const DiskLinkKeys::Key& key);

    // Replaces the preset key (a subclass of another family's transport).
    void presetKey(const DiskLinkKeys::Key& key);

    // The operations with the framing record of the family.
    COSRet output(void* dev, const void* cosCtx, const CmdCryptParam* crypt, ProtocalParam_SectorDisk* param,
                  const CmdSet* out);
    COSRet inputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt, ProtocalParam_SectorDisk* param,
                     CmdSet* in, uint8_t* buf, size_t* bufLen);
    COSRet input(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                 ProtocalParam_SectorDisk* param, CmdSet* in);

    // The bytes a read asks for under the family's rule.
    virtual uint64_t readLength(const ProtocalParam_SectorDisk& param) const = 0;

private:
    uint64_t m_idlePollLimitMs = IDLE_POLL_LIMIT_MS;
};

class BaseAPIEx_Vudi : public BaseAPIEx_SectorDisk {
public:
    BaseAPIEx_Vudi();
    ~BaseAPIEx_Vudi() override = default;

    // One framed write with the command block in param (required).
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_Vudi* param, const CmdSet* out);
    // One read with the command block in param; the bytes land in buf
    // (capacity in *bufLen, the count out; NULL buf: only the count).
    COSRet sendInputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                         ProtocalParam_Vudi* param, CmdSet* in, uint8_t* buf, size_t* bufLen);
    // Reads and unframes a reply, polling while the disk is idle.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_Vudi* param, CmdSet* in);
    // The command sector, then its reply. The caller's record gives raw,
    // hasReplyLen and replyLen; its toDevice is left alone.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_Vudi* param, const CmdSet* out, CmdSet* in);

protected:
    uint64_t readLength(const ProtocalParam_SectorDisk& param) const override;
};

class BaseAPIEx_VudiVT : public BaseAPIEx_Vudi {
public:
    BaseAPIEx_VudiVT();
    ~BaseAPIEx_VudiVT() override = default;
};

class BaseAPIEx_SafeDisk : public BaseAPIEx_SectorDisk {
public:
    BaseAPIEx_SafeDisk();
    ~BaseAPIEx_SafeDisk() override = default;

    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_SafeDisk* param, const CmdSet* out);
    COSRet sendInputCore(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                         ProtocalParam_SafeDisk* param, CmdSet* in, uint8_t* buf, size_t* bufLen);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_SafeDisk* param, CmdSet* in);
    // The command sector, then a reply of one sector whatever replyLen the
    // caller's record says.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_SafeDisk* param, const CmdSet* out, CmdSet* in);

protected:
    uint64_t readLength(const ProtocalParam_SectorDisk& param) const override;
};
