/*
 * Implements the customer key's two test operations over its transport. getQuantumKeyUsage sends
 * one command carrying the key index and assembles a 32-bit counter from the reply. writeIndexFile
 * splits each record into three parts and sends each part as a raw binary stream behind a 4-byte
 * header of block number, part number and tag. Each call first opens a fresh session in its
 * protocol parameters, and every command of that call reuses it. The parser object is only checked
 * for presence; the reply status word is mapped by RecvParser_SKF's static receiveData2COSRet.
 */
#include "TestAPI_Z581Quenta.h"

#include <algorithm>
#include <new>
#include <vector>

#include "BaseAPIEx_Z581Quenta.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_Z581QuentaCustom.h"

namespace {

// Class byte of the key-usage command.
constexpr uint8_t CLA = 0x80;
// Byte 3 of each part's header.
constexpr uint8_t PART_TAGS[3] = {0x0C, 0x0C, 0x08};
// Bytes before each part's payload: block number high byte, block number low byte, part number,
// then the part's tag.
constexpr size_t PART_HEADER = 4;

}  // namespace

// The parser is allocated without throwing, so a failed allocation leaves it null and both
// operations then return RECVPARSER_INVALID.
TestAPI_Z581Quenta::TestAPI_Z581Quenta(BaseAPIEx_Z581Quenta* transport)
    : m_transport(transport), m_parser(new (std::nothrow) RecvParser_SKF) {}

TestAPI_Z581Quenta::~TestAPI_Z581Quenta() = default;

COSRet TestAPI_Z581Quenta::getQuantumKeyUsage(void* devHandle, void* devCtx, uint8_t keyIndex, uint32_t* usage) {
    // The checks run in this order: a null transport is reported before a missing parser or a null
    // output.
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    if (usage == nullptr) return COSRet::ARGUMENTBAD;
    ProtocalParam_Z581Quenta param;
    COSRet r = param.newSession();
    if (r != COSRet::OK) return r;
    CmdSet_UKeyEx out;
    CmdSet_UKeyEx in;
    // The command's only data is the one key-index byte, and both parameters are zero.
    if ((r = out.compose(CLA, INS_KEY_USAGE, 0x00, 0x00, &keyIndex, 1)) != COSRet::OK) return r;
    if ((r = in.resetInData()) != COSRet::OK) return r;
    r = m_transport->sendCommand(devHandle, devCtx, nullptr, nullptr, &param, &out, &in);
    if (r != COSRet::OK) return r;
    // A transport success still needs a good status word in the reply before its data is read.
    if ((r = RecvParser_SKF::receiveData2COSRet(in.sw)) != COSRet::OK) return r;
    // At least 8 bytes are needed because the counter reads byte 7.
    if (in.inLen < KEY_USAGE_REPLY_MIN) return COSRet::RECEIVE_DATA_INVALID;
    // For reply bytes d[7]=0x01, d[1]=0x02, d[2]=0x03 and d[3]=0x04 the counter is 0x01020304;
    // byte 0 and bytes 4 to 6 are not used.
    const uint8_t* d = in.inData.get();
    *usage = static_cast<uint32_t>(d[7]) << 24 | static_cast<uint32_t>(d[1]) << 16 |
             static_cast<uint32_t>(d[2]) << 8 | d[3];
    return COSRet::OK;
}

COSRet TestAPI_Z581Quenta::writeIndexFile(void* devHandle, void* devCtx, uint8_t fileIndex, uint16_t count,
                                          uint8_t* records) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (m_parser == nullptr) return COSRet::RECVPARSER_INVALID;
    if (records == nullptr || fileIndex >= INDEX_FILE_LIMIT) return COSRet::ARGUMENTBAD;
    // A zero count sends nothing and opens no session.
    if (count == 0) return COSRet::OK;
    // One session for the whole file.
    ProtocalParam_Z581QuentaCustom param;
    COSRet r = param.newSession();
    if (r != COSRet::OK) return r;
    std::vector<uint8_t> command;
    try {
        // Sized once for the largest part, 4 + 3072 bytes; the shorter last part fills only the
        // first 4 + 2050 bytes.
        command.resize(PART_HEADER + INDEX_PART_SIZES[0]);
    } catch (const std::bad_alloc&) {
        return COSRet::HOST_MEMORY;
    }
    // The first block is the low 16 bits of fileIndex * count, so file 2 with 100 records starts
    // at block 200; each further record takes the next block, and the 16-bit counter wraps past
    // 0xFFFF.
    uint16_t block = static_cast<uint16_t>(static_cast<uint32_t>(fileIndex) * count);
    for (size_t record = 0; record < count; ++record, ++block) {
        // Record r starts r * 8194 bytes into the caller's buffer, so the buffer must hold count
        // full records.
        const uint8_t* bytes = records + record * INDEX_RECORD_SIZE;
        size_t offset = 0;
        // The three parts cover offsets 0 to 3071, 3072 to 6143 and 6144 to 8193, which together
        // make up the whole 8194-byte record.
        for (size_t part = 0; part < 3; ++part) {
            const size_t n = INDEX_PART_SIZES[part];
            command[0] = static_cast<uint8_t>(block >> 8);
            command[1] = static_cast<uint8_t>(block);
            command[2] = static_cast<uint8_t>(part);
            command[3] = PART_TAGS[part];
            std::copy(bytes + offset, bytes + offset + n, command.begin() + PART_HEADER);
            offset += n;
            CmdSet_BinStream out;
            CmdSet_BinStream in;
            // Only PART_HEADER + n bytes go out, so bytes left over from a longer earlier part are
            // never sent.
            if ((r = out.compose(command.data(), PART_HEADER + n)) != COSRet::OK) return r;
            if ((r = in.resetInData()) != COSRet::OK) return r;
            // The frame's own checks (magic, status, session echo, checksum)
            // are the whole verdict on a part.
            r = m_transport->sendCommand(devHandle, devCtx, nullptr, nullptr, &param, &out, &in);
            // The first failing part's code is returned, and no later part or record is tried.
            if (r != COSRet::OK) return r;
        }
    }
    return COSRet::OK;
}
