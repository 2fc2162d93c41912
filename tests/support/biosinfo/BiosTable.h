#pragma once
// The kernel's firmware user table as the firmware lays it out, built entry by
// entry for tests: a 32-byte header, then ten 512-byte entries holding the
// user name at 0, the flags at 233 (0x20: in use) and the bio id at 236.
#include <cstdint>
#include <string>
#include <vector>

namespace vttest {

class BiosTable {
public:
    static constexpr size_t kSize = 5152;
    static constexpr size_t kHeader = 32;
    static constexpr size_t kEntry = 512;
    static constexpr uint8_t kInUse = 0x20;

    BiosTable();
    // Fills entry k (0 to 9).
    BiosTable& entry(size_t k, const std::string& name, uint8_t bioId, uint8_t flags = kInUse);
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A scratch file with the driver's table path pointing at it for the
// object's lifetime; without a write the path names a file that does not
// exist.
class ScratchBiosTable {
public:
    ScratchBiosTable();
    ~ScratchBiosTable();
    void write(const BiosTable& table) const;
    void writeBytes(const std::vector<uint8_t>& bytes) const;
    const std::string& path() const { return m_path; }
    ScratchBiosTable(const ScratchBiosTable&) = delete;
    ScratchBiosTable& operator=(const ScratchBiosTable&) = delete;

private:
    std::string m_folder;
    std::string m_path;
};

}  // namespace vttest
