/*
 * A device class for a loader that offers only pass-through commands and COS download. The
 * device-info queries report nothing, and updateCOS unpacks its variadic arguments into
 * updateFPModuleCOS. That method walks an image of records, each holding RECORD_HEADER header
 * bytes and then data whose length sits little-endian in bytes 5 and 6. It checks the whole chain
 * before sending anything, then sends each record as one command through exchange.
 */
#include "DevAPI_EWalletLoader.h"

#include "CmdSet_UKeyEx_LittleEndian.h"

namespace {

// Bytes 5 = 0x10 and 6 = 0x01 give 0x0110, which is 272 data bytes.
size_t lcAt(const uint8_t* record) { return size_t{record[5]} | size_t{record[6]} << 8; }

// Whole percent of the image before `pos`, never above 100.
size_t percent(size_t pos, size_t length) {
    // Callers pass pos below length, so length is never zero: pos 300 of 1000 gives 30.
    const double p = static_cast<double>(pos) * 100.0 / static_cast<double>(length);
    return p >= 100.0 ? 100 : static_cast<size_t>(p);
}

}  // namespace

DevAPI_EWalletLoader::DevAPI_EWalletLoader(BaseAPIEx_HIDKey* transport) : KeyDevice(transport) {}
DevAPI_EWalletLoader::~DevAPI_EWalletLoader() = default;

COSRet DevAPI_EWalletLoader::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_EWalletLoader::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_EWalletLoader::fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_EWalletLoader::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const COSRet r = passThrough(devHandle, devCtx, &ap);
    va_end(ap);
    return r;
}

COSRet DevAPI_EWalletLoader::updateCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Update a = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    // Any argument block whose marker is not FACADE_MARKER is refused before its fields are used.
    if (a.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    return updateFPModuleCOS(devHandle, devCtx, a.download.image, a.download.length, a.download.progress,
                             a.download.progressArgument);
}

COSRet DevAPI_EWalletLoader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                               COSAPI_ProgressCallback progress, void* argument) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // A null image of length zero is an empty download: nothing is sent and progress reports 100.
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // A damaged image is refused whole: a COS half written leaves the
    // device without a working one.
    for (size_t pos = 0; pos < length;) {
        // The order of the subtractions keeps them from wrapping: first room for the header, then
        // room for its data.
        if (length - pos < RECORD_HEADER || length - pos - RECORD_HEADER < lcAt(image + pos)) {
            return COSRet::ARGUMENTBAD;
        }
        pos += RECORD_HEADER + lcAt(image + pos);
    }
    for (size_t pos = 0; pos < length;) {
        // Reports the share sent before each record, so 100 comes only after the last one.
        if (progress != nullptr) progress(argument, percent(pos, length));
        const uint8_t* rec = image + pos;
        const size_t lc = lcAt(rec);
        CmdSet_UKeyEx_LittleEndian out;
        CmdSet_UKeyEx_LittleEndian in;
        if ((r = out.compose(rec[0], rec[1], rec[2], rec[3], rec + RECORD_HEADER, lc)) != COSRet::OK) return r;
        ProtocalParam_HIDKey framing;
        // A failure stops the download at this record; the records before it have already reached
        // the device.
        if ((r = exchange(devHandle, devCtx, &framing, out, in)) != COSRet::OK) return r;
        pos += RECORD_HEADER + lc;
    }
    if (progress != nullptr) progress(argument, 100);
    return COSRet::OK;
}
