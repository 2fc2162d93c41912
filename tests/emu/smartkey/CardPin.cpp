// PINs of an application: their state, verification by challenge, change
// and reset under secure messaging, and the application's security state.
#include "CardEngine.h"

namespace skemu {

namespace {

uint8_t pinTypeOf(const Command& c) {
    if (c.p1 != 0 || c.p2 > 1) fail(sw::WRONG_P1P2);
    return c.p2;
}

// A wrong PIN costs one retry; the status word tells how many are left.
Reply failedAttempt(PinRecord& pin, bool& verified) {
    verified = false;
    if (pin.remaining > 0) --pin.remaining;
    return {{}, static_cast<uint16_t>(sw::PIN_WRONG | pin.remaining)};
}

// The plaintext of a protected block: a little-endian 16-bit length, the
// bytes, 0x80 and zeros.
Bytes unprotect(const Bytes& plain) {
    if (plain.size() < 3) fail(sw::WRONG_DATA);
    const size_t n = static_cast<size_t>(plain[0] | plain[1] << 8);
    if (n + 3 > plain.size() || plain[2 + n] != 0x80) fail(sw::WRONG_DATA);
    for (size_t i = 3 + n; i < plain.size(); ++i) {
        if (plain[i] != 0) fail(sw::WRONG_DATA);
    }
    return Bytes(plain.begin() + 2, plain.begin() + 2 + static_cast<long>(n));
}

}  // namespace

Reply SmartKeyCard::Engine::getPinInfo(const Command& c) {
    const uint8_t type = pinTypeOf(c);
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    r.end();
    const PinRecord& pin = type == 0 ? appOf(app).admin : appOf(app).user;
    return {{pin.maxRetries, pin.remaining, static_cast<uint8_t>(pin.isDefault ? 1 : 0)}};
}

// The host proves the PIN by the SM4-ECB encryption, under its PIN key, of
// the protected block of the challenge: 08 00, the challenge, 80, 00 * 5.
Reply SmartKeyCard::Engine::verifyPin(const Command& c) {
    const uint8_t type = pinTypeOf(c);
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const Bytes proof = r.take(16);
    r.end();
    PinRecord& pin = type == 0 ? appOf(app).admin : appOf(app).user;
    bool& verified = type == 0 ? app.adminVerified : app.userVerified;
    if (pin.remaining == 0) fail(sw::PIN_LOCKED);
    Bytes block = {0x08, 0x00};
    append(block, takeChallenge());
    block.push_back(0x80);
    block.resize(16, 0x00);
    std::optional<Bytes> expected = sm4(Sm4Mode::Ecb, true, pin.key, {}, block, false);
    wipe(block);
    if (!expected || !sameBytes(*expected, proof)) return failedAttempt(pin, verified);
    pin.remaining = pin.maxRetries;
    verified = true;
    return {};
}

// changePin (84 16, the PIN's own key) and unlockPin (84 1A, the
// administrator's key, which sets the user PIN): the new PIN block comes
// enciphered under the key and the command carries that key's MAC over a
// fresh challenge. A MAC that does not check out is a wrong PIN.
Reply SmartKeyCard::Engine::changePin(const Command& c) {
    const uint8_t type = pinTypeOf(c);
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const Bytes cipher = r.take(32);
    r.take(4);
    r.end();
    AppRecord& rec = appOf(app);
    PinRecord& keyPin = (c.ins == 0x1A || type == 0) ? rec.admin : rec.user;
    bool& keyVerified = (c.ins == 0x1A || type == 0) ? app.adminVerified : app.userVerified;
    PinRecord& target = c.ins == 0x1A ? rec.user : keyPin;
    if (keyPin.remaining == 0) fail(sw::PIN_LOCKED);
    const Bytes challengeBytes = takeChallenge();
    if (!checkMac(c, keyPin.key, challengeBytes)) return failedAttempt(keyPin, keyVerified);
    keyPin.remaining = keyPin.maxRetries;

    std::optional<Bytes> plain = sm4(Sm4Mode::Ecb, false, keyPin.key, {}, cipher, false);
    if (!plain) fail(sw::WRONG_DATA);
    Bytes block = unprotect(*plain);
    wipe(*plain);
    if (block.size() > 16) fail(sw::WRONG_DATA);
    block.resize(16, 0x00);
    target.key = pinKeyOf(block);
    wipe(block);
    target.remaining = target.maxRetries;
    target.isDefault = false;
    if (c.ins == 0x1A) app.userVerified = false;
    return {};
}

Reply SmartKeyCard::Engine::unlockPin(const Command& c) {
    if (c.p1 != 0 || c.p2 != 0) fail(sw::WRONG_P1P2);
    return changePin(c);
}

Reply SmartKeyCard::Engine::clearSecureState(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    r.end();
    app.adminVerified = false;
    app.userVerified = false;
    return {};
}

}  // namespace skemu
