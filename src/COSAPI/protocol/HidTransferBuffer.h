#pragma once
// The frame or reply buffer of one HID command. It may hold a PIN or a
// deciphered reply, so it is wiped when the command ends.
#include <cstddef>
#include <cstdint>
#include <memory>

class HidTransferBuffer {
public:
    static constexpr size_t SIZE = 102400;

    HidTransferBuffer();
    ~HidTransferBuffer();
    HidTransferBuffer(const HidTransferBuffer&) = delete;
    HidTransferBuffer& operator=(const HidTransferBuffer&) = delete;

    uint8_t* data() { return m_bytes.get(); }
    size_t size() const { return SIZE; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
};
