// Files inside an application: create, delete, list, information, and reads
// and writes in chunks of one command each.
//
// A chunk carries its file offset in a 16-bit field, so a read or write
// reaches the first 65,536 bytes of a file only. A range that ends beyond
// them is refused before anything is sent: a wrapped offset field would
// read the start of the file, or write over it.
#include <cstring>
#include <vector>

#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_CREATE_FILE = 0x30;
constexpr uint8_t INS_DELETE_FILE = 0x32;
constexpr uint8_t INS_ENUM_FILES = 0x34;
constexpr uint8_t INS_GET_FILE_INFO = 0x36;
constexpr uint8_t INS_READ_FILE = 0x38;
constexpr uint8_t INS_WRITE_FILE = 0x3A;

constexpr size_t FILE_ATTR_SIZE = 44;
constexpr size_t FILE_INFO_SIZE = 12;
// The file range the 16-bit offset field can reach.
constexpr size_t FILE_REACH = 0x10000;
constexpr size_t FIELD16_MAX = 0xFFFF;
// A read command asks for this many bytes of the file.
constexpr size_t READ_CHUNK = 4096;
// A write command carries at most this many bytes of name and contents.
constexpr size_t WRITE_CHUNK_BUDGET = 4086;

bool withinReach(size_t offset, size_t length) { return offset <= FILE_REACH && length <= FILE_REACH - offset; }

}  // namespace

COSRet SKFAPI_SKFCore::createFile(void* dev, void* ctx, uint16_t appId, const _COSAPI_SKF_FileAttr* attr) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (attr == nullptr) return COSRet::ARGUMENTBAD;
    uint8_t data[FILE_ATTR_SIZE];
    std::memcpy(data, attr->FileName, 32);
    putBe32(data + 32, attr->FileSize);
    putBe32(data + 36, attr->ReadRights);
    putBe32(data + 40, attr->WriteRights);
    return transmit(dev, ctx, *framing,
                    withData(header(INS_CREATE_FILE, static_cast<uint8_t>(appId >> 8), static_cast<uint8_t>(appId)),
                             data, sizeof data),
                    nullptr);
}

COSRet SKFAPI_SKFCore::deleteFile(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (name == nullptr || length == 0) return COSRet::ARGUMENTBAD;
    return transmit(dev, ctx, *framing,
                    withData(header(INS_DELETE_FILE, static_cast<uint8_t>(appId >> 8), static_cast<uint8_t>(appId)),
                             name, length),
                    nullptr);
}

COSRet SKFAPI_SKFCore::enumFiles(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (length == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    r = transmit(dev, ctx, *framing,
                 withLe(header(INS_ENUM_FILES, static_cast<uint8_t>(appId >> 8), static_cast<uint8_t>(appId)), 0),
                 &reply);
    if (r != COSRet::OK) return r;
    return deliverList(reply, names, length);
}

COSRet SKFAPI_SKFCore::getFileInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                   _COSAPI_SKF_FileInfo* info) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (name == nullptr || length == 0 || info == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    r = transmit(dev, ctx, *framing,
                 withLe(withData(header(INS_GET_FILE_INFO, static_cast<uint8_t>(appId >> 8),
                                        static_cast<uint8_t>(appId)),
                                 name, length),
                        FILE_INFO_SIZE),
                 &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() != FILE_INFO_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    info->FileSize = be32(reply.data());
    info->ReadRights = be32(reply.data() + 4);
    info->WriteRights = be32(reply.data() + 8);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::readFile(void* dev, void* ctx, uint16_t appId, size_t offset, size_t size,
                                const uint8_t* name, size_t nameLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    // The name's length travels in a 16-bit field: a longer name would be
    // cut to another name.
    if (name == nullptr || nameLen == 0 || nameLen > FIELD16_MAX) return COSRet::ARGUMENTBAD;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    if (!withinReach(offset, size)) return COSRet::ARGUMENTBAD;
    // The caller names the size, so the buffer is checked before anything
    // is sent, and a size query sends nothing.
    if (size > *outLen) return COSRet::BUFFER_TOO_SMALL;
    if (out == nullptr) {
        *outLen = size;
        return COSRet::OK;
    }
    if (size == 0) return COSRet::OK;

    // Each chunk: the application, the chunk's offset and length, the name.
    std::vector<uint8_t> data(8 + nameLen);
    putBe16(data.data(), appId);
    putBe16(data.data() + 6, static_cast<uint32_t>(nameLen));
    std::memcpy(data.data() + 8, name, nameLen);
    for (size_t done = 0; done < size;) {
        const size_t chunk = size - done < READ_CHUNK ? size - done : READ_CHUNK;
        putBe16(data.data() + 2, static_cast<uint32_t>(offset + done));
        putBe16(data.data() + 4, static_cast<uint32_t>(chunk));
        // Every chunk announces the whole size; 65,536 goes as Le 00 00, which
        // the extended form reads as 65,536.
        Reply reply;
        r = transmit(dev, ctx, *framing,
                     withLe(withData(header(INS_READ_FILE), data.data(), data.size()), size & FIELD16_MAX), &reply);
        if (r != COSRet::OK) return r;
        // Exactly the chunk, or the caller would get bytes the key never sent
        // for this read, or the next chunk's place overwritten.
        if (reply.size() != chunk) return COSRet::RECEIVE_DATA_INVALID;
        std::memcpy(out + done, reply.data(), chunk);
        done += chunk;
    }
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::writeFile(void* dev, void* ctx, uint16_t appId, size_t offset, const uint8_t* name,
                                 size_t nameLen, const uint8_t* data, size_t dataLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (name == nullptr || dataLen == 0 || data == nullptr) return COSRet::ARGUMENTBAD;
    // A chunk holds the name and at least one byte of the contents.
    if ((nameLen & FIELD16_MAX) == 0 || nameLen >= WRITE_CHUNK_BUDGET) return COSRet::ARGUMENTBAD;
    if (!withinReach(offset, dataLen)) return COSRet::ARGUMENTBAD;

    // Each chunk: the application, the chunk's offset, the name, the
    // chunk's length and contents; a full one is 4094 bytes whatever the name.
    const size_t budget = WRITE_CHUNK_BUDGET - nameLen;
    std::vector<uint8_t> chunkData(8 + nameLen + budget);
    putBe16(chunkData.data(), appId);
    putBe16(chunkData.data() + 4, static_cast<uint32_t>(nameLen));
    std::memcpy(chunkData.data() + 6, name, nameLen);
    uint8_t* const lengthField = chunkData.data() + 6 + nameLen;
    for (size_t done = 0; done < dataLen;) {
        const size_t chunk = dataLen - done < budget ? dataLen - done : budget;
        putBe16(chunkData.data() + 2, static_cast<uint32_t>(offset + done));
        putBe16(lengthField, static_cast<uint32_t>(chunk));
        std::memcpy(lengthField + 2, data + done, chunk);
        r = transmit(dev, ctx, *framing, withData(header(INS_WRITE_FILE), chunkData.data(), 8 + nameLen + chunk),
                     nullptr);
        if (r != COSRet::OK) return r;
        done += chunk;
    }
    return COSRet::OK;
}
