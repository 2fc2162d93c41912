/*
 * Builds the firmware user table in memory and writes it to a scratch file. The driver finds that
 * file through VTBIO_BIOS_INFO_PATH, which is set when the scratch object is made. The variable is
 * cleared, and the file and folder removed, when the object is destroyed.
 */
#include "BiosTable.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vttest {

// Starts all zeros: 5152 bytes, which is 32 for the header plus ten entries of 512.
BiosTable::BiosTable() : m_bytes(kSize, 0) {}

BiosTable& BiosTable::entry(size_t k, const std::string& name, uint8_t bioId, uint8_t flags) {
    // Entry k starts at 32 + 512·k; for k = 2 that is byte 1056.
    uint8_t* e = m_bytes.data() + kHeader + kEntry * k;
    std::memset(e, 0, kEntry);
    // Names longer than 32 bytes are cut to 32. A 32-byte name gets no terminator inside those
    // bytes, only the zero fill after them.
    std::memcpy(e, name.data(), name.size() < 32 ? name.size() : 32);
    e[233] = flags;
    e[236] = bioId;
    return *this;
}

ScratchBiosTable::ScratchBiosTable() {
    char pattern[] = "/tmp/vtbio-bios-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    m_path = m_folder + "/bios_info";
    setenv("VTBIO_BIOS_INFO_PATH", m_path.c_str(), 1);
}

ScratchBiosTable::~ScratchBiosTable() {
    unsetenv("VTBIO_BIOS_INFO_PATH");
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
}

void ScratchBiosTable::write(const BiosTable& table) const { writeBytes(table.bytes()); }

void ScratchBiosTable::writeBytes(const std::vector<uint8_t>& bytes) const {
    // The temporary stream truncates the file, writes the bytes and closes at the end of the
    // statement.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vttest
