/*
 * Updates the HID lock module's firmware from its loader, whose image is a run of records. Each
 * record is a header followed by its data, with the data length stored low byte first at offset 5.
 * The whole image is checked before any record is sent; then each record travels as one APDU whose
 * status word must be good. Device information is not offered, and sendCommand passes raw bytes as
 * a byte stream.
 */
#include "DevAPI_HIDLockFPLoader.h"

#include <cstdarg>

#include "CmdSet_UKeyEx_LittleEndian.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "FPLoaderRecords.h"

namespace {

// The header holds L low byte first at offset 5.
constexpr FPLoaderRecordLayout kRecords = {5, false, DevAPI_HIDLockFPLoader::RECORD_HEADER_SIZE, 0};

// Reads the data length from a record's header; it is only called on records of an image that
// imageWellFormed has accepted.
size_t recordDataLength(const uint8_t* record) { return kRecords.lengthOf(record); }

}  // namespace

DevAPI_HIDLockFPLoader::DevAPI_HIDLockFPLoader(BaseAPIEx_HIDKey* transport) : DevAPI_HIDLock(transport) {}

DevAPI_HIDLockFPLoader::~DevAPI_HIDLockFPLoader() = default;

COSRet DevAPI_HIDLockFPLoader::getSupportedDevInfo(uint32_t* mask) {
    // The loader reports no device-information fields, in line with getDeviceInfo's NOT_SUPPORTED.
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = FPMODULE_MASK_NONE;
    return COSRet::OK;
}

COSRet DevAPI_HIDLockFPLoader::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_HIDLockFPLoader::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    // Only the transport's communication lock is set up; no version, feature set or link session
    // is read from the device.
    return m_link->initCommunicateMutex(devName, length);
}

COSRet DevAPI_HIDLockFPLoader::updateCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Update args = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    // Arguments not built in the facade's update form are refused before anything reaches the
    // device.
    if (args.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    const DevAPIArgs_Download& d = args.download;
    return updateFPModuleCOS(devHandle, devCtx, d.image, d.length, d.progress, d.progressArgument);
}

COSRet DevAPI_HIDLockFPLoader::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, COSAPI_CMDSET_BINSTREAM, args, false);
}

bool DevAPI_HIDLockFPLoader::imageWellFormed(const uint8_t* image, size_t length) {
    return kRecords.wellFormed(image, length);
}

COSRet DevAPI_HIDLockFPLoader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                                 COSAPI_ProgressCallback progress, void* progressArgument) {
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // Checking the whole image first means a malformed record is found before any record is
    // written, not partway through the update.
    if (!imageWellFormed(image, length)) return COSRet::DATA_LEN_ERROR;

    for (size_t at = 0; at < length;) {
        // Progress is the count of bytes sent so far, so the first record reports 0 of length.
        FPLoader_ReportProgress(progress, progressArgument, at, length);
        const uint8_t* record = image + at;
        const size_t data = recordDataLength(record);
        // The record's unread byte goes out as the 00 before the length.
        CmdSet_UKeyEx_LittleEndian out;
        CmdSet_UKeyEx_LittleEndian in;
        // The header's first four bytes become the APDU's class, instruction and two parameters.
        COSRet r = out.compose(record[0], record[1], record[2], record[3], record + RECORD_HEADER_SIZE, data);
        if (r == COSRet::OK) r = exchangeAPDU(devHandle, devCtx, out, in);
        // The first failing record ends the update; the records before it stay written and 100 is
        // never reported.
        if (r != COSRet::OK) return r;
        // With a data length of 16, at moves by RECORD_HEADER_SIZE + 16 to the next record's
        // header.
        at += RECORD_HEADER_SIZE + data;
    }
    // The whole image is in, an empty one too.
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}
