/*
 * Drives the second-generation loader with APDUs built from a table with one row per command.
 * runCommand is the single path to the module. It looks up the command's row, composes the APDU in
 * the row's form, exchanges it over a link built on the transport with the WBF protocol
 * parameters, and maps the reply's status word through the SKF parser. Device information, clear
 * and update are sequences of runCommand calls that stop at the first failing step. The
 * pass-through bypasses the table and sends the caller's bytes through DevAPI_PassThrough, as a
 * module packet or as a byte stream.
 */
#include "DevAPI_WBFFPLoader2.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKeyEx2.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPLoaderProgress.h"
#include "ProtocalParam_WBFKey.h"
#include "RecvParser_SKF.h"

namespace {

// How a loader command is written: header only, header and an empty Le, or
// header and a data field.
enum class ApduForm : uint8_t { Header, Le, Data };

struct LoaderCommandSpec {
    // Must equal the row's position, because runCommand indexes the table by the command's value.
    FPLoaderCommand id;
    uint8_t ins;
    uint8_t p1;
    ApduForm form;
    FPModuleCipher cipher;
    // Fewest reply data bytes the caller reads.
    size_t minReply;
};

constexpr uint8_t LOADER_CLA = 0x00;

// The static_assert below checks that each FPLoaderCommand has exactly one row here, at its own
// index.
constexpr LoaderCommandSpec kLoaderCommands[] = {
    {FPLoaderCommand::Begin, 0x32, 0x00, ApduForm::Le, FPModuleCipher::Clear, 0},
    {FPLoaderCommand::Block, 0x32, 0x01, ApduForm::Data, FPModuleCipher::Clear, 0},
    {FPLoaderCommand::End, 0x32, 0x02, ApduForm::Le, FPModuleCipher::Clear, 0},
    {FPLoaderCommand::Finish, 0x33, 0x00, ApduForm::Le, FPModuleCipher::Clear, 0},
    // More than 8 bytes: the serial field takes the first 9.
    {FPLoaderCommand::SerialRead, 0x30, 0x00, ApduForm::Le, FPModuleCipher::Clear, 9},
    {FPLoaderCommand::VersionRead, 0x31, 0x00, ApduForm::Le, FPModuleCipher::Clear, 4},
    // Under the link key in force; nothing keys a loader connection, so it
    // goes in clear.
    {FPLoaderCommand::Clear, 0x4F, 0x00, ApduForm::Header, FPModuleCipher::Session, 0},
};

// Fails at compile time if a row is out of order, or if the row count differs from the number of
// commands up to Clear.
constexpr bool loaderCommandRowsInOrder() {
    size_t i = 0;
    for (const LoaderCommandSpec& spec : kLoaderCommands) {
        if (static_cast<size_t>(spec.id) != i++) return false;
    }
    return i == static_cast<size_t>(FPLoaderCommand::Clear) + 1;
}
static_assert(loaderCommandRowsInOrder(), "one row per loader command, in order");

// Equals SerialRead's minReply, so the copy never reads past the reply length that runCommand has
// checked.
constexpr size_t SERIAL_COPIED = 9;
// Equals VersionRead's minReply and, as readVersion asserts, the size of the version field.
constexpr size_t VERSION_SIZE = 4;

}  // namespace

DevAPI_WBFFPLoader2::DevAPI_WBFFPLoader2(BaseAPIEx_WBFKey* transport)
    : m_transport(transport),
      m_parser(new (std::nothrow) RecvParser_SModule),
      m_link(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)) {}

DevAPI_WBFFPLoader2::~DevAPI_WBFFPLoader2() = default;

COSRet DevAPI_WBFFPLoader2::runCommand(void* devHandle, void* devCtx, FPLoaderCommand command, const uint8_t* data,
                                       size_t length, CmdSet_UKeyEx2& in) {
    // Always in range, because the static_assert guarantees a row for every command.
    const LoaderCommandSpec& spec = kLoaderCommands[static_cast<size_t>(command)];
    CmdSet_UKeyEx2 out;
    COSRet r = COSRet::OK;
    // Every form uses class LOADER_CLA and P2 0x00; only the body differs.
    switch (spec.form) {
        case ApduForm::Header:
            r = out.compose(LOADER_CLA, spec.ins, spec.p1, 0x00);
            break;
        case ApduForm::Le:
            // The explicit size_t picks the compose overload that appends an Le field of zero.
            r = out.compose(LOADER_CLA, spec.ins, spec.p1, 0x00, size_t{0});
            break;
        case ApduForm::Data:
            r = out.compose(LOADER_CLA, spec.ins, spec.p1, 0x00, data, length);
            break;
    }
    // Only rows that read reply data reset the input buffer first; status-only replies skip it.
    if (r == COSRet::OK && spec.minReply != 0) r = in.resetInData();
    if (r == COSRet::OK) r = m_link->exchange(devHandle, devCtx, spec.cipher, out, in);
    // The status word is mapped before the length check, so a refused command reports its own
    // error, not a short reply.
    if (r == COSRet::OK) r = RecvParser_SKF::receiveData2COSRet(in.sw);
    // For example, a SerialRead reply of 8 data bytes with a good status word gives
    // RECEIVE_DATA_INVALID.
    if (r == COSRet::OK && in.inLen < spec.minReply) r = COSRet::RECEIVE_DATA_INVALID;
    return r;
}

