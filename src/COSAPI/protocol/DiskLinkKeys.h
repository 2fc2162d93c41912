#pragma once
// The AES-256 link keys of the sector disks: the key a disk family's
// controller holds in its firmware, under which the host enciphers command
// sectors and deciphers replies when a disk class asks for the link cipher.
// Each transport class takes its family's key from here when it is made.
//
// The settings start with the built-in keys the disks ship with. A
// deployment whose disks carry other keys replaces them once, before the
// first connection; the values are never logged.
#include <array>
#include <cstddef>
#include <cstdint>

struct DiskLinkKeys {
    static constexpr size_t KEY_SIZE = 32;
    using Key = std::array<uint8_t, KEY_SIZE>;

    Key vudi;      // the Vudi disks
    Key vudiVT;    // the fingerprint disks, their test firmware and the tax disk
    Key safeDisk;  // the first and second generation safe disks

    // The built-in values.
    static const DiskLinkKeys& defaults();
};

// The keys in force. Safe to read from any thread while nobody replaces
// them.
const DiskLinkKeys& DiskLinkKeys_Current();
// Replaces the keys in force; call before any connection is made.
void DiskLinkKeys_Set(const DiskLinkKeys& keys);
// Puts the built-in keys back.
void DiskLinkKeys_Reset();
