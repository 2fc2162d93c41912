/*
 * Implements the customer fingerprint disk's extra operations on top of the shared
 * fingerprint-disk base. Each typed operation first passes diskio::guard on the transport and
 * reply parser. The variadic facade slots unpack their arguments with the DevAPIArgs readers and
 * forward to the typed methods. The module update checks the whole record image first, then sends
 * one record per command, stops at the first failing reply, and reports progress by byte offset.
 */
#include "DevAPI_FPDiskRZKT.h"

#include "CmdSet_BinStream.h"
#include "CommTime.h"
#include "DevAPIArgs.h"
#include "DiskDeviceOps.h"
#include "DiskSettings.h"

namespace {

// Reply offsets of the echoed command and of the status byte; a reply must hold at least
// kReplyStatus + 1 bytes.
constexpr size_t kReplyEcho = 3;
constexpr size_t kReplyStatus = 5;

// Header size plus the big-endian body length in header bytes 6-7, so bytes 01 F0 give 8 + 496 =
// 504. The caller must already have checked that a full header remains at offset.
size_t recordLength(const uint8_t* image, size_t offset) {
    return DevAPI_FPDiskRZKT::RECORD_HEADER + (static_cast<size_t>(image[offset + 6]) << 8 | image[offset + 7]);
}

}  // namespace

DevAPI_FPDiskRZKT::DevAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI)
    : DevAPI_FPDiskCommon(baseAPI, true, CONNECT_PAUSE_MS) {}

DevAPI_FPDiskRZKT::~DevAPI_FPDiskRZKT() = default;

// The device name and length are not used; after the guard, connecting and its pause are left to
// the common base's connectAndPause.
COSRet DevAPI_FPDiskRZKT::initdevice(void* dev, void* ctx, const uint8_t*, size_t) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return connectAndPause(dev, ctx);
}

COSRet DevAPI_FPDiskRZKT::writeSN(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    const DevAPIArgs_WriteSN args = DevAPIArgs_WriteSN::read(&ap);
    va_end(ap);
    return writeSN(dev, ctx, args.serial, args.length);
}

COSRet DevAPI_FPDiskRZKT::writeSN(void* dev, void* ctx, const uint8_t* serial, size_t len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::writeSN(m_baseAPI, dev, ctx, serial, len);
}

COSRet DevAPI_FPDiskRZKT::toLoader(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    const DevAPIArgs_ToLoader args = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    // Only the first form is accepted; any other kind is refused before the disk is touched.
    if (args.kind != DevAPIArgs_ToLoader::KIND_FIRST_FORM) return COSRet::ARGUMENTBAD;
    return fpModuleToLoader(dev, ctx);
}

COSRet DevAPI_FPDiskRZKT::fpModuleToLoader(void* dev, void* ctx) {
    COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    // The guard block comes from the current disk settings and is sent as the command's data under
    // m_cryptParam.
    const auto& guardBlock = DiskSettings_Current().moduleLoaderGuard;
    CmdSet_Merrow in;
    r = diskio::command(m_baseAPI, dev, ctx, m_cryptParam, CMD_MODULE_TO_LOADER, guardBlock.data(), guardBlock.size(),
                        &in);
    if (r != COSRet::OK) return r;
    // The pause is MODULE_LOADER_PAUSE_MS unless setModuleLoaderPause has changed it; it runs only
    // after the command succeeded.
    CommUtil_Sleep(m_moduleLoaderPauseMs);
    return COSRet::OK;
}

COSRet DevAPI_FPDiskRZKT::updateCOS(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    const DevAPIArgs_Update args = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    // A call whose marker differs is refused, so arguments laid out for another slot are never
    // read as an image.
    if (args.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    return updateFPModuleCOS(dev, ctx, args.download.image, args.download.length, args.download.progress,
                             args.download.progressArgument);
}

COSRet DevAPI_FPDiskRZKT::updateFPModuleCOS(void* dev, void* ctx, const uint8_t* image, size_t len,
                                            COSAPI_ProgressCallback progress, void* progressArg) {
    // A null transport, an empty image or a null image each report BASEAPI_INVALID.
    if (m_baseAPI == nullptr || len == 0 || image == nullptr) return COSRet::BASEAPI_INVALID;
    // The whole image is walked before the module hears of it: a record that
    // runs past the end, or that no sector can carry, would leave the module
    // with half its firmware.
    for (size_t offset = 0; offset < len;) {
        if (len - offset < RECORD_HEADER) return COSRet::IN_DATA_INVALID;
        const size_t n = recordLength(image, offset);
        // Both bounds are checked without overflow, since n is at least RECORD_HEADER and is
        // compared with the bytes left. With 20 bytes left and a header giving body 16, n is 24
        // and the image is refused.
        if (n - RECORD_HEADER > RECORD_BODY_MAX || n > len - offset) return COSRet::IN_DATA_INVALID;
        offset += n;
    }
    // The parser is checked only after validation, so a malformed image reports IN_DATA_INVALID
    // even when there is no parser.
    if (!m_recvParser) return COSRet::RECVPARSER_INVALID;
    for (size_t offset = 0; offset < len;) {
        if (progress != nullptr) {
            // Progress is the share of bytes already sent: at offset 504 of 1008 it reports 50.
            // The first report is 0, and 100 follows the loop.
            const double p = static_cast<double>(offset) / static_cast<double>(len) * 100.0;
            progress(progressArg, p > 100.0 ? 100 : static_cast<size_t>(p));
        }
        const size_t n = recordLength(image, offset);
        CmdSet_BinStream out;
        CmdSet_BinStream in;
        // Each record, header included, is composed as one byte-stream sector; the streams are
        // made fresh per record, so no reply carries over.
        COSRet r = out.compose(image + offset, n);
        if (r == COSRet::OK) r = in.resetInData();
        if (r != COSRet::OK) return r;
        ProtocalParam_Vudi p;
        CmdControlParam ctl;
        r = m_baseAPI->sendCommand(dev, ctx, m_cryptParam, &ctl, &p, &out, &in);
        if (r != COSRet::OK) return r;
        // A reply must reach the status byte. The Merrow parser maps the echo and status to a
        // result, and any error ends the update with the earlier records already written.
        if (in.inLen <= kReplyStatus) return COSRet::RECEIVE_DATA_INVALID;
        r = RecvParser_Merrow::receiveData2COSRet(in.inData[kReplyEcho], in.inData[kReplyStatus]);
        if (r != COSRet::OK) return r;
        offset += n;
    }
    if (progress != nullptr) progress(progressArg, 100);
    return COSRet::OK;
}
