#pragma once
// A device that speaks the maker's HID report protocol, from the device's
// side.
//
// The host writes a frame as reports: a first report of the host prefix, an
// id (or channel) byte when the format has one, the frame length as a
// big-endian 16-bit number and the first frame bytes (the first report
// holds reportSize - prefix - 3 frame bytes, with or without id byte); then
// continuation reports of the prefix, a sequence byte 0, 1, 2 ... and the
// next frame bytes. Once a frame is complete the device's handler answers
// it, and the device queues the answer on its interrupt IN endpoint the same
// way: a first report of the device prefix, the id byte, the length and as
// many bytes as fit after them, continuation reports with sequence bytes,
// and one trailing report. A refused command is answered by one error
// report: the prefix and 0xBF where the id byte stands.
//
// Tests change the next answer's reports through ReplyFaults, and read back
// what the host sent and any breach of the protocol the device saw (a wrong
// prefix or sequence byte, a frame begun inside another).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HidDeviceSpec.h"
#include "UsbDeviceModel.h"

namespace hidemu {

using Bytes = std::vector<uint8_t>;

struct ReportFormat {
    Bytes hostPrefix{'V', 'T', 'R', 'N'};
    Bytes devicePrefix{'V', 'T', 'R', 'N'};
    bool idByte = true;
    size_t reportSize = 64;
    bool trailingReport = true;
};

constexpr uint8_t ERROR_REPORT = 0xBF;

struct Request {
    uint8_t id = 0;  // 0 for formats without id byte
    Bytes frame;
};

struct Answer {
    uint8_t id = 0;
    Bytes frame;
    bool refuse = false;  // one error report instead of a reply
    bool silent = false;  // no reply at all
    // The device restarts with these descriptors (a loader switch) once the
    // host has read what it still had to say, and is back on the bus after
    // restartDelayMs.
    std::optional<usbemu::DeviceSpec> restartAs;
    int restartDelayMs = 100;
};

// Changes to the reports of the next answer.
struct ReplyFaults {
    std::vector<Bytes> before;      // reports queued before the answer (foreign ones, empty ones)
    std::vector<Bytes> afterFirst;  // reports queued right after the answer's first report
    bool swapContinuations = false; // the first two continuation reports change places
    bool badContinuationPrefix = false;
    bool noTrailing = false;
};

class HidReportDevice : public usbemu::UsbDeviceModel {
public:
    using Handler = std::function<Answer(const Request&)>;

    HidReportDevice(ReportFormat format, Handler handler);
    ~HidReportDevice() override;
    HidReportDevice(const HidReportDevice&) = delete;
    HidReportDevice& operator=(const HidReportDevice&) = delete;

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const Bytes& data) override;

    void setNextReplyFaults(ReplyFaults faults);
    void setHandler(Handler handler);

    // What the host sent: whole requests, and every report as it came.
    std::vector<Request> requests() const;
    std::vector<Bytes> hostReports() const;
    // Breaches of the protocol the device saw, in words.
    std::vector<std::string> protocolErrors() const;
    bool waitForRequests(size_t count, int timeoutMs) const;

    // The reports of an answer as this device sends them (no faults).
    std::vector<Bytes> answerReports(const Answer& answer) const;

private:
    void finishFrame();
    void fail(const std::string& what);
    // Replugs the device once its interrupt IN queue is read (at once on a
    // link that is not the emulated bus's), from a thread of its own.
    void scheduleRestart(const usbemu::DeviceSpec& spec, int delayMs);

    const ReportFormat m_format;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    Handler m_handler;
    usbemu::UsbDeviceLink* m_link = nullptr;
    ReplyFaults m_faults;

    // The frame being put together.
    bool m_assembling = false;
    uint8_t m_id = 0;
    size_t m_total = 0;
    Bytes m_frame;
    uint8_t m_nextSequence = 0;

    std::vector<Request> m_requests;
    std::vector<Bytes> m_reports;
    std::vector<std::string> m_errors;
    std::thread m_restart;
};

// A report of the given size: the bytes, then zeros.
Bytes report(size_t size, const Bytes& content);

}  // namespace hidemu
