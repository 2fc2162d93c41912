// The connect set-up of the secure match-on-host device class against a
// scripted module: what it sends, and a signature of the wrong size or of
// the wrong key failing the connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COSInstance.h"
#include "DevAPI_WBFMOSFPModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

// Revision 1 firmware: no link cipher, so the challenge goes in clear.
Bytes deviceInfo() {
    Bytes d{0x00, 0x00, 0x00, 0x01, 0x20, 0x01};
    const std::string serial = "VT209SCRIPTEDMOS0000000000000063";
    d.insert(d.end(), serial.begin(), serial.end());
    return d;
}

TEST(SecureHostModuleConnect, ASignatureOfAnotherSizeOrKeyFailsTheConnect) {
    struct Case {
        const char* name;
        size_t signatureBytes;
        COSRet expected;
    };
    const Case cases[] = {
        {"65 bytes do not fit the signature", 65, COSRet::BUFFER_TOO_SMALL},
        {"63 bytes are no signature", 63, COSRet::CRYPTO_FAIL},
        {"64 bytes not signed with the key", 64, COSRet::CRYPTO_FAIL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedConnection c(63);
        auto* dev = dynamic_cast<DevAPI_WBFMOSFPModule*>(c.ctx->cosInstance->devAPI());
        ASSERT_NE(dev, nullptr);
        c.script->always(0xA1, reply(0x00, deviceInfo()));
        c.script->always(0xB1, reply(0x00, Bytes(16, 0x5A)));
        c.script->always(0xB4, reply(0x00, Bytes(k.signatureBytes, 0x11)));
        const std::string name = "module0";
        EXPECT_EQ(dev->initdevice(c.handle, nullptr, reinterpret_cast<const uint8_t*>(name.data()), name.size()),
                  k.expected);
        const std::vector<Sent> sent = c.sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0], (Sent{0xA1, {}}));
        EXPECT_EQ(sent[1], (Sent{0xB1, {}}));
        EXPECT_EQ(sent[2].cmd, 0xB4);
        EXPECT_EQ(sent[2].data.size(), 32u);
    }
}

}  // namespace
