#pragma once
// The slots that the full device classes of the serial match-on-chip and
// match-on-host modules add to their plain classes besides the link
// session: the serial number and the module's line speed.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModuleSession.h"

template <class Plain>
class DevAPI_SerialFPModuleSlots : public DevAPI_FPModuleSession<Plain> {
public:
    using DevAPI_FPModuleSession<Plain>::DevAPI_FPModuleSession;

    // (serial, length): the bytes become the module's serial number.
    COSRet writeSN(void* devHandle, void* devCtx, ...) override {
        va_list ap;
        va_start(ap, devCtx);
        const DevAPIArgs_WriteSN args = DevAPIArgs_WriteSN::read(&ap);
        va_end(ap);
        return this->writeSerialNumber(devHandle, devCtx, args.serial, args.length);
    }
    // Only the baud rate is read: the module's speed changes, the host's
    // side of the line keeps the rate it was opened with.
    COSRet switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t, uint8_t, uint8_t,
                                 uint8_t) override {
        return this->setLineSpeed(devHandle, devCtx, baudRate);
    }
};
