#pragma once
// The fixture of the smart-key conformance suite: a fresh emulated key per
// case, wired to the class of the case's channel.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "SkCrypto.h"
#include "SkfRig.h"
#include "SmartKeyCard.h"

namespace skftest {

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) { return cat({be16(v >> 16), be16(v & 0xFFFF)}); }
// A reply of the key: data, then the status word.
inline Bytes answer(const Bytes& data, uint16_t sw = 0x9000) { return cat({data, be16(sw)}); }

class SkfTest : public ::testing::TestWithParam<Channel> {
protected:
    void SetUp() override {
        card = std::make_shared<skemu::SmartKeyCard>(cardConfig());
        rig = makeRig(GetParam(), card);
        ASSERT_NE(rig, nullptr);
    }

    // The card of every case; a suite that needs another overrides it.
    virtual skemu::CardConfig cardConfig() const { return {}; }

    SKFAPI& api() { return rig->api(); }
    void* dev() { return rig->dev(); }
    void* ctx() { return rig->ctx(); }

    // The APDUs the key received, byte for byte.
    std::vector<Bytes> apdus() const { return card->apdus(); }
    size_t sent() const { return card->apdus().size(); }
    Bytes lastApdu() const {
        const std::vector<Bytes> all = card->apdus();
        return all.empty() ? Bytes{} : all.back();
    }

    // Answers every command with the instruction `ins` by `reply`; the card
    // runs the others.
    void answerIns(uint8_t ins, Bytes reply) {
        card->setResponder([ins, reply](const Bytes& apdu) -> std::optional<Bytes> {
            if (apdu.size() >= 2 && apdu[1] == ins) return reply;
            return std::nullopt;
        });
    }
    // Answers every command by `reply`, whatever it is.
    void answerAll(Bytes reply) {
        card->setResponder([reply](const Bytes&) -> std::optional<Bytes> { return reply; });
    }

    // An application on the card, opened through the object; its handle.
    uint16_t openApp(const skemu::AppSetup& setup) {
        EXPECT_TRUE(card->addApplication(setup));
        _COSAPI_SKF_AppOpenInfo info{};
        const Bytes name = text(setup.name);
        EXPECT_EQ(COSRet::OK, api().openApplication(dev(), ctx(), name.data(), name.size(), &info));
        const std::optional<uint16_t> handle = card->openHandle(setup.name);
        EXPECT_TRUE(handle.has_value());
        card->clearLog();
        return handle.value_or(0);
    }

    // An application opened through the object with its user PIN
    // verified, and a container created in it through the object: what
    // certificates and key pairs need.
    struct ContainerHandles {
        uint16_t app = 0;
        uint16_t con = 0;
    };
    ContainerHandles userContainer(const skemu::AppSetup& setup, const std::string& container) {
        ContainerHandles h;
        h.app = openApp(setup);
        const Bytes pin = text(setup.userPin);
        EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, h.app, pin.data(), pin.size()));
        const Bytes name = text(container);
        EXPECT_EQ(COSRet::OK, api().createContainer(dev(), ctx(), h.app, name.data(), name.size(), &h.con));
        card->clearLog();
        return h;
    }

    // A container's public key as the object exports it: its kind (1 SM2,
    // 0 RSA), bit length and bytes.
    struct ExportedKey {
        uint8_t isEcc = 0xFF;
        uint32_t bits = 0;
        Bytes key;
    };
    ExportedKey exportedKey(const ContainerHandles& h, uint8_t keySelector) {
        ExportedKey k;
        k.key.resize(300);
        size_t length = k.key.size();
        EXPECT_EQ(COSRet::OK,
                  api().exportPublicKey(dev(), ctx(), h.app, h.con, keySelector, &k.isEcc, &k.bits, k.key.data(),
                                        &length));
        k.key.resize(length);
        return k;
    }

    // Device authentication as a caller does it: the key's challenge and
    // eight zero bytes, enciphered under the device key with the card's own
    // cipher.
    COSRet authenticateDevice(const Bytes& deviceKey) {
        uint8_t challenge[8];
        const COSRet r = api().genRandom(dev(), ctx(), challenge, sizeof challenge);
        if (r != COSRet::OK) return r;
        Bytes block(challenge, challenge + 8);
        block.resize(16, 0);
        const std::optional<Bytes> data = skemu::sm4(skemu::Sm4Mode::Ecb, true, deviceKey, {}, block, false);
        if (!data) return COSRet::UNKOWN;
        return api().devAuth(dev(), ctx(), 0x401, data->data(), data->size());
    }

    std::shared_ptr<skemu::SmartKeyCard> card;
    std::unique_ptr<KeyRig> rig;
};

// Runs a suite derived from SkfTest on every channel.
#define SKF_ON_EVERY_CHANNEL(Suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Channels, Suite, ::testing::ValuesIn(skftest::channels()), \
                             [](const ::testing::TestParamInfo<skftest::Channel>& info) { \
                                 return skftest::channelName(info.param);               \
                             })

}  // namespace skftest
