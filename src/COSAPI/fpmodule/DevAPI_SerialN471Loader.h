#pragma once
// The loader of the serial module that speaks two protocols on one line:
// module packets, in which it reports its version and takes a record image,
// and text lines ('U', text, line feed; the reply 'U', hexadecimal digits
// whose last two bytes are a status word), in which it takes a text file
// and a new line speed.
//
// The record update resumes: the loader counts the records it holds, and an
// update skips that many records of the image, so an update cut short
// continues where it stopped. Record: a 6-byte header (not sent), the
// length L of the command byte and its data (high byte first), the command
// byte, L - 1 data bytes, a 2-byte trailer (not sent).
//
// Text file: lines of 'U' and an even number of hexadecimal digits, ended
// by a line feed (a carriage return before it is dropped); blank lines are
// passed over, and the first other line that does not begin with 'U' ends
// the file.
//
// Both inputs are checked whole before the first command goes out, so that
// a damaged input never leaves the module half written.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DevAPI_SerialTool.h"

class BaseAPIEx_SerialFPModule;
class BaseAPIEx_SerialTMC;

class DevAPI_SerialN471Loader : public DevAPI_SerialTool {
public:
    // The only line speed the loader takes.
    static constexpr uint32_t LINE_SPEED = 115200;

    // The text transport is shared with the connection's other objects,
    // never owned; the module-packet transport on the same line is the
    // object's own.
    explicit DevAPI_SerialN471Loader(BaseAPIEx_SerialTMC* textTransport);
    ~DevAPI_SerialN471Loader() override;

    // The version (0x10), as the loader sends its 4 bytes; an empty mask
    // asks for it as well.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Makes the text transport's command lock from the device name.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // The baud rate alone is read: LINE_SPEED, any other ARGUMENTBAD with
    // nothing sent. The host's side of the line keeps its rate; the caller
    // connects anew.
    COSRet switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t, uint8_t, uint8_t,
                                 uint8_t) override;

    // Sends the text file line by line. The progress callback (may be null)
    // hears the share of the text passed before each line, and 100 when the
    // file ends well; nothing after a failure. A line without its line feed
    // or a lone 'U' at the end, an odd number of digits or a character that
    // is no hexadecimal digit is ARGUMENTBAD, a line longer than the line
    // buffer BUFFER_TOO_SMALL, all before anything is sent.
    COSRet downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* text, size_t length,
                           COSAPI_ProgressCallback progress, void* progressArgument) override;
    // Sends the records the loader does not hold yet. The progress callback
    // hears the offset of every record, skipped or sent, and 100 at the end.
    // An image that is not a run of whole records (or holds one whose L is
    // 0) is DATA_LEN_ERROR before anything is sent.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument) override;

private:
    DevAPI_SerialN471Loader(BaseAPIEx_SerialTMC* textTransport, std::unique_ptr<BaseAPIEx_SerialFPModule> own);

    BaseAPIEx_SerialTMC* m_text;
    std::unique_ptr<BaseAPIEx_SerialFPModule> m_packets;
};
