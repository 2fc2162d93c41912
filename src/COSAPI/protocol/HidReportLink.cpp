/*
 * Splits an outgoing frame into fixed-size HID reports and rebuilds a reply from incoming reports,
 * as described by a Layout. write sends a first report with the length, then numbered
 * continuations. read waits through awaitReport for an acceptable first report, then collects
 * continuations strictly in sequence. Each buffer is wiped on exit.
 */
#include "HidReportLink.h"

#include <algorithm>
#include <cstring>

#include "COSCommon.h"
#include "DeviceIo.h"
#include "SecretBytes.h"
#include "alg_ossl.h"

namespace {

// The header of a first report: the id byte and the 16-bit length.
constexpr size_t FIRST_HEADER = 3;
// The header of a continuation report: the sequence byte.
constexpr size_t SEQUENCE_HEADER = 1;

// ctx is taken by value, so setting the mode never affects the caller's context.
COSRet transfer(void* dev, _deviceContext ctx, uint32_t mode, const uint8_t* data, size_t n, uint8_t* reply,
                size_t* replyLen) {
    ctx.mode = mode;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, data, n, reply, replyLen));
}

bool opensWith(const std::vector<uint8_t>& report, size_t got, const std::vector<uint8_t>& prefix) {
    return got >= prefix.size() && std::equal(prefix.begin(), prefix.end(), report.begin());
}

// Reads reports until `accept` takes one; empty reads and reports it passes
// over count against the limit. accept answers OK to take the report,
// NOT_SUPPORTED to pass it over, or the code that ends the read.
template <typename Accept>
COSRet awaitReport(void* dev, const _deviceContext& ctx, std::vector<uint8_t>& report, size_t* got,
                   Accept accept) {
    // The limit is checked before each read. Up to 65 reads happen, and the 65th pass-over (empty
    // read or skipped report) ends with RECEIVE_DATA_INVALID.
    for (size_t skipped = 0;; ++skipped) {
        if (skipped > HidReportLink::MAX_SKIPPED_REPORTS) return COSRet::RECEIVE_DATA_INVALID;
        *got = report.size();
        const COSRet r = transfer(dev, ctx, DEV_MODE_RECEIVE, nullptr, 0, report.data(), got);
        if (r != COSRet::OK) return r;
        if (*got == 0) continue;
        const COSRet verdict = accept(*got);
        if (verdict == COSRet::NOT_SUPPORTED) continue;
        return verdict;
    }
}

}  // namespace

COSRet HidReportLink::write(void* dev, const _deviceContext& ctx, const Layout& layout, const uint8_t* frame,
                            size_t len) {
    if (layout.outPrefix == nullptr || layout.outPrefix->empty() || frame == nullptr) return COSRet::ARGUMENTBAD;
    const std::vector<uint8_t>& prefix = *layout.outPrefix;
    const size_t p = prefix.size();
    // Needs at least one frame byte in the first report, e.g. a 4-byte prefix requires reportSize
    // of 8 or more.
    if (layout.reportSize <= p + FIRST_HEADER) return COSRet::ARGUMENTBAD;
    if (len > MAX_FRAME) return COSRet::DATA_LEN_ERROR;

    // firstRoom always reserves 3 header bytes, even without an id byte. With reportSize 64 and a
    // 4-byte prefix, firstRoom is 57 and nextRoom is 59, so a 200-byte frame goes as 57 + 59 + 59
    // + 25 bytes under sequences 0, 1, 2.
    const size_t firstRoom = layout.reportSize - p - FIRST_HEADER;
    const size_t nextRoom = layout.reportSize - p - SEQUENCE_HEADER;
    std::vector<uint8_t> report(layout.reportSize);
    const commossl::WipeOnExit wipe(report);

    // The first report; without an id byte the length follows the prefix
    // and the report's last byte stays zero.
    std::copy(prefix.begin(), prefix.end(), report.begin());
    size_t at = p;
    if (layout.writesId) report[at++] = layout.idByte;
    report[at++] = static_cast<uint8_t>(len >> 8);
    report[at++] = static_cast<uint8_t>(len);
    size_t done = std::min(len, firstRoom);
    if (done != 0) std::memcpy(report.data() + at, frame, done);
    // A zero-length frame still sends this single first report, carrying length 0.
    COSRet r = transfer(dev, ctx, DEV_MODE_SEND, report.data(), report.size(), nullptr, nullptr);
    if (r != COSRet::OK) return r;

    for (uint8_t sequence = 0; done < len; ++sequence) {
        // Zeroes from the prefix onward so no bytes from an earlier report linger after a short
        // final chunk.
        std::fill(report.begin() + p, report.end(), 0);
        // The counter is 8 bits and wraps from 255 back to 0 on frames needing more than 256
        // continuations.
        report[p] = sequence;
        const size_t n = std::min(len - done, nextRoom);
        std::memcpy(report.data() + p + SEQUENCE_HEADER, frame + done, n);
        r = transfer(dev, ctx, DEV_MODE_SEND, report.data(), report.size(), nullptr, nullptr);
        if (r != COSRet::OK) return r;
        done += n;
    }
    return COSRet::OK;
}