// ---- Device information ----

COSRet DevAPI_WBFFPLoader2::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = FPMODULE_MASK_LOADER2;
    return COSRet::OK;
}

COSRet DevAPI_WBFFPLoader2::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    // A mask bit outside the supported set is refused before any command is sent.
    COSRet r = DevAPI_CheckInfoMask(*this, mask);
    if (r != COSRet::OK) return r;
    // The serial number is read first; if it fails, the version is not read, and info may hold
    // only part of the result.
    if ((mask & COSAPI_DEVINFO_SERIALNUMBER) != 0 && (r = readSerialNumber(devHandle, devCtx, info)) != COSRet::OK) {
        return r;
    }
    if ((mask & COSAPI_DEVINFO_FIRMWAREVERSION) != 0) return readVersion(devHandle, devCtx, info);
    return COSRet::OK;
}

COSRet DevAPI_WBFFPLoader2::readSerialNumber(void* devHandle, void* devCtx, _COSAPI_DevInfo* info) {
    CmdSet_UKeyEx2 in;
    const COSRet r = runCommand(devHandle, devCtx, FPLoaderCommand::SerialRead, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // The field is zeroed first, so only the first SERIAL_COPIED bytes come from the reply and the
    // rest stay zero.
    std::memset(info->pbSerialNumber, 0, sizeof info->pbSerialNumber);
    std::memcpy(info->pbSerialNumber, in.inData.get(), SERIAL_COPIED);
    return COSRet::OK;
}

COSRet DevAPI_WBFFPLoader2::readVersion(void* devHandle, void* devCtx, _COSAPI_DevInfo* info) {
    static_assert(sizeof info->firmwareVersion == VERSION_SIZE, "the version field");
    CmdSet_UKeyEx2 in;
    const COSRet r = runCommand(devHandle, devCtx, FPLoaderCommand::VersionRead, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    // In reply order, unchanged: the loader counts as the host does.
    std::memcpy(&info->firmwareVersion, in.inData.get(), VERSION_SIZE);
    return COSRet::OK;
}

// ---- Clear ----

COSRet DevAPI_WBFFPLoader2::clearCOS(void* devHandle, void* devCtx, ...) { return clearLoaderCOS(devHandle, devCtx); }

COSRet DevAPI_WBFFPLoader2::clearLoaderCOS(void* devHandle, void* devCtx) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    CmdSet_UKeyEx2 in;
    // Clear is a header-only row with minReply 0, so in carries only the status word.
    return runCommand(devHandle, devCtx, FPLoaderCommand::Clear, nullptr, 0, in);
}

// ---- Update ----

COSRet DevAPI_WBFFPLoader2::updateCOS(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Update args = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    // Any marker other than the front-end value gives ARGUMENTBAD, before the loader hears
    // anything.
    if (args.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    const DevAPIArgs_Download& d = args.download;
    return updateFPModuleCOS(devHandle, devCtx, d.image, d.length, d.progress, d.progressArgument);
}

COSRet DevAPI_WBFFPLoader2::calc_add_sum(const uint8_t* bytes, size_t length, uint16_t& sum) {
    // Null bytes are refused even when length is 0.
    if (bytes == nullptr) return COSRet::ARGUMENTBAD;
    uint16_t s = 0;
    // Each addition wraps at 65536. For example, a block of 4096 bytes of 0xFF sums to 1044480,
    // which is kept as 0xF000.
    for (size_t i = 0; i < length; ++i) s = static_cast<uint16_t>(s + bytes[i]);
    sum = s;
    return COSRet::OK;
}

COSRet DevAPI_WBFFPLoader2::sendBlock(void* devHandle, void* devCtx, uint8_t* record, CmdSet_UKeyEx2& in) {
    uint16_t sum = 0;
    COSRet r = calc_add_sum(record, BLOCK_SIZE, sum);
    if (r != COSRet::OK) return r;
    // The sum goes into the two bytes after the block, high byte first, so record must hold
    // BLOCK_RECORD_SIZE bytes.
    record[BLOCK_SIZE] = static_cast<uint8_t>(sum >> 8);
    record[BLOCK_SIZE + 1] = static_cast<uint8_t>(sum);
    return runCommand(devHandle, devCtx, FPLoaderCommand::Block, record, BLOCK_RECORD_SIZE, in);
}

COSRet DevAPI_WBFFPLoader2::updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                              COSAPI_ProgressCallback progress, void* progressArgument) {
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    // A missing image is refused before the loader hears of an update, so
    // that the module is left as it was.
    if (image == nullptr && length != 0) return COSRet::ARGUMENTBAD;

    // The replies carry a status word only; one set takes them all.
    CmdSet_UKeyEx2 in;
    // Begin is sent before the record buffer is allocated, so HOST_MEMORY can come after the
    // loader has opened a write.
    COSRet r = runCommand(devHandle, devCtx, FPLoaderCommand::Begin, nullptr, 0, in);
    if (r != COSRet::OK) return r;

    // One record buffer serves every block; the tail block is the image's
    // last bytes with the rest of the block 0xFF, summed whole.
    std::vector<uint8_t> record;
    // An empty image allocates nothing, and neither block loop runs, so only Begin, End and Finish
    // are sent.
    if (length != 0) {
        try {
            record.resize(BLOCK_RECORD_SIZE);
        } catch (const std::bad_alloc&) {
            return COSRet::HOST_MEMORY;
        }
    }
    size_t done = 0;
    // done never exceeds length, so the subtraction cannot wrap. For 10000 bytes, the blocks at 0
    // and 4096 are sent here, leaving done at 8192.
    while (length - done >= BLOCK_SIZE) {
        FPLoader_ReportProgress(progress, progressArgument, done, length);
        std::memcpy(record.data(), image + done, BLOCK_SIZE);
        if ((r = sendBlock(devHandle, devCtx, record.data(), in)) != COSRet::OK) return r;
        done += BLOCK_SIZE;
    }
    // In that example the tail is 1808 image bytes, and the record is then padded with 2288 bytes
    // of 0xFF before it is summed.
    if (done < length) {
        FPLoader_ReportProgress(progress, progressArgument, done, length);
        const size_t rest = length - done;
        std::memcpy(record.data(), image + done, rest);
        std::memset(record.data() + rest, 0xFF, BLOCK_SIZE - rest);
        if ((r = sendBlock(devHandle, devCtx, record.data(), in)) != COSRet::OK) return r;
    }

    // End and Finish go only after every block has been accepted; any failure returns before them.
    if ((r = runCommand(devHandle, devCtx, FPLoaderCommand::End, nullptr, 0, in)) != COSRet::OK) return r;
    if ((r = runCommand(devHandle, devCtx, FPLoaderCommand::Finish, nullptr, 0, in)) != COSRet::OK) return r;
    // The only report of 100, made after the loader has accepted Finish.
    if (progress != nullptr) progress(progressArgument, 100);
    return COSRet::OK;
}

// ---- Pass-through ----

COSRet DevAPI_WBFFPLoader2::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    // Forwards to the typed overload, which makes the checks.
    return sendCommand(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_WBFFPLoader2::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return sendCommandEx(devHandle, devCtx, cmdSetType, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_WBFFPLoader2::sendCommand(void* devHandle, void* devCtx, const uint8_t* command, size_t commandLength,
                                        uint8_t* out, size_t* outLength) {
    if (!m_link->present() || command == nullptr || outLength == nullptr) return COSRet::BASEAPI_INVALID;
    // Sent as a ready module packet, unchanged and in clear.
    return DevAPI_PassThrough<CmdSet_SModuleBin>(*m_link, devHandle, devCtx,
                                                 {command, commandLength, out, outLength});
}

// The kind is never read; every kind takes the same byte-stream path.
COSRet DevAPI_WBFFPLoader2::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE, const uint8_t* command,
                                          size_t commandLength, uint8_t* out, size_t* outLength) {
    // The loader takes every pass-through as a byte stream.
    if (!m_link->present() || command == nullptr || outLength == nullptr) return COSRet::BASEAPI_INVALID;
    return DevAPI_PassThrough<CmdSet_BinStream>(*m_link, devHandle, devCtx, {command, commandLength, out, outLength});
}
