/*
 * Emulates the lock module on HID reports. handle sends each frame to normalCommand or
 * loaderCommand by m_loader, under m_stateMutex, which the test accessors also take. A switch or a
 * clearing sets m_loader at once and asks for a restart with the loader's descriptors. The loader
 * keeps every record in m_records and answers with the status failRecord planted for that
 * position, or 90 00.
 */
#include "HidLockModule.h"

#include <algorithm>

#include "HidDeviceSpec.h"

namespace hidemu {

namespace {

constexpr uint16_t SW_OK = 0x9000;
constexpr uint16_t SW_WRONG_LENGTH = 0x6700;
constexpr uint16_t SW_BAD_DATA = 0x6A80;
constexpr uint16_t SW_UNKNOWN_INS = 0x6D00;
constexpr uint16_t SW_UNKNOWN_CLA = 0x6E00;
constexpr uint8_t PACKAGE_ACK = 0x07;

Bytes withSw(Bytes data, uint16_t sw) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return data;
}

// A package needs at least two marker bytes, four address bytes, the identifier, two length bytes
// and two sum bytes.
bool isPackage(const Bytes& f) { return f.size() >= 11 && f[0] == 0xEF && f[1] == 0x01; }

// Keeps the default prefixes, id byte and 64-byte reports, and drops only the trailing report.
ReportFormat lockFormat() {
    ReportFormat format;
    format.trailingReport = false;
    return format;
}

}  // namespace

HidLockModule::HidLockModule(LockModuleConfig config)
    : HidReportDevice(lockFormat(), [this](const Request& r) { return handle(r); }),
      m_config(std::move(config)),
      m_loader(m_config.loader) {}

usbemu::DeviceSpec HidLockModule::deviceSpec() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    usbemu::DeviceSpec spec = hidDevice(kVendorId, m_loader ? kLoaderProductId : kModuleProductId);
    spec.manufacturer = "Veltrane";
    spec.product = m_loader ? "QN418 Loader" : "QN418 Fingerprint Lock";
    return spec;
}

bool HidLockModule::inLoader() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_loader;
}

bool HidLockModule::userCosCleared() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cleared;
}

std::vector<LoaderRecord> HidLockModule::loaderRecords() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_records;
}

std::vector<Bytes> HidLockModule::lockPackages() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_packages;
}

void HidLockModule::failRecord(size_t position, uint16_t sw) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_failures[position] = sw;
}

uint16_t HidLockModule::packageSum(const Bytes& package, size_t end) {
    uint16_t sum = 0;
    for (size_t i = 6; i < end; ++i) sum = static_cast<uint16_t>(sum + package[i]);
    return sum;
}

Answer HidLockModule::handle(const Request& request) {
    bool restart = false;
    Bytes reply;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // m_loader becomes true here, under the lock, so the next frame already goes to the loader
        // even before the restart takes place.
        reply = m_loader ? loaderCommand(request.frame) : normalCommand(request.frame, &restart);
        if (restart) m_loader = true;
    }
    Answer answer{request.id, reply};
    // deviceSpec takes m_stateMutex itself, so it must run after the block above has released it;
    // by then m_loader is set and it yields the loader's product id.
    if (restart) answer.restartAs = deviceSpec();
    return answer;
}

Bytes HidLockModule::normalCommand(const Bytes& f, bool* restart) {
    if (isPackage(f)) {
        const size_t end = f.size() - 2;
        // The last two bytes are the sender's sum, big-endian; the stored package leaves them out.
        const bool sumRight = packageSum(f, end) == (f[end] << 8 | f[end + 1]);
        m_packages.emplace_back(f.begin(), f.begin() + static_cast<long>(end));
        // The ack echoes the four address bytes. Its sum covers 07 00 03 and the code, so a right
        // package gets 00 0A as its last two bytes and a wrong one gets 00 0B.
        Bytes ack{0xEF, 0x01, f[2], f[3], f[4], f[5], PACKAGE_ACK, 0x00, 0x03, uint8_t(sumRight ? 0x00 : 0x01)};
        const uint16_t sum = packageSum(ack, ack.size());
        ack.push_back(static_cast<uint8_t>(sum >> 8));
        ack.push_back(static_cast<uint8_t>(sum));
        return ack;
    }
    if (f.size() < 5) return withSw({}, SW_WRONG_LENGTH);
    if (f[0] != 0x80) return withSw({}, SW_UNKNOWN_CLA);
    const size_t lc = f[4];
    switch (f[1]) {
        case 0xFB:  // version text: Le only
            if (f.size() != 5) return withSw({}, SW_WRONG_LENGTH);
            return withSw(Bytes(m_config.version.begin(), m_config.version.end()), SW_OK);
        case 0xFE:  // to the loader, with the brand tag
            // FE needs Lc 4 and exactly four data bytes, so a longer frame is a length error even
            // when it starts with the tag.
            if (f.size() != 5 + lc || lc != 4) return withSw({}, SW_WRONG_LENGTH);
            if (!std::equal(f.begin() + 5, f.end(), "VTRN")) return withSw({}, SW_BAD_DATA);
            *restart = true;
            return withSw({}, SW_OK);
        case 0x1A:  // clear the user firmware: the loader is all that is left
            if (f.size() != 5) return withSw({}, SW_WRONG_LENGTH);
            m_cleared = true;
            *restart = true;
            return withSw({}, SW_OK);
        default:
            return withSw({}, SW_UNKNOWN_INS);
    }
}

Bytes HidLockModule::loaderCommand(const Bytes& f) {
    if (f.size() < 7 || f[4] != 0x00) return withSw({}, SW_WRONG_LENGTH);
    // The length is low byte first: 05 01 means 0x0105 = 261 data bytes, so the record must be 268
    // bytes long.
    const size_t length = static_cast<size_t>(f[5] | f[6] << 8);
    if (f.size() != 7 + length) return withSw({}, SW_WRONG_LENGTH);
    // The position counts every record taken, including those answered with a planted failure, so
    // failRecord(2, sw) hits the third record.
    const size_t position = m_records.size();
    m_records.push_back({f[0], f[1], f[2], f[3], Bytes(f.begin() + 7, f.end())});
    auto failure = m_failures.find(position);
    return withSw({}, failure != m_failures.end() ? failure->second : SW_OK);
}

}  // namespace hidemu
