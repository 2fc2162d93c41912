/*
 * Loads firmware into a fingerprint device behind a CCID reader from a text image whose lines are
 * hex APDUs. The whole image is parsed and checked before anything is sent, so a bad line stops
 * the load with no command issued. The lines then go out in order, with progress reported from
 * each line's offset. The first failing send or status word ends the load. initdevice adds a
 * reader reset after the base initialisation.
 */
#include "DevAPI_CCIDFPLoader.h"

#include <cstring>
#include <new>
#include <vector>

#include "COSCommon.h"
#include "CmdSet_UKey.h"
#include "CommString.h"
#include "FPLoaderProgress.h"

namespace {

// One line of the image: where it starts (for the progress) and its bytes.
struct ImageLine {
    size_t offset;
    std::vector<uint8_t> apdu;
};

// Reads the whole image into its lines, or says why it cannot be sent.
COSRet parseImage(const uint8_t* image, size_t length, std::vector<ImageLine>& lines) {
    size_t offset = 0;
    while (offset < length) {
        const void* lf = std::memchr(image + offset, '\n', length - offset);
        // end is the index of the next newline, or the image length when the last line has none.
        const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - image) : length;
        size_t n = end - offset;
        const size_t start = offset;
        // Steps past the newline so the next line starts after it.
        offset = lf != nullptr ? end + 1 : length;
        // Checked before a trailing CR is dropped, so a line of LINE_MAX bytes plus a CR is still
        // refused.
        if (n > DevAPI_CCIDFPLoader::LINE_MAX) return COSRet::BUFFER_TOO_SMALL;
        // Accepts CRLF line ends by ignoring the CR.
        if (n != 0 && image[start + n - 1] == '\r') --n;
        if (n == 0) continue;  // a blank line

        // LINE_MAX+1 bytes hold a line of at most LINE_MAX characters plus its terminator.
        char text[DevAPI_CCIDFPLoader::LINE_MAX + 1];
        std::memcpy(text, image + start, n);
        text[n] = '\0';
        // A NUL inside the line would end the text early and hide the rest.
        if (std::strlen(text) != n) return COSRet::ARGUMENTBAD;
        uint8_t bytes[DevAPI_CCIDFPLoader::APDU_MAX];
        // count starts as the capacity of bytes for the conversion.
        size_t count = sizeof bytes;
        const COSRet r = COSCommon_CommUtilRetConvert(CommUtil_String2Hex(text, bytes, &count));
        if (r != COSRet::OK) return r;
        // The last header byte is the data length, and the line must carry at least that many
        // bytes after the header. For example, a length byte of 0x10 needs 16 more bytes. Extra
        // bytes past that are kept but never sent.
        if (count < DevAPI_CCIDFPLoader::APDU_HEADER ||
            count - DevAPI_CCIDFPLoader::APDU_HEADER < bytes[DevAPI_CCIDFPLoader::APDU_HEADER - 1]) {
            return COSRet::IN_DATA_INVALID;
        }
        // The offset recorded is the line's start in the image, before any blank lines that follow
        // it.
        lines.push_back(ImageLine{start, std::vector<uint8_t>(bytes, bytes + count)});
    }
    return COSRet::OK;
}

}  // namespace

DevAPI_CCIDFPLoader::DevAPI_CCIDFPLoader(BaseAPIEx_CCIDKey* transport)
    : DevAPI_CCIDCommon(transport), m_parser(new (std::nothrow) RecvParser_SKF) {}

DevAPI_CCIDFPLoader::~DevAPI_CCIDFPLoader() = default;

COSRet DevAPI_CCIDFPLoader::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    const COSRet r = DevAPI_CCIDCommon::initdevice(devHandle, devCtx, devName, length);
    if (r != COSRet::OK) return r;
    size_t answerLength = 0;
    // The reader's answer is not wanted: no buffer and a zero length are passed, and the reset's
    // code is the result.
    return m_transport->resetReader(devHandle, devCtx, nullptr, &answerLength);
}

COSRet DevAPI_CCIDFPLoader::downloadCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    // The download arguments are read once from the variadic list and the list is closed before
    // sending starts.
    const DevAPIArgs_Download args = DevAPIArgs_Download::read(&ap);
    va_end(ap);
    return downloadCOSFile(devHandle, devCtx, args.image, args.length, args.progress, args.progressArgument);
}

COSRet DevAPI_CCIDFPLoader::downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                            COSAPI_ProgressCallback progress, void* progressArgument) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (image == nullptr) return COSRet::ARGUMENTBAD;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    std::vector<ImageLine> lines;
    // Only parsing allocates, as the vectors grow, so only it can raise bad_alloc.
    try {
        const COSRet r = parseImage(image, length, lines);
        if (r != COSRet::OK) return r;
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    for (const ImageLine& line : lines) {
        FPLoader_ReportProgress(progress, progressArgument, line.offset, length);
        const uint8_t* b = line.apdu.data();
        const uint8_t lc = b[APDU_HEADER - 1];
        CmdSet_UKey out;
        CmdSet_UKey in;
        // A zero length byte composes a header-only command with no data.
        COSRet r = out.compose(b[0], b[1], b[2], b[3], lc != 0 ? b + APDU_HEADER : nullptr, lc);
        if (r != COSRet::OK) return r;
        if ((r = in.resetInData()) != COSRet::OK) return r;
        ProtocalParam_CCIDKey framing;
        // No crypt parameters are passed; the command goes to the reader as composed.
        r = m_transport->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &out, &in);
        if (r != COSRet::OK) return r;
        if ((r = RecvParser_SKF::receiveData2COSRet(in.sw)) != COSRet::OK) return r;
    }
    // 100 is reported only after every line has been accepted.
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}
