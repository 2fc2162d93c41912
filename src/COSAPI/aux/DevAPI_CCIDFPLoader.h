#pragma once
// The device object of the fingerprint module's loader behind a CCID
// reader: raw pass-through, and the firmware download from a text image of
// short APDUs in hexadecimal, one per line (CR LF or LF; blank lines are
// skipped, and a last line without its line feed counts). The whole image is
// read and checked before its first line is sent, so that a damaged image
// leaves the module as it was.
#include <memory>

#include "DevAPI_CCIDCommon.h"
#include "RecvParser_SKF.h"

class DevAPI_CCIDFPLoader : public DevAPI_CCIDCommon {
public:
    // Characters of a line, its carriage return included.
    static constexpr size_t LINE_MAX = 2048;
    // Bytes of a decoded line.
    static constexpr size_t APDU_MAX = 1024;
    // CLA INS P1 P2 Lc.
    static constexpr size_t APDU_HEADER = 5;

    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_CCIDFPLoader(BaseAPIEx_CCIDKey* transport);
    ~DevAPI_CCIDFPLoader() override;

    // The lock hook, then the card powered (its answer to reset dropped).
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // Further arguments: image text, length, progress callback or null,
    // callback argument.
    COSRet downloadCOS(void* devHandle, void* devCtx, ...) override;

    // The image's lines in order. A damaged image is refused before
    // anything is sent: a line over LINE_MAX characters BUFFER_TOO_SMALL,
    // an odd count of digits or a character that is not one ARGUMENTBAD, a
    // line shorter than its header and the data its Lc announces
    // IN_DATA_INVALID. Each line's status word must be 9000; the first other
    // ends the download with its code (lines sent before stay applied).
    COSRet downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                           COSAPI_ProgressCallback progress, void* progressArgument);

private:
    std::unique_ptr<RecvParser_SKF> m_parser;
};
