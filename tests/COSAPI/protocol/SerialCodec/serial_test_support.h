#pragma once
// Test support for the serial codecs and transports: frames as bytes, and a
// line whose far end is a device model, opened through DeviceIo as the
// serial device type.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "framing_test_support.h"
#include "CmdProtocal.h"
#include "CmdSet.h"
#include "DeviceIo.h"
#include "SerialDevice.h"
#include "SerialModels.h"

namespace serialtest {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using serialemu::Answer;
using serialemu::Chunk;
using serialemu::Millis;

// The serial device type of the DeviceIo table.
constexpr int32_t SERIAL_DEVTYPE = 0x14;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The frame a codec writes for a set; fails the test on an error.
inline Bytes wrap(CmdProtocal& codec, const CmdSet& set, const CmdCryptParam* crypt = nullptr) {
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, codec.wrapCmd(crypt, nullptr, &set, nullptr, &n));
    Bytes out(n);
    EXPECT_EQ(COSRet::OK, codec.wrapCmd(crypt, nullptr, &set, out.data(), &n));
    out.resize(n);
    return out;
}

inline COSRet unwrap(CmdProtocal& codec, const Bytes& reply, CmdSet& set, const CmdCryptParam* crypt = nullptr) {
    set.resetInData();
    return codec.unwrapCmd(crypt, nullptr, reply.data(), reply.size(), &set);
}

inline Bytes replyData(const CmdSet& set) { return Bytes(set.inData.get(), set.inData.get() + set.inLen); }

// The SDK-level link key of the tests, as the device model holds it.
inline serialemu::LinkKey deviceKey() {
    serialemu::LinkKey k;
    std::memcpy(k.key.data(), framingtest::linkKey().data(), 16);
    std::memcpy(k.iv.data(), framingtest::linkIv().data(), 16);
    return k;
}

// A pseudo-terminal whose master a model serves, and the host's DeviceIo
// connection to its slave. Reads time out after `timeoutMs` unless a test
// changes the context; the default leaves room for a slow, loaded machine.
class SerialLine {
public:
    SerialLine(std::shared_ptr<serialemu::SerialDeviceModel> model, uint64_t timeoutMs = 10000,
               uint32_t baudRate = 115200)
        : device(pty.master(), std::move(model)) {
        ctx.serial = {baudRate, 0, 3, 0, 0};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = timeoutMs;
        DevEnumElement element{};
        element.devType = SERIAL_DEVTYPE;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, &ctx, &handle));
    }
    ~SerialLine() {
        if (handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
        }
    }

    // Reads n bytes straight from the line, below every codec.
    Bytes readRaw(size_t n) {
        _deviceContext c = ctx;
        c.mode = DEV_MODE_RECEIVE;
        Bytes out(n);
        size_t len = n;
        EXPECT_EQ(DevRet::OK, DeviceIo_SendCmd_Ex(handle, &c, nullptr, 0, out.data(), &len));
        return out;
    }

    serialemu::PtyPair pty;
    serialemu::SerialDevice device;
    _cosDeviceContext ctx{};
    DevHandle* handle = nullptr;
};

}  // namespace serialtest
