#pragma once
// One DeviceIo transfer of a transport that frames its commands itself and
// writes or reads each on its own: the caller's context copied with the
// transfer mode set, and the DeviceIo code converted.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSReturnCode.h"
#include "CmdCryptParam.h"
#include "CmdProtocal.h"
#include "CmdSet.h"
#include "DevCommon.h"
#include "ProtocalParam.h"

// Transfers in `mode`: writes n bytes of data (NULL for a read) and receives
// up to *replyLen bytes into reply. *replyLen receives what the transport
// reports.
COSRet DeviceTransfer_Once(void* dev, const void* cosCtx, uint32_t mode, const uint8_t* data, size_t n,
                           uint8_t* reply, size_t* replyLen);

// Frames `out` with the codec into a fresh buffer of bufferSize bytes and
// writes it in mode 1, with a reply buffer of the same size that is not read.
COSRet DeviceTransfer_WriteFramed(void* dev, const void* cosCtx, CmdProtocal& codec, const CmdCryptParam* crypt,
                                  ProtocalParam* param, const CmdSet& out, size_t bufferSize);
