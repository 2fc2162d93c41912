/*
 * Turns block reads, block writes and the size query into sub-commands carried in a copy of the
 * device context. run builds that copy, sets the sub-command and parameter record, and hands it to
 * the transport with no command or reply stream, so the device I/O layer does the transfer. Each
 * public call checks the transport and its pointers before calling run, and lock and unlock return
 * NOT_SUPPORTED without sending anything.
 */
#include "DiskAPI_CCoreBlockDisk.h"

#include <limits>

#include "BaseAPIEx_CCoreCryptStore.h"

DiskAPI_CCoreBlockDisk::DiskAPI_CCoreBlockDisk(BaseAPIEx_CCoreCryptStore* transport) : m_transport(transport) {}

DiskAPI_CCoreBlockDisk::~DiskAPI_CCoreBlockDisk() = default;

COSRet DiskAPI_CCoreBlockDisk::run(void* devHandle, const void* devCtx, uint32_t subCommand, void* parameter) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    // ctx starts zeroed and is filled from the caller's context by init_cosctx; if that fails, its
    // result is returned before anything is sent.
    _cosDeviceContext ctx{};
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    ctx.subCommand = subCommand;
    ctx.parameter = parameter;
    ProtocalParam_CCoreCryptStore framing;
    // Both stream arguments are null: the work travels only in ctx.subCommand and ctx.parameter.
    return m_transport->sendCommand(devHandle, &ctx, nullptr, nullptr, &framing, nullptr, nullptr);
}

COSRet DiskAPI_CCoreBlockDisk::getSectorSize(void* devHandle, void* devCtx, size_t* size) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (size == nullptr) return COSRet::ARGUMENTBAD;
    _device_paramter_getsize_sd param{};
    const COSRet r = run(devHandle, devCtx, SUBCMD_GET_SIZE, &param);
    // The size is stored only on success; on failure *size keeps its old value.
    if (r == COSRet::OK) *size = static_cast<size_t>(param.size);
    return r;
}

COSRet DiskAPI_CCoreBlockDisk::writeBlockData(void* devHandle, void* devCtx, size_t start, const uint8_t* data,
                                              size_t blocks) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    // The device I/O layer reads the caller's bytes: there must be some.
    if (data == nullptr) return COSRet::ARGUMENTBAD;
    // A count whose byte count wraps would reach another part of the disk.
    if (blocks > std::numeric_limits<uint64_t>::max() / m_sectorSize) return COSRet::ARGUMENTBAD;
    // start is a block number, not a byte offset; with 512-byte sectors, 8 blocks give a byteCount
    // of 4096.
    _device_paramter_write_sd param{start, data, blocks * m_sectorSize};
    return run(devHandle, devCtx, SUBCMD_WRITE, &param);
}

COSRet DiskAPI_CCoreBlockDisk::readBlockData(void* devHandle, void* devCtx, size_t start, uint8_t* out,
                                             size_t blocks) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    if (blocks > std::numeric_limits<uint64_t>::max() / m_sectorSize) return COSRet::ARGUMENTBAD;
    _device_paramter_read_sd param{start, out, blocks * m_sectorSize};
    return run(devHandle, devCtx, SUBCMD_READ, &param);
}

COSRet DiskAPI_CCoreBlockDisk::lockDisk(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_CCoreBlockDisk::unlockDisk(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }
