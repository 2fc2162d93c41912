#pragma once
// The lock-type fingerprint module on HID reports, from the device's side,
// in its normal mode and in its loader. Its reports carry no trailing report.
//
// Normal mode (product 0x0f61) takes short APDUs of class 80: FB, its
// version text; FE with the brand tag "VTRN", the switch to its loader; 1A,
// the clearing of its user firmware, after which only the loader is left.
// Both restart the module as its loader (product 0x0f60) once the answer
// was read. It also takes lock-module packages (EF 01, four address bytes,
// the package identifier, the length, the content, the 16-bit sum of
// everything from the identifier on) and acknowledges each with package
// identifier 07 and confirmation code 00, or 01 when the sum was wrong.
//
// The loader takes APDU records with extended lengths written low byte
// first (CLA INS P1 P2 00, L low byte first, L data bytes), keeps them in
// order and answers 90 00, or a status word a test planted for the record
// at a given position. It knows no other command.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HidReportDevice.h"

namespace hidemu {

struct LockModuleConfig {
    std::string version = "QN418 V2.03 2024-05-11";
    bool loader = false;  // starts in its loader
};

// One APDU record the loader took.
struct LoaderRecord {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
};

class HidLockModule : public HidReportDevice {
public:
    static constexpr uint16_t kVendorId = 0x7c1e;
    static constexpr uint16_t kModuleProductId = 0x0f61;
    static constexpr uint16_t kLoaderProductId = 0x0f60;

    explicit HidLockModule(LockModuleConfig config = {});

    // The descriptors of the mode the module is in.
    usbemu::DeviceSpec deviceSpec() const;
    bool inLoader() const;
    bool userCosCleared() const;
    std::vector<LoaderRecord> loaderRecords() const;
    // The lock-module packages taken, without their sums.
    std::vector<Bytes> lockPackages() const;
    // The loader answers the record at this position (0 first) with sw.
    void failRecord(size_t position, uint16_t sw);

    // The 16-bit sum of a lock-module package: the bytes from the package
    // identifier (offset 6) on.
    static uint16_t packageSum(const Bytes& package, size_t end);

private:
    Answer handle(const Request& request);
    Bytes normalCommand(const Bytes& frame, bool* restart);
    Bytes loaderCommand(const Bytes& frame);

    const LockModuleConfig m_config;
    mutable std::mutex m_stateMutex;
    bool m_loader;
    bool m_cleared = false;
    std::vector<LoaderRecord> m_records;
    std::vector<Bytes> m_packages;
    std::map<size_t, uint16_t> m_failures;
};

}  // namespace hidemu
