/*
 * Sends a hexadecimal text image to the first loader, line by line. linesOf splits the image once
 * into line records, and lineBytes turns one record into packet bytes. updateFPModuleCOS makes two
 * passes over the records. The first converts every line and stops at the first error. The second
 * converts each line again, frames it as a byte stream, exchanges it in clear over the link
 * inherited from DevAPI_USBTool and maps the reply's status byte through the module packet parser.
 * Progress is reported as byte offsets into the text.
 */
#include "DevAPI_WBFFPLoader.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "COSCommon.h"
#include "CmdSet_BinStream.h"
#include "CommString.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"

namespace {

// One line of the image: where its text starts, how long it is without its
// line feed (and a closing carriage return), and where the next one starts.
struct ImageLine {
    size_t start;
    size_t textLength;
    // The offset just after the line feed; the last line's value is where the final progress
    // report stands.
    size_t next;
};

// The lines the update sends, in order: up to the last line feed and the
// first empty line.
std::vector<ImageLine> linesOf(const uint8_t* image, size_t length) {
    std::vector<ImageLine> lines;
    size_t cursor = 0;
    while (cursor < length) {
        const void* lf = std::memchr(image + cursor, '\n', length - cursor);
        // Text after the last line feed has no terminator and never becomes a line.
        if (lf == nullptr) break;
        const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - image);
        // A line feed right at the cursor is an empty line, which ends the list. For example
        // "AB\r\nCD\n\nEF" gives {0,3,4} and {4,2,7}, then stops at offset 7, so "EF" is never
        // sent.
        if (end == cursor) break;
        lines.push_back({cursor, end - cursor, end + 1});
        cursor = end + 1;
    }
    return lines;
}

// The bytes of one line, converted from its hexadecimal text.
COSRet lineBytes(const uint8_t* image, const ImageLine& line, uint8_t* out, size_t* outLength) {
    // Checked before the copy, so the text buffer of LINE_TEXT_MAX + 1 always holds the line and
    // its terminator.
    if (line.textLength > DevAPI_WBFFPLoader::LINE_TEXT_MAX) return COSRet::BUFFER_TOO_SMALL;
    char text[DevAPI_WBFFPLoader::LINE_TEXT_MAX + 1];
    size_t n = line.textLength;
    std::memcpy(text, image + line.start, n);
    // A closing carriage return is dropped, so lines ending in CR LF convert the same as lines
    // ending in LF.
    if (n > 0 && text[n - 1] == '\r') --n;
    text[n] = '\0';
    *outLength = DevAPI_WBFFPLoader::LINE_BYTES_MAX;
    return COSCommon_CommUtilRetConvert(CommUtil_String2Hex(text, out, outLength));
}

}  // namespace

DevAPI_WBFFPLoader::DevAPI_WBFFPLoader(BaseAPIEx_WBFKey* transport)
    : DevAPI_USBTool(transport, DEVAPI_MODULE_PACKET_ROUTES), m_parser(new (std::nothrow) RecvParser_SModule) {}

DevAPI_WBFFPLoader::~DevAPI_WBFFPLoader() = default;

COSRet DevAPI_WBFFPLoader::getDeviceInfo(void*, void*, uint32_t mask, _COSAPI_DevInfo* info) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    return DevAPI_CheckInfoMask(*this, mask);
}

COSRet DevAPI_WBFFPLoader::updateCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Update a = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    // Only the marker from the front-end layout is accepted; any other value is refused before
    // anything is sent.
    if (a.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    return updateFPModuleCOS(devHandle, devCtx, a.download.image, a.download.length, a.download.progress,
                             a.download.progressArgument);
}

COSRet DevAPI_WBFFPLoader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                             COSAPI_ProgressCallback progress, void* progressArgument) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    // A null image is allowed only with length 0. It has no lines, so nothing is sent and only the
    // final reports are made.
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;

    const std::vector<ImageLine> lines = linesOf(image, length);
    uint8_t bytes[LINE_BYTES_MAX];
    size_t n = 0;
    // The first pass only converts, so a bad line anywhere stops the update before its first line
    // goes out.
    for (const ImageLine& line : lines) {
        const COSRet r = lineBytes(image, line, bytes, &n);
        if (r != COSRet::OK) return r;
    }

    for (const ImageLine& line : lines) {
        FPLoader_ReportProgress(progress, progressArgument, line.start, length);
        // The line is converted again because the single byte buffer holds only one line at a
        // time.
        COSRet r = lineBytes(image, line, bytes, &n);
        // Fresh command sets for each line, so no state from the previous exchange carries over.
        CmdSet_BinStream out;
        CmdSet_BinStream in;
        if (r == COSRet::OK) r = out.compose(bytes, n);
        if (r == COSRet::OK) r = in.resetInData();
        if (r == COSRet::OK) r = link().exchange(devHandle, devCtx, FPModuleCipher::Clear, out, in);
        if (r != COSRet::OK) return r;
        // The status byte sits at offset 8, so the reply must hold at least 9 bytes.
        if (in.inLen <= REPLY_STATUS_OFFSET) return COSRet::RECEIVE_DATA_INVALID;
        r = RecvParser_SModule::receiveData2COSRet(in.inData[REPLY_STATUS_OFFSET]);
        if (r != COSRet::OK) return r;
    }
    // The place where the update stopped, then its end.
    FPLoader_ReportProgress(progress, progressArgument, lines.empty() ? 0 : lines.back().next, length);
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}
