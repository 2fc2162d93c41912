#pragma once
// One command of a fingerprint lock module: a command package (package type
// 1) to every module (address FF FF FF FF) with the command byte and its
// data, answered by an acknowledgement package whose confirmation code is
// the result. Lock modules keep no link key: the link key in force (none)
// is handed on as it stands.
#include <cstddef>
#include <cstdint>

#include "CmdSet_LockModule.h"
#include "COSReturnCode.h"
#include "FPModuleLink.h"

// The brand tag with which the first lock modules switch to their loader.
constexpr uint8_t FPMODULE_LOCK_BRAND_TAG[4] = {'V', 'T', 'R', 'N'};

// How the package and its acknowledgement travel: a write and then a read
// without a pause, or the transport's whole exchange (with its pauses).
enum class FPModuleLockExchange : uint8_t { WriteThenRead, Exchange };

// The confirmation code mapped by the lock-module status table; the reply's
// data stay in `in` (prepared here).
COSRet FPModule_LockCommand(FPModuleLink& link, void* devHandle, const void* devCtx, FPModuleLockExchange form,
                            uint8_t command, const uint8_t* data, size_t length, CmdSet_LockModule& in);
