#pragma once
// One command of one encoding family with the reply that comes back for it.
//
// An API class builds two sets of the same class for an exchange: an out set,
// filled by compose, that the transport's codec turns into frame bytes, and
// an in set, prepared with resetInData, into which the codec puts the reply
// data and the reply's status. Codecs decide how to frame a set by its name
// ("CMDSET_" and the set's word), which each subclass fixes.
//
// Borrowed data: a set keeps the caller's pointer without copying, so the
// caller keeps the bytes alive until the exchange has ended.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "COSReturnCode.h"

class CmdSet {
public:
    // The capacity of a reply buffer.
    static constexpr size_t REPLY_BUFFER_SIZE = 102400;

    explicit CmdSet(std::string setName) : name(std::move(setName)) {}
    virtual ~CmdSet() = default;
    CmdSet(const CmdSet&) = delete;
    CmdSet& operator=(const CmdSet&) = delete;

    const std::string& getName() const { return name; }

    // Prepares the set to receive a reply: allocates the reply buffer on
    // first use (an existing one is kept as it is) and sets inLen to its
    // capacity. Call it before each exchange, and again before resending on
    // the same set.
    COSRet resetInData();

    // Before an exchange the capacity of inData, after it the number of reply
    // data bytes.
    size_t inLen = 0;
    // The reply data; null until resetInData.
    std::unique_ptr<uint8_t[]> inData;

protected:
    // The check of the sets that carry a command code with optional data:
    // data and length are both given or both absent.
    static bool codedDataValid(const uint8_t* data, size_t len) {
        return (data == nullptr) == (len == 0);
    }

private:
    std::string name;
};

// A set whose command is a block of borrowed bytes (a stream, a packet the
// caller built, text). A null block is accepted only with length 0.
class CmdSet_Bytes : public CmdSet {
public:
    COSRet compose(const uint8_t* bytes, size_t len);

    const uint8_t* data = nullptr;
    size_t dataLen = 0;

protected:
    using CmdSet::CmdSet;
};

// A block of borrowed bytes whose reply carries a status word.
class CmdSet_StatusWordBytes : public CmdSet_Bytes {
public:
    uint16_t sw = 0;  // reply: the status word

protected:
    using CmdSet_Bytes::CmdSet_Bytes;
};

// A set whose command is a command code followed by optional borrowed data,
// and whose reply carries a status byte.
class CmdSet_CodedBytes : public CmdSet {
public:
    // Data and length are both given or both absent; otherwise ARGUMENTBAD
    // and nothing is stored.
    COSRet compose(uint8_t code, const uint8_t* bytes, size_t len);

    uint8_t cmd = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;
    uint8_t status = 0;  // reply: the device's status byte

protected:
    using CmdSet::CmdSet;
};
