/*
 * Drives the USB SPI bridge of a fingerprint sensor. Each public method refuses a null transport
 * with BASEAPI_INVALID, composes one command and sends it with write(). The reset and chip-select
 * methods only send. spiWrite, spiRead and getIntLevel go through exchange(), which after the
 * write resets the reply buffer, reads the reply in a separate sendInput call and maps its status
 * byte to the result.
 */
#include "SPIAPI_WBFFPModule.h"

#include <cstring>
#include <new>

#include "BaseAPIEx_USBMockSPI.h"
#include "CmdSet_Simplest.h"
#include "ProtocalParam_USBMockSPI.h"

SPIAPI_WBFFPModule::SPIAPI_WBFFPModule(BaseAPIEx_USBMockSPI* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_Simplest) {}

SPIAPI_WBFFPModule::~SPIAPI_WBFFPModule() = default;

COSRet SPIAPI_WBFFPModule::write(void* devHandle, void* devCtx, const CmdSet_Simplest& out) {
    // Fresh protocol parameters are used for each write, and the same holds for each read in
    // exchange().
    ProtocalParam_USBMockSPI param;
    return m_transport->sendOutput(devHandle, devCtx, nullptr, nullptr, &param, &out);
}

// The write, then the reply read on its own and its status mapped.
COSRet SPIAPI_WBFFPModule::exchange(void* devHandle, void* devCtx, const CmdSet_Simplest& out, CmdSet_Simplest& in) {
    COSRet r = write(devHandle, devCtx, out);
    if (r != COSRet::OK) return r;
    // The reply buffer is cleared before the read so that only this reply fills it.
    if ((r = in.resetInData()) != COSRet::OK) return r;
    ProtocalParam_USBMockSPI param;
    r = m_transport->sendInput(devHandle, devCtx, nullptr, nullptr, &param, &in);
    if (r != COSRet::OK) return r;
    // A successful read can still end in an error when the status byte maps to one.
    return RecvParser_Simplest::receiveData2COSRet(in.status);
}

COSRet SPIAPI_WBFFPModule::sensorSetReset(void* devHandle, void* devCtx, uint8_t level) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    CmdSet_Simplest out;
    // A non-zero level sends CMD_RESET_HIGH, and zero sends CMD_RESET_LOW. setCS picks between the
    // chip-select codes the same way.
    const COSRet r = out.compose(level != 0 ? CMD_RESET_HIGH : CMD_RESET_LOW);
    return r != COSRet::OK ? r : write(devHandle, devCtx, out);
}

COSRet SPIAPI_WBFFPModule::setCS(void* devHandle, void* devCtx, uint8_t level) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    CmdSet_Simplest out;
    const COSRet r = out.compose(level != 0 ? CMD_CS_HIGH : CMD_CS_LOW);
    return r != COSRet::OK ? r : write(devHandle, devCtx, out);
}

COSRet SPIAPI_WBFFPModule::spiWrite(void* devHandle, void* devCtx, const uint8_t* data, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    CmdSet_Simplest out;
    CmdSet_Simplest in;
    const COSRet r = out.compose(CMD_SPI_WRITE, data, length);
    // The reply's status decides the result, and any data it carries is not used.
    return r != COSRet::OK ? r : exchange(devHandle, devCtx, out, in);
}

COSRet SPIAPI_WBFFPModule::spiRead(void* devHandle, void* devCtx, uint8_t* outData, size_t* outLength) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Simplest out;
    CmdSet_Simplest in;
    // The byte count wanted travels in the command as a 64-bit value taken from *outLength. For
    // example, 16 asks the bridge for 16 bytes.
    COSRet r = out.compose(CMD_SPI_READ, static_cast<uint64_t>(*outLength));
    if (r == COSRet::OK) r = exchange(devHandle, devCtx, out, in);
    if (r != COSRet::OK) return r;
    // With a null buffer, the call only stores the length of the reply the bridge actually sent.
    if (outData == nullptr) {
        *outLength = in.inLen;
        return COSRet::OK;
    }
    // The function returns before anything is written. For example, a buffer of 8 and a 12-byte
    // reply give BUFFER_TOO_SMALL, and *outLength stays 8.
    if (*outLength < in.inLen) return COSRet::BUFFER_TOO_SMALL;
    // An empty reply skips the copy, so its data is not read.
    if (in.inLen != 0) std::memcpy(outData, in.inData.get(), in.inLen);
    *outLength = in.inLen;
    return COSRet::OK;
}

COSRet SPIAPI_WBFFPModule::getIntLevel(void* devHandle, void* devCtx, uint8_t* level) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (level == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_Simplest out;
    CmdSet_Simplest in;
    // The request asks for a single byte.
    COSRet r = out.compose(CMD_INT_LEVEL, uint64_t{1});
    if (r == COSRet::OK) r = exchange(devHandle, devCtx, out, in);
    if (r != COSRet::OK) return r;
    // Any bytes after the first are ignored.
    if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    *level = in.inData[0];
    return COSRet::OK;
}
