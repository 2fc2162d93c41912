/*
 * Drives the N471 loader over two lines. One carries binary module packets on a transport the
 * class owns; it serves the version query and the firmware records. The other is a text transport
 * shared from outside; it sends a hex text file line by line and switches the module's line speed.
 * The record update first asks the loader how many records it already holds and skips them, so a
 * broken update resumes where it stopped. The text download parses and checks the whole file
 * before sending its first line.
 */
#include "DevAPI_SerialN471Loader.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "BaseAPIEx_SerialTMC.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "FPLoaderRecords.h"
#include "FPModuleSerialLink.h"
#include "RecvParser_SKF.h"
#include "SerialLink.h"

namespace {

// A record: 6 header bytes, L high byte first, L bytes, a 2-byte trailer.
constexpr FPLoaderRecordLayout kRecords = {6, true, 10, 1};
// Offset of the command byte within a record. Its counted length includes this byte, so the
// payload that follows is the count less one.
constexpr size_t RECORD_COMMAND_AT = 8;

// The two queries differ only in their operation byte; both go as the payload of
// FPLOADER_RECORD_COMMAND.
constexpr uint8_t kVersionQuery[FPLOADER_QUERY_SIZE] = {FPLOADER_RECORD_START, FPLOADER_OP_VERSION, 0, 0, 0, 0, 0};
constexpr uint8_t kProgressQuery[FPLOADER_QUERY_SIZE] = {FPLOADER_RECORD_START, FPLOADER_OP_PROGRESS, 0, 0, 0, 0, 0};
// Shorter replies are refused. The version reply is copied into firmwareVersion from its start,
// and the progress reply's first two bytes are read as a record count.
constexpr size_t QUERY_REPLY_MIN = 4;

// The line-speed command: 115200 baud.
constexpr uint8_t kLineSpeed115200[] = {0x00, 0x60, 0x11, 0x52, 0x00};

// A data line is 'U', an even number of hex digits, an optional carriage return and a line feed.
constexpr uint8_t LINE_START = 'U';
constexpr uint8_t LINE_FEED = '\n';
constexpr uint8_t CARRIAGE_RETURN = '\r';
// 'U', the text and the line feed fill one write of the line.
constexpr size_t LINE_TEXT_MAX = SerialLink::BUFFER_SIZE - 2;

// One line of the text file to send: its offset and its text.
struct TextLine {
    // Offset of the line's 'U', which drives the progress report.
    size_t start;
    // Offset of the first hex digit, just past the 'U'.
    size_t textAt;
    // Digits only: the 'U', the carriage return and the line feed are excluded.
    size_t textLength;
};

bool hexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Example: "A1B2" passes, while "A1B" is ARGUMENTBAD. A text longer than LINE_TEXT_MAX is
// BUFFER_TOO_SMALL before its digits are looked at.
COSRet checkLineText(const uint8_t* text, size_t n) {
    if (n > LINE_TEXT_MAX) return COSRet::BUFFER_TOO_SMALL;
    if (n % 2 != 0) return COSRet::ARGUMENTBAD;
    for (size_t i = 0; i < n; ++i) {
        if (!hexDigit(text[i])) return COSRet::ARGUMENTBAD;
    }
    return COSRet::OK;
}

// The lines of the file, each checked; *end is where the file ends (the
// length, or the line that is not one of its own).
COSRet parseTextFile(const uint8_t* text, size_t length, std::vector<TextLine>& lines, size_t* end) {
    size_t pos = 0;
    while (pos < length) {
        const auto* lf = static_cast<const uint8_t*>(std::memchr(text + pos, LINE_FEED, length - pos));
        // A line that neither starts with 'U' nor is blank ends the file without error. The rest
        // of the text is ignored, and *end records where the parse stopped.
        if (text[pos] != LINE_START) {
            // A blank line, with or without its carriage return, is passed over.
            const bool blank =
                lf != nullptr && (lf == text + pos || (lf == text + pos + 1 && text[pos] == CARRIAGE_RETURN));
            if (!blank) break;
            pos = static_cast<size_t>(lf - text) + 1;
            continue;
        }
        // A 'U' line without a line feed is refused, so even the last data line needs one.
        if (lf == nullptr) return COSRet::ARGUMENTBAD;
        const size_t lineEnd = static_cast<size_t>(lf - text);
        // Example: for "U0A\r\n" at offset 0, the line feed sits at 4, so n = 4 - 0 - 1 = 3, and
        // dropping the carriage return leaves 2.
        size_t n = lineEnd - pos - 1;
        if (n > 0 && text[lineEnd - 1] == CARRIAGE_RETURN) --n;
        const COSRet r = checkLineText(text + pos + 1, n);
        if (r != COSRet::OK) return r;
        try {
            // A failed allocation becomes HOST_MEMORY instead of escaping as an exception.
            lines.push_back({pos, pos + 1, n});
        } catch (const std::bad_alloc&) {
            return COSRet::HOST_MEMORY;
        }
        pos = lineEnd + 1;
    }
    *end = pos;
    return COSRet::OK;
}

}  // namespace

// Creates its own packet transport with nothrow new; m_packets owns it from then on.
DevAPI_SerialN471Loader::DevAPI_SerialN471Loader(BaseAPIEx_SerialTMC* textTransport)
    : DevAPI_SerialN471Loader(textTransport,
                              std::unique_ptr<BaseAPIEx_SerialFPModule>(new (std::nothrow) BaseAPIEx_SerialFPModule)) {}

