#pragma once
// Raw access to a fingerprint sensor's SPI bus through the USB SPI bridge:
// the reset line, chip select, bus writes and reads, and the level of the
// sensor's interrupt line. Every command is one write to the bridge; the
// operations that expect an answer then read the bridge's reply (a status
// byte and data) in a separate exchange. Callers that share a bridge
// serialise whole operations, since another caller's exchange between the two
// would take this operation's reply.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecvParser_Simplest.h"
#include "SPIAPI.h"

class BaseAPIEx_USBMockSPI;
class CmdSet_Simplest;

class SPIAPI_WBFFPModule : public SPIAPI {
public:
    static constexpr uint8_t CMD_RESET_LOW = 0x91;
    static constexpr uint8_t CMD_RESET_HIGH = 0x92;
    static constexpr uint8_t CMD_CS_LOW = 0x93;
    static constexpr uint8_t CMD_CS_HIGH = 0x94;
    static constexpr uint8_t CMD_SPI_WRITE = 0xA1;
    static constexpr uint8_t CMD_SPI_READ = 0xA2;
    static constexpr uint8_t CMD_INT_LEVEL = 0xA3;

    // The transport is shared with the connection's other objects, never owned.
    explicit SPIAPI_WBFFPModule(BaseAPIEx_USBMockSPI* transport);
    ~SPIAPI_WBFFPModule() override;

    // Write only; a non-zero level drives the line high.
    COSRet sensorSetReset(void* devHandle, void* devCtx, uint8_t level) override;
    COSRet setCS(void* devHandle, void* devCtx, uint8_t level) override;
    // Bytes and length agree (both given or both absent), else ARGUMENTBAD.
    COSRet spiWrite(void* devHandle, void* devCtx, const uint8_t* data, size_t length) override;
    // *outLength in: the bytes wanted and the buffer's size; out: the bytes
    // returned. A null buffer only stores the reply's length; a short one
    // gives BUFFER_TOO_SMALL and leaves *outLength as it was.
    COSRet spiRead(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    // The first reply byte; a reply without data is RECEIVE_DATA_INVALID.
    COSRet getIntLevel(void* devHandle, void* devCtx, uint8_t* level) override;

    BaseAPIEx_USBMockSPI* transport() const { return m_transport; }

private:
    COSRet write(void* devHandle, void* devCtx, const CmdSet_Simplest& out);
    COSRet exchange(void* devHandle, void* devCtx, const CmdSet_Simplest& out, CmdSet_Simplest& in);

    BaseAPIEx_USBMockSPI* m_transport;
    std::unique_ptr<RecvParser_Simplest> m_parser;
};
