#pragma once
// The transport of the USB SPI bridge: the simplest command frames over the
// USB WBF bulk link, one write or one read at a time; there is no combined
// exchange. It neither locks, retries nor enciphers (the USB WBF transport
// locks each transfer).
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_USBMockSPI.h"

class BaseAPIEx_USBMockSPI : public BaseAPIEx {
public:
    // The buffer of one write or read.
    static constexpr size_t TRANSFER_BUFFER_SIZE = 102400;

    BaseAPIEx_USBMockSPI();
    ~BaseAPIEx_USBMockSPI() override;

    // Frames and writes one command. The link key, control record and framing
    // record are not used (the record may be NULL).
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_USBMockSPI* param, const CmdSet* out);
    // Reads one reply (at most TRANSFER_BUFFER_SIZE bytes) into the set.
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_USBMockSPI* param, CmdSet* in);
    // NOT_SUPPORTED: the callers write and read one at a time.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_USBMockSPI* param, const CmdSet* out, CmdSet* in);
};
