#pragma once
// The first loader of the USB WBF modules. It takes its firmware as a text
// image: lines separated by line feeds, each the hexadecimal text of one
// complete module packet as the module expects it on the wire. Each line is
// sent as a byte stream in the USB WBF frame, and the status byte of the
// module packet that answers it must report success.
//
// The whole image is checked before its first line is sent, so that a
// damaged image never starts an update it cannot finish. The update ends at
// the first empty line or at the last line feed: text after either is never
// sent.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "DevAPI_USBTool.h"
#include "RecvParser_SModule.h"

class DevAPI_WBFFPLoader : public DevAPI_USBTool {
public:
    // The longest line (without its line feed) and the most bytes one line
    // may hold.
    static constexpr size_t LINE_TEXT_MAX = 2048;
    static constexpr size_t LINE_BYTES_MAX = 1024;
    // Where the status byte stands in the reply.
    static constexpr size_t REPLY_STATUS_OFFSET = 8;

    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_WBFFPLoader(BaseAPIEx_WBFKey* transport);
    ~DevAPI_WBFFPLoader() override;

    // Only checks: no transport, no reply parser, no record, a field the
    // loader does not offer (it offers none); a mask of 0 is OK. Nothing is
    // sent.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // (image, length, progress, argument, marker): marker 1 updateFPModuleCOS,
    // any other ARGUMENTBAD.
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;

    // Sends the text image line by line. The progress callback (may be
    // null) hears, before each line and once more at the end, the share of
    // the image's bytes passed so far, and 100 when the update ends well;
    // nothing after a failure. A line longer than LINE_TEXT_MAX gives
    // BUFFER_TOO_SMALL; one that is not an even number of hexadecimal digits
    // ARGUMENTBAD; one of more than LINE_BYTES_MAX bytes BUFFER_TOO_SMALL;
    // all before anything is sent. A reply too short to hold the status
    // byte is RECEIVE_DATA_INVALID.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument);

private:
    std::unique_ptr<RecvParser_SModule> m_parser;
};
