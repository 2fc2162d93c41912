/*
 * Drives the first serial loader. Its version query and every image record go out as the data of
 * loader command 0xEE through moduleCommand. Before anything is sent, kRecords checks that the
 * image is an unbroken run of records whose headers give their lengths. The update then walks the
 * image record by record under a bounded context, so each reply is awaited at most
 * UPDATE_TIMEOUT_MS. The version query uses the caller's context unchanged.
 */
#include "DevAPI_SerialFPLoader.h"

#include <cstdarg>

#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "FPLoaderRecords.h"
#include "FPModuleSerialLink.h"

namespace {

// A record: 7 header bytes with the data length low byte first at 5.
constexpr FPLoaderRecordLayout kRecords = {5, false, 7, 0};

constexpr uint8_t kVersionQuery[FPLOADER_QUERY_SIZE] = {FPLOADER_RECORD_START, FPLOADER_OP_VERSION_FIRST, 0, 0, 0,
                                                         0, 0};

}  // namespace

DevAPI_SerialFPLoader::DevAPI_SerialFPLoader(BaseAPIEx_SerialFPModule* transport)
    : DevAPI_SerialTool(FPModuleSerialLink_Make(transport), FPMODULE_MASK_VERSION_ONLY, DEVAPI_MODULE_PACKET_ROUTES,
                        {true, true}) {}

DevAPI_SerialFPLoader::~DevAPI_SerialFPLoader() = default;

COSRet DevAPI_SerialFPLoader::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    return registerLock(devName, length);
}

COSRet DevAPI_SerialFPLoader::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    COSRet r = checkInfoRequest(mask, info);
    if (r != COSRet::OK || (mask & COSAPI_DEVINFO_FIRMWAREVERSION) == 0) return r;
    CmdSet_SModule in;
    // The caller's context goes to this exchange as given, with no bound of its own.
    r = moduleCommand(devHandle, devCtx, FPLOADER_RECORD_COMMAND, kVersionQuery, sizeof kVersionQuery, in);
    if (r != COSRet::OK) return r;
    if (in.inLen == 0) return COSRet::RECEIVE_DATA_INVALID;
    // The loader counts its version from zero, the host from one.
    reinterpret_cast<uint8_t*>(&info->firmwareVersion)[0] = static_cast<uint8_t>(in.inData[0] + 1);
    return COSRet::OK;
}

COSRet DevAPI_SerialFPLoader::downloadCOSFile(void*, void*, const uint8_t*, size_t, COSAPI_ProgressCallback, void*) {
    // Reports OK without reading its arguments or sending anything.
    return link().present() ? COSRet::OK : COSRet::BASEAPI_INVALID;
}

COSRet DevAPI_SerialFPLoader::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                                COSAPI_ProgressCallback progress, void* progressArgument) {
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;
    // An empty image passes, sends nothing and still reports 100.
    if (!kRecords.wellFormed(image, length)) return COSRet::DATA_LEN_ERROR;
    _cosDeviceContext ctx;
    COSRet r = DevAPI_BoundedContext(devCtx, UPDATE_TIMEOUT_MS, &ctx);
    if (r != COSRet::OK) return r;

    CmdSet_SModule in;
    for (size_t at = 0; at < length;) {
        FPLoader_ReportScaledProgress(progress, progressArgument, at, length);
        // The size read from the record's header: 7 plus the two length bytes at offsets 5 and 6.
        // The check above keeps it within the image.
        const size_t size = kRecords.recordSize(image, length, at);
        // The record goes out whole, header included, with no changes.
        r = moduleCommand(devHandle, &ctx, FPLOADER_RECORD_COMMAND, image + at, size, in);
        if (r != COSRet::OK) return r;
        at += size;
    }
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}