// Raw commands travel in module packets, which this loader reads: the text
// line carries no caller-built set.
DevAPI_SerialN471Loader::DevAPI_SerialN471Loader(BaseAPIEx_SerialTMC* textTransport,
                                                 std::unique_ptr<BaseAPIEx_SerialFPModule> own)
    : DevAPI_SerialTool(FPModuleSerialLink_Make(own.get()), FPMODULE_MASK_VERSION_ONLY, DEVAPI_MODULE_PACKET_ROUTES,
                        {true, true}),
      m_text(textTransport),
      m_packets(std::move(own)) {}

DevAPI_SerialN471Loader::~DevAPI_SerialN471Loader() = default;

// Only the text transport is set up here, its mutex named by devName.
COSRet DevAPI_SerialN471Loader::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    if (m_text == nullptr) return COSRet::BASEAPI_INVALID;
    return m_text->initCommunicateMutex(devName, length);
}

COSRet DevAPI_SerialN471Loader::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    COSRet r = checkInfoRequest(mask, info);
    if (r != COSRet::OK) return r;
    CmdSet_SModule in;
    r = moduleCommand(devHandle, devCtx, FPLOADER_RECORD_COMMAND, kVersionQuery, sizeof kVersionQuery, in);
    if (r != COSRet::OK) return r;
    if (in.inLen < QUERY_REPLY_MIN) return COSRet::RECEIVE_DATA_INVALID;
    std::memcpy(&info->firmwareVersion, in.inData.get(), sizeof info->firmwareVersion);
    return COSRet::OK;
}

COSRet DevAPI_SerialN471Loader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                                  COSAPI_ProgressCallback progress, void* progressArgument) {
    // Every check runs before anything is sent: the parser, the link, a non-null image unless the
    // length is zero, and a record layout that fits the length exactly.
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    if (!kRecords.wellFormed(image, length)) return COSRet::DATA_LEN_ERROR;

    CmdSet_SModule in;
    COSRet r = moduleCommand(devHandle, devCtx, FPLOADER_RECORD_COMMAND, kProgressQuery, sizeof kProgressQuery, in);
    if (r != COSRet::OK) return r;
    if (in.inLen < QUERY_REPLY_MIN) return COSRet::RECEIVE_DATA_INVALID;
    // The first two reply bytes, high byte first, count the records already held. Example: 0x00
    // 0x03 skips the first three records, each sized from its own header.
    size_t held = static_cast<size_t>(in.inData[0]) << 8 | in.inData[1];

    size_t at = 0;
    // The skip also stops at the image's end if the loader claims more records than the image has.
    for (; held > 0 && at < length; --held) {
        FPLoader_ReportScaledProgress(progress, progressArgument, at, length);
        at += kRecords.recordSize(image, length, at);
    }
    while (at < length) {
        FPLoader_ReportScaledProgress(progress, progressArgument, at, length);
        const size_t size = kRecords.recordSize(image, length, at);
        const size_t counted = kRecords.lengthOf(image + at);
        // The record's command byte becomes the module command, and the rest of its counted bytes
        // become the payload. The first failure stops the update at that record.
        r = moduleCommand(devHandle, devCtx, image[at + RECORD_COMMAND_AT], image + at + RECORD_COMMAND_AT + 1,
                          counted - 1, in);
        if (r != COSRet::OK) return r;
        at += size;
    }
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}

COSRet DevAPI_SerialN471Loader::downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* text, size_t length,
                                                COSAPI_ProgressCallback progress, void* progressArgument) {
    if (m_text == nullptr) return COSRet::BASEAPI_INVALID;
    if (text == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // The whole file is parsed first, so a bad line anywhere is refused before any line is sent.
    std::vector<TextLine> lines;
    size_t end = 0;
    COSRet r = parseTextFile(text, length, lines, &end);
    if (r != COSRet::OK) return r;

    for (const TextLine& line : lines) {
        FPLoader_ReportScaledProgress(progress, progressArgument, line.start, length);
        CmdSet_TMCTextCmd out;
        CmdSet_TMCTextCmd in;
        ProtocalParam_SerialTMC framing;
        // Each line's digits are composed into a text command, sent with default framing, and the
        // module's status word is turned into a COSRet. The first failure ends the download, and
        // the lines before it stay sent.
        r = out.compose(text + line.textAt, line.textLength);
        if (r == COSRet::OK) r = in.resetInData();
        if (r == COSRet::OK) r = m_text->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &out, &in);
        if (r == COSRet::OK) r = RecvParser_SKF::receiveData2COSRet(in.sw);
        if (r != COSRet::OK) return r;
    }
    // The file ended before the end of the text: the place where it did.
    if (end < length) FPLoader_ReportScaledProgress(progress, progressArgument, end, length);
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}

COSRet DevAPI_SerialN471Loader::switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t,
                                                      uint8_t, uint8_t, uint8_t) {
    if (m_text == nullptr) return COSRet::BASEAPI_INVALID;
    // Only the one rate LINE_SPEED is accepted; the bytes sent are the fixed 115200-baud command.
    if (baudRate != LINE_SPEED) return COSRet::ARGUMENTBAD;
    CmdSet_TMCBinCmd out;
    CmdSet_TMCBinCmd in;
    ProtocalParam_SerialTMC framing;
    COSRet r = out.compose(kLineSpeed115200, sizeof kLineSpeed115200);
    if (r == COSRet::OK) r = in.resetInData();
    if (r == COSRet::OK) r = m_text->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &out, &in);
    if (r != COSRet::OK) return r;
    // A successful exchange still fails if the module's status word maps to an error.
    return RecvParser_SKF::receiveData2COSRet(in.sw);
}
