/*
 * Emulates the lock module's package handling. onHostWrite checks each host package's header,
 * length and sum, records it as a LockCommand, updates the loader and erase flags, and answers
 * with an acknowledgement built by ackPackage. A test can replace the next answer's code through
 * nextCode, or the whole reply through nextRaw; nextRaw takes precedence, and each is used only
 * once.
 */
#include "LockModuleUsbDevice.h"

#include <utility>

namespace lockusbemu {

namespace {

// Sums the bytes in [from, to) and keeps the low 16 bits, so a total past 0xFFFF wraps.
uint16_t sumOf(const Bytes& b, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i) s += b[i];
    return static_cast<uint16_t>(s);
}

}  // namespace

Bytes ackPackage(uint8_t code) {
    Bytes p = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x03, code};
    // The sum starts at the id byte (index 6) and runs through the code; for code 0 it is
    // 07+00+03+00 = 0x000A.
    const uint16_t s = sumOf(p, 6, p.size());
    p.push_back(static_cast<uint8_t>(s >> 8));
    p.push_back(static_cast<uint8_t>(s));
    return p;
}

std::vector<Bytes> LockModuleUsbDevice::onHostWrite(const Bytes& w) {
    // Header 9 bytes, at least a command byte, the sum.
    if (w.size() < 12 || w[0] != 0xEF || w[1] != 0x01 || w[6] != 0x01) {
        ++badPackages;
        return {};
    }
    // The length counts the command byte, the data and the two sum bytes, so it must be at least 3
    // and the package exactly 9 bytes longer.
    const size_t length = static_cast<size_t>(w[7]) << 8 | w[8];
    if (length < 3 || w.size() != 9 + length) {
        ++badPackages;
        return {};
    }
    const uint16_t sum = static_cast<uint16_t>(w[w.size() - 2] << 8 | w[w.size() - 1]);
    if (sum != sumOf(w, 6, w.size() - 2)) {
        ++badPackages;
        return {};
    }
    LockCommand c;
    c.address.assign(w.begin() + 2, w.begin() + 6);
    c.cmd = w[9];
    c.data.assign(w.begin() + 10, w.end() - 2);
    received.push_back(c);

    uint8_t code = 0x01;
    if (c.cmd == 0xFE && c.data == Bytes{'V', 'T', 'R', 'N'}) {
        inLoader = true;
        code = 0x00;
    } else if (c.cmd == 0x1A && c.data == Bytes{0x01}) {
        userFirmwareErased = true;
        code = 0x00;
    }
    // The flags above still change when a raw reply is set, and a pending nextCode survives past a
    // raw reply.
    if (nextRaw) {
        Bytes raw = std::move(*nextRaw);
        nextRaw.reset();
        return {raw};
    }
    if (nextCode) {
        code = *nextCode;
        nextCode.reset();
    }
    return {ackPackage(code)};
}

}  // namespace lockusbemu
