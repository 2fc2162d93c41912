// The raw serial device (COS type 142): the caller's bytes out as they are,
// a reply of the announced length back, against a device that takes 5-byte
// commands.
#include <gtest/gtest.h>

#include <vector>

#include "COSAPI.h"
#include "SerialModels.h"
#include "serial_loader_support.h"

namespace {

using loaderline::Bytes;
using loaderline::hex;
using loaderline::Line;

// Answers each 5-byte command with the bytes its last byte names: 0x03
// three bytes, 0x02 two.
std::shared_ptr<serialemu::RawLineModel> device() {
    return std::make_shared<serialemu::RawLineModel>(5, [](const Bytes& cmd, size_t) {
        Bytes reply;
        for (uint8_t i = 0; i < cmd.back(); ++i) reply.push_back(static_cast<uint8_t>(0xA0 + i));
        return serialemu::now(reply);
    });
}

TEST(SerialSimple, RawExchangeReadsTheAnnouncedLength) {
    auto model = device();
    Line line(model, 300);
    ASSERT_EQ(line.connect(142), COSRet::OK);

    const Bytes cmd = hex("0102030403");
    uint8_t out[8] = {};
    size_t outLength = 3;
    ASSERT_EQ(COSAPI_SendCommand(line.handle, &line.ctx, cmd.data(), cmd.size(), out, &outLength), COSRet::OK);
    EXPECT_EQ(Bytes(out, out + outLength), hex("A0A1A2"));
    EXPECT_EQ(model->frames().back(), cmd);

    // Kind 2 the same; a null buffer still reads the reply.
    outLength = 4;
    const Bytes four = hex("0102030404");
    ASSERT_EQ(COSAPI_SendCommandEx(line.handle, &line.ctx, COSAPI_CMDSET_BINSTREAM, four.data(), four.size(), nullptr,
                                   &outLength),
              COSRet::OK);
    EXPECT_EQ(outLength, 4u);

    // A device that sends two bytes of three: the time-out.
    const Bytes two = hex("0102030402");
    outLength = 3;
    EXPECT_EQ(COSAPI_SendCommand(line.handle, &line.ctx, two.data(), two.size(), out, &outLength), COSRet::DEV_TIMEOUT);
}

TEST(SerialSimple, RefusalsLeaveTheLineQuiet) {
    auto model = device();
    Line line(model, 300);
    ASSERT_EQ(line.connect(142), COSRet::OK);
    const Bytes cmd = hex("0102030403");
    uint8_t out[4];
    struct Case {
        const char* what;
        _COSAPI_CMDSET_TYPE kind;  // 0: sendCommand
        const uint8_t* command;
        size_t announced;
        bool nullLength;
        COSRet result;
    } cases[] = {
        {"kind 1", COSAPI_CMDSET_SMODULE, cmd.data(), 3, false, COSRet::NOT_SUPPORTED},
        {"no command", 0, nullptr, 3, false, COSRet::BASEAPI_INVALID},
        {"no length", COSAPI_CMDSET_BINSTREAM, cmd.data(), 3, true, COSRet::BASEAPI_INVALID},
        {"nothing to read", 0, cmd.data(), 0, false, COSRet::ARGUMENTBAD},
        {"beyond one read", 0, cmd.data(), 102401, false, COSRet::BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        size_t outLength = c.announced;
        size_t* length = c.nullLength ? nullptr : &outLength;
        const COSRet r =
            c.kind == 0 ? COSAPI_SendCommand(line.handle, &line.ctx, c.command, cmd.size(), out, length)
                        : COSAPI_SendCommandEx(line.handle, &line.ctx, c.kind, c.command, cmd.size(), out, length);
        EXPECT_EQ(r, c.result) << c.what;
    }
    for (uint32_t mask : {0u, 0x10u}) {
        _COSAPI_DevInfo info{};
        EXPECT_EQ(COSAPI_GetDeviceInfo(line.handle, &line.ctx, mask, &info), COSRet::NOT_SUPPORTED);
    }
    EXPECT_TRUE(line.device.received().empty());
}

}  // namespace
