/*
 * Runs the device side of the report protocol. onOut gathers the host's reports into one frame
 * under m_mutex, and finishFrame hands that frame to the handler. answerReports cuts the answer
 * into reports, which are queued with any pending ReplyFaults on the link that attached gave. A
 * restart the answer asks for goes to scheduleRestart, which may wait on its own thread until the
 * host has read the queue.
 */
#include "HidReportDevice.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "UsbBus.h"

namespace hidemu {

Bytes report(size_t size, const Bytes& content) {
    Bytes r(size, 0);
    std::copy_n(content.begin(), std::min(size, content.size()), r.begin());
    return r;
}

HidReportDevice::HidReportDevice(ReportFormat format, Handler handler)
    : m_format(std::move(format)), m_handler(std::move(handler)) {}

HidReportDevice::~HidReportDevice() {
    if (m_restart.joinable()) m_restart.join();
}

void HidReportDevice::scheduleRestart(const usbemu::DeviceSpec& spec, int delayMs) {
    // Only one restart thread is kept: a previous one is joined before a new one starts, and the
    // destructor joins the last one.
    if (m_restart.joinable()) m_restart.join();
    usbemu::UsbDeviceLink* link = m_link;
    auto* device = dynamic_cast<usbemu::EmulatedDevice*>(link);
    if (device == nullptr) {
        // A link off the emulated bus hands out what is queued without a
        // bus to leave: the restart is only counted there.
        link->replug(spec, delayMs);
        return;
    }
    m_restart = std::thread([link, device, spec, delayMs] {
        // Bounded, for a host that never reads.
        for (int i = 0; device->present() && device->queuedReplies(INTERRUPT_IN) > 0 && i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        link->replug(spec, delayMs);
    });
}

void HidReportDevice::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = &link;
}

void HidReportDevice::setNextReplyFaults(ReplyFaults faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = std::move(faults);
}

void HidReportDevice::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<Request> HidReportDevice::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<Bytes> HidReportDevice::hostReports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

std::vector<std::string> HidReportDevice::protocolErrors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

bool HidReportDevice::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // finishFrame notifies before the handler runs, so this can return while the last request is
    // still being answered.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

void HidReportDevice::fail(const std::string& what) {
    m_errors.push_back(what);
    // A failure drops any partial frame, so the next report is read as the first report of a new
    // frame.
    m_assembling = false;
}

void HidReportDevice::onOut(uint8_t endpoint, const Bytes& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (endpoint != INTERRUPT_OUT) return;
    m_reports.push_back(data);
    const size_t p = m_format.hostPrefix.size();
    if (data.size() != m_format.reportSize) return fail("a report of " + std::to_string(data.size()) + " bytes");
    if (!std::equal(m_format.hostPrefix.begin(), m_format.hostPrefix.end(), data.begin())) {
        return fail("a report without the host prefix");
    }

    if (!m_assembling) {
        size_t at = p;
        m_id = m_format.idByte ? data[at++] : 0;
        // With the default format, a length of 00 64 is a 100-byte frame. The first report carries
        // 64 - 4 - 3 = 57 bytes and sequence 0 brings the other 43. The room stays 57 even without
        // an id byte, which leaves one byte unused.
        m_total = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        const size_t room = m_format.reportSize - p - 3;
        const size_t n = std::min(m_total, room);
        m_frame.assign(data.begin() + at, data.begin() + at + n);
        m_nextSequence = 0;
        m_assembling = true;
    } else {
        if (data[p] != m_nextSequence) {
            return fail("sequence byte " + std::to_string(data[p]) + " where " + std::to_string(m_nextSequence) +
                        " belongs");
        }
        ++m_nextSequence;
        const size_t room = m_format.reportSize - p - 1;
        const size_t n = std::min(m_total - m_frame.size(), room);
        m_frame.insert(m_frame.end(), data.begin() + p + 1, data.begin() + p + 1 + n);
    }
    // A length of 00 00 finishes the frame on its first report.
    if (m_frame.size() == m_total) finishFrame();
}

std::vector<Bytes> HidReportDevice::answerReports(const Answer& answer) const {
    const Bytes& prefix = m_format.devicePrefix;
    const size_t q = prefix.size();
    std::vector<Bytes> reports;
    if (answer.refuse) {
        Bytes r = prefix;
        r.push_back(ERROR_REPORT);
        reports.push_back(report(m_format.reportSize, r));
        return reports;
    }
    Bytes first = prefix;
    if (m_format.idByte) first.push_back(answer.id);
    first.push_back(static_cast<uint8_t>(answer.frame.size() >> 8));
    first.push_back(static_cast<uint8_t>(answer.frame.size()));
    // Unlike the host side, the device's first-report room depends on the id byte: with a 4-byte
    // prefix in 64-byte reports it is 57 bytes with the id byte and 58 without.
    const size_t firstRoom = m_format.reportSize - first.size();
    size_t done = std::min(answer.frame.size(), firstRoom);
    first.insert(first.end(), answer.frame.begin(), answer.frame.begin() + done);
    reports.push_back(report(m_format.reportSize, first));
    // Each continuation carries reportSize - prefix - 1 bytes; an empty frame is a single first
    // report with length 00 00.
    for (uint8_t sequence = 0; done < answer.frame.size(); ++sequence) {
        Bytes next = prefix;
        next.push_back(sequence);
        const size_t n = std::min(answer.frame.size() - done, m_format.reportSize - q - 1);
        next.insert(next.end(), answer.frame.begin() + done, answer.frame.begin() + done + n);
        reports.push_back(report(m_format.reportSize, next));
        done += n;
    }
    return reports;
}

void HidReportDevice::finishFrame() {
    m_assembling = false;
    Request request{m_id, m_frame};
    m_requests.push_back(request);
    m_cv.notify_all();
    const Answer answer = m_handler(request);
    // Faults apply to one answer only; they are taken and cleared even when the answer is silent.
    ReplyFaults faults = std::move(m_faults);
    m_faults = ReplyFaults{};
    if (answer.silent || m_link == nullptr) return;

    std::vector<Bytes> reports = answerReports(answer);
    if (faults.swapContinuations && reports.size() >= 3) std::swap(reports[1], reports[2]);
    if (faults.badContinuationPrefix && reports.size() >= 2) reports[1][0] ^= 0xFF;
    // afterFirst goes in before before, so index 1 is still just after the answer's first report.
    // The swap and prefix faults act on the answer's own reports and need at least three and two
    // of them.
    reports.insert(reports.begin() + 1, faults.afterFirst.begin(), faults.afterFirst.end());
    reports.insert(reports.begin(), faults.before.begin(), faults.before.end());
    if (m_format.trailingReport && !faults.noTrailing && !answer.refuse) {
        reports.push_back(report(m_format.reportSize, m_format.devicePrefix));
    }
    // Reports are queued before any restart is scheduled, so the restart thread finds them in the
    // IN queue and waits for them to be read.
    for (Bytes& r : reports) m_link->queueIn(INTERRUPT_IN, std::move(r));
    if (answer.restartAs) scheduleRestart(*answer.restartAs, answer.restartDelayMs);
}

}  // namespace hidemu