COSRet HidReportLink::read(void* dev, const _deviceContext& ctx, const Layout& layout, uint8_t* out, size_t* len) {
    if (layout.outPrefix == nullptr || layout.outPrefix->empty() || layout.inPrefix == nullptr || len == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    const std::vector<uint8_t>& prefix = *layout.inPrefix;
    const size_t q = prefix.size();
    // With a 4-byte prefix and an id byte, the header is 7 bytes, and the length sits at bytes 5
    // and 6.
    const size_t header = q + (layout.readsId ? 1 : 0) + 2;
    if (layout.reportSize <= header) return COSRet::ARGUMENTBAD;
    if ((layout.filterId || layout.refusal) && layout.idOffset >= layout.reportSize) return COSRet::ARGUMENTBAD;
    const size_t firstRoom = layout.reportSize - header;
    const size_t nextRoom = layout.reportSize - q - SEQUENCE_HEADER;

    std::vector<uint8_t> report(layout.reportSize);
    const commossl::WipeOnExit wipe(report);
    size_t got = 0;
    COSRet r = awaitReport(dev, ctx, report, &got, [&](size_t n) {
        const bool idThere = n > layout.idOffset;
        // The refusal check runs first and applies even when filterId is off; a report too short
        // to reach idOffset is never a refusal.
        if (layout.refusal && idThere && report[layout.idOffset] == layout.refusalByte) {
            return COSRet::COMMAND_INVALID;
        }
        if (layout.filterId && (!idThere || report[layout.idOffset] != layout.expectedId)) {
            return COSRet::NOT_SUPPORTED;
        }
        return COSRet::OK;
    });
    if (r != COSRet::OK) return r;
    // Checks the prefix only after a report is accepted, so a report with the wrong prefix fails
    // the read rather than being passed over.
    if (got < header || !opensWith(report, got, prefix)) return COSRet::RECEIVE_DATA_INVALID;

    const size_t total = static_cast<size_t>(report[header - 2] << 8 | report[header - 1]);
    // BUFFER_TOO_SMALL returns after only the first report has been consumed; the rest of the
    // reply stays unread.
    if (*len < total) {
        *len = total;
        return COSRet::BUFFER_TOO_SMALL;
    }
    if (total != 0 && out == nullptr) return COSRet::ARGUMENTBAD;
    // A short report carries only the bytes it holds.
    size_t done = std::min({total, firstRoom, got - header});
    if (done != 0) std::memcpy(out, report.data() + header, done);

    for (uint8_t sequence = 0; done < total; ++sequence) {
        // Continuations are not filtered by id; any report counts, and only the prefix and
        // sequence checks below reject one.
        r = awaitReport(dev, ctx, report, &got, [](size_t) { return COSRet::OK; });
        if (r != COSRet::OK) return r;
        if (got <= q || !opensWith(report, got, prefix)) return COSRet::RECEIVE_DATA_INVALID;
        // A report lost, repeated or from another reply would splice
        // foreign bytes into this one.
        if (report[q] != sequence) return COSRet::RECEIVE_DATA_INVALID;
        const size_t n = std::min({total - done, nextRoom, got - q - SEQUENCE_HEADER});
        // A continuation with no payload ends the read, so the loop cannot spin without making
        // progress.
        if (n == 0) return COSRet::RECEIVE_DATA_INVALID;
        std::memcpy(out + done, report.data() + q + SEQUENCE_HEADER, n);
        done += n;
    }

    if (layout.readTrailingReport) {
        got = report.size();
        // The trailing report is a single read whose contents, empty or not, are discarded.
        r = transfer(dev, ctx, DEV_MODE_RECEIVE, nullptr, 0, report.data(), &got);
        if (r != COSRet::OK) return r;
    }
    *len = total;
    return COSRet::OK;
}
