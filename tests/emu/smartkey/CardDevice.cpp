// The key as a whole: label, device information, random numbers, device
// authentication and its key, and the clear of the user COS.
#include <algorithm>

#include "CardEngine.h"

namespace skemu {

namespace {

constexpr size_t kDevInfoSize = 234;
constexpr uint32_t kSymCaps = 0x0000041F;   // SM4 in ECB, CBC, CFB, OFB and MAC mode
constexpr uint32_t kAsymCaps = 0x00030700;  // RSA, SM2 signatures, exchange and encryption
constexpr uint32_t kHashCaps = 0x00000007;  // SM3, SHA-1, SHA-256
constexpr uint32_t kDevAuthAlg = 0x00000401;

void putText(Bytes& out, const std::string& text, size_t width) {
    Bytes field(width, 0);
    std::copy_n(text.begin(), std::min(width, text.size()), field.begin());
    append(out, field);
}

// P2 of the device authentication commands: 0 SM4; SM1 (2) and SSF33 (1)
// are not on this key.
void checkAuthAlg(const Command& c) {
    if (c.p1 != 0) fail(sw::WRONG_P1P2);
    if (c.p2 == 1 || c.p2 == 2) fail(sw::NOT_SUPPORTED);
    if (c.p2 != 0) fail(sw::WRONG_P1P2);
}

}  // namespace

Reply SmartKeyCard::Engine::setLabel(const Command& c) {
    if (c.data.size() > 32) fail(sw::WRONG_LENGTH);
    label.assign(c.data.begin(), c.data.end());
    return {};
}

Reply SmartKeyCard::Engine::getDevInfo(const Command&) {
    Bytes out;
    putBe16(out, 0x0100);  // version 1.0
    putBe16(out, 0);
    putText(out, config.manufacturer, 64);
    putText(out, config.issuer, 64);
    putText(out, label, 32);
    putText(out, config.serialNumber, 32);
    out.push_back(config.hardwareVersion[0]);
    out.push_back(config.hardwareVersion[1]);
    out.push_back(config.firmwareVersion[0]);
    out.push_back(config.firmwareVersion[1]);
    putBe32(out, kSymCaps);
    putBe32(out, kAsymCaps);
    putBe32(out, kHashCaps);
    putBe32(out, kDevAuthAlg);
    putBe32(out, config.totalSpace);
    putBe32(out, config.totalSpace - usedSpace());
    out.resize(kDevInfoSize, 0);
    return {out};
}

// As many random bytes as Le asks; the first eight are the challenge that
// the next command may spend.
Reply SmartKeyCard::Engine::genRandom(const Command& c) {
    const size_t n = c.le.value_or(0);
    Bytes out = randomBytes(n);
    if (n >= 8) challenge = Bytes(out.begin(), out.begin() + 8);
    return {out};
}

// The authentication data is the challenge, padded with eight zero bytes,
// enciphered with SM4-ECB under the device authentication key.
Reply SmartKeyCard::Engine::devAuth(const Command& c) {
    checkAuthAlg(c);
    if (c.data.size() != 16) fail(sw::WRONG_LENGTH);
    Bytes block = takeChallenge();
    block.resize(16, 0);
    std::optional<Bytes> expected = sm4(Sm4Mode::Ecb, true, devAuthKey, {}, block, false);
    wipe(block);
    if (!expected || !sameBytes(*expected, c.data)) {
        devAuthenticated = false;
        return {{}, 0x6300};
    }
    devAuthenticated = true;
    return {};
}

// 80 12: the new key in plain, once the device is authenticated. 84 12: the
// new key enciphered with SM4-ECB under the current one, with the MAC of the
// current key over a fresh challenge.
Reply SmartKeyCard::Engine::changeDevAuthKey(const Command& c) {
    if (c.cla == 0x80) {
        if (c.p1 != 0 || c.p2 != 0) fail(sw::WRONG_P1P2);
        if (!devAuthenticated) fail(sw::SECURITY);
        if (c.data.size() != 16) fail(sw::WRONG_LENGTH);
        devAuthKey = c.data;
        return {};
    }
    checkAuthAlg(c);
    if (c.data.size() != 20) fail(sw::WRONG_LENGTH);
    const Bytes challengeBytes = takeChallenge();
    if (!checkMac(c, devAuthKey, challengeBytes)) fail(0x6988);
    std::optional<Bytes> key = sm4(Sm4Mode::Ecb, false, devAuthKey, {}, Bytes(c.data.begin(), c.data.begin() + 16),
                                   false);
    if (!key) fail(sw::WRONG_DATA);
    devAuthKey = std::move(*key);
    return {};
}

// With the guard block the firmware expects, the user COS is gone: every
// application with its files and containers, and what the key held.
Reply SmartKeyCard::Engine::clearCos(const Command& c) {
    if (c.p1 != 0 || c.p2 != 0) fail(sw::WRONG_P1P2);
    if (!sameBytes(c.data, clearGuard)) fail(sw::SECURITY);
    powerCycle();
    apps.clear();
    label = config.label;
    if (fingerSensor) fingerSensor->clear();
    return {};
}

}  // namespace skemu
