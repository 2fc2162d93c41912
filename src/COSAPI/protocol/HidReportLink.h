#pragma once
// The report layer that the HID key and HID e-wallet transports share: a
// frame cut into fixed-size reports on the way out, and a reply put together
// from reports on the way in.
//
// Written: a first report of prefix, id (or channel) byte when the layout
// has one, the frame length as a big-endian 16-bit number and as many frame
// bytes as fit after a 3-byte header (whether or not the id byte is there);
// then continuation reports of prefix, a sequence byte (0, 1, 2 ... as an
// 8-bit counter) and the next frame bytes. Every report is one DeviceIo
// write of exactly reportSize bytes, zero-filled after its content.
//
// Read: reports of reportSize bytes are read until the first report of the
// reply arrives; continuation reports must follow in sequence (a report out
// of order makes the reply invalid), and a trailing report may be read and
// dropped after the reply. Empty reads and reports that are not the reply's
// are passed over, at most MAX_SKIPPED_REPORTS times per report awaited.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "COSReturnCode.h"
#include "DevCommon.h"

class HidReportLink {
public:
    // How many empty or foreign reports a read passes over while it waits
    // for one report of a reply, before it gives the reply up.
    static constexpr size_t MAX_SKIPPED_REPORTS = 64;
    // The largest frame the 16-bit length of a first report describes.
    static constexpr size_t MAX_FRAME = 0xFFFF;

    struct Layout {
        const std::vector<uint8_t>* outPrefix = nullptr;
        const std::vector<uint8_t>* inPrefix = nullptr;
        size_t reportSize = 0;
        // Written first reports carry idByte after the prefix.
        bool writesId = true;
        uint8_t idByte = 0;
        // The length of a read first report stands after an id byte.
        bool readsId = true;
        // Only a report whose byte at idOffset is expectedId opens the reply;
        // others are passed over.
        bool filterId = false;
        size_t idOffset = 0;
        uint8_t expectedId = 0;
        // A first report whose byte at idOffset is refusalByte refuses the
        // command (COMMAND_INVALID).
        bool refusal = false;
        uint8_t refusalByte = 0;
        bool readTrailingReport = false;
    };

    // Writes one frame as reports. ARGUMENTBAD for a missing prefix or
    // frame and for a report size that leaves no room for frame bytes;
    // DATA_LEN_ERROR for a frame beyond MAX_FRAME; a DeviceIo failure ends
    // the write (reports already written are not repeated).
    static COSRet write(void* dev, const _deviceContext& ctx, const Layout& layout, const uint8_t* frame,
                        size_t len);
    // Reads one reply into out, whose capacity *len holds; *len receives the
    // reply's length. A capacity below it gives BUFFER_TOO_SMALL with the
    // length in *len.
    static COSRet read(void* dev, const _deviceContext& ctx, const Layout& layout, uint8_t* out, size_t* len);
};
