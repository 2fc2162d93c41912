/*
 * Parses and builds the card's extended-form APDUs. parseCommand checks the header and then reads
 * the rest according to the Body the caller gives for the INS: either a lone Le, or an Lc with its
 * data and an optional Le. A refusal comes back as a status word with no command. encodeCommand
 * writes the same layout, and encodeReply appends the status word to the reply data.
 */
#include "Apdu.h"

namespace skemu {

ParsedCommand parseCommand(const Bytes& apdu, Body body) {
    ParsedCommand out;
    // Fewer than four bytes cannot hold the header.
    if (apdu.size() < 4) {
        out.sw = sw::WRONG_LENGTH;
        return out;
    }
    Command c;
    c.cla = apdu[0];
    c.ins = apdu[1];
    c.p1 = apdu[2];
    c.p2 = apdu[3];
    // A bare header has neither Lc nor Le, so le stays absent.
    if (apdu.size() == 4) {
        out.command = std::move(c);
        return out;
    }
    // Any longer command needs the zero byte and a 16-bit field, 7 bytes in all, so 5- or 6-byte
    // commands are refused.
    if (apdu.size() < 7 || apdu[4] != 0x00) {
        out.sw = sw::WRONG_LENGTH;
        return out;
    }
    const uint16_t field = be16(apdu.data() + 5);
    if (body == Body::Le) {
        // The Le form must be exactly seven bytes; trailing bytes are refused.
        if (apdu.size() != 7) {
            out.sw = sw::WRONG_LENGTH;
            return out;
        }
        c.le = field;
        out.command = std::move(c);
        return out;
    }
    const size_t after = apdu.size() - 7;
    // after is the count of bytes past the Lc field. It must equal Lc, or Lc + 2 when an Le
    // follows; for example 00 00 03 AA BB CC 01 00 gives after = 5 and Le 0x0100.
    if (after != field && after != static_cast<size_t>(field) + 2) {
        out.sw = sw::WRONG_LENGTH;
        return out;
    }
    c.data.assign(apdu.begin() + 7, apdu.begin() + 7 + field);
    if (after == static_cast<size_t>(field) + 2) c.le = be16(apdu.data() + 7 + field);
    out.command = std::move(c);
    return out;
}

Bytes encodeCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, bool hasData,
                    std::optional<uint16_t> le) {
    Bytes out = {cla, ins, p1, p2};
    // The zero byte comes before Lc or Le; hasData with empty data still writes Lc 00 00.
    if (hasData || le) out.push_back(0x00);
    if (hasData) {
        putBe16(out, static_cast<uint32_t>(data.size()));
        append(out, data);
    }
    if (le) putBe16(out, *le);
    return out;
}

Bytes encodeReply(const Bytes& data, uint16_t status) {
    Bytes out = data;
    putBe16(out, status);
    return out;
}

}  // namespace skemu
