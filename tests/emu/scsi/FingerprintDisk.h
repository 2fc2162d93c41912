#pragma once
// The fingerprint disks, safe disks, Vudi disks and the tax disk from the
// disk's side, behind the emulated SCSI layer: a SectorDiskModel whose
// firmware keeps finger slots, PINs, lock states, a partition table, the ISO
// area and sector blocks, a finger name area and the tax application, and
// answers the disks' raw vendor command blocks.
//
// The disk's keys are the ones its family ships with: the link key from the
// disk link-key settings (none for the Alcor disk, which speaks in clear),
// the two external-authentication keys and the module-loader guard block
// from the disk settings, as they stand when the disk is made. A safe disk
// also takes its card commands in clear. It checks what the host sends with its own
// parsing and its own cipher calls.
//
//     scsiemu::ScsiBed bed;
//     scsiemu::FingerprintDisk disk(scsiemu::DiskFamily::FingerprintVT);
//     bed.addDevice({"2:0:0:0", 0, "VTRN"}, disk.target());
//     disk.pressFinger(7);             // the finger on the sensor from now on
//     disk.setEnrollScript({0x25, 0x21, 0x21});
//
// Enrolment (01) and verification (02) start on a write; each later poll
// reads the next scripted status, and once the script is spent the disk
// completes: an enrolment stores the pressed finger in the requested or the
// lowest free slot (a finger the disk holds already takes none unless a
// slot was requested), a verification answers the slots holding the pressed
// finger (status 01 when none does). Command replies echo the command with
// bit 7 set. Every member may be called from any thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SectorDiskModel.h"

namespace scsiemu {

enum class DiskFamily {
    Alcor,          // the fingerprint disk without link cipher
    FingerprintVT,  // fingerprint disk types 1-3, the customer and tax disks
    Vudi,           // the Vudi disks
    Safe,           // the safe disks
};

// One raw command block as the disk took it.
struct RawCommand {
    Bytes cdb;
    Bytes plain;  // the data written, deciphered where the block is enciphered
};

class FingerprintDisk {
public:
    static constexpr size_t kNameSlot = 33;
    static constexpr size_t kNameArea = 200 * kNameSlot;

    explicit FingerprintDisk(DiskFamily family);
    ~FingerprintDisk();

    std::shared_ptr<SectorDiskModel> target() const { return m_model; }

    // ---- fingers ----
    void pressFinger(int finger);
    void setEnrollScript(std::vector<uint8_t> statuses);
    void setVerifyScript(std::vector<uint8_t> statuses);
    void setSlot(uint8_t slot, int finger);
    // Two slots at once at the next enrolment's completion (a faulty disk).
    void setEnrollFillsTwo(bool two);
    std::map<uint8_t, int> slots() const;
    bool operationRunning() const;

    // ---- PINs (number 1 on disks that take no PIN type) ----
    // The customer disk's PIN commands carry the PIN type first.
    void setTypedPins(bool typed);
    void setPin(uint8_t type, const Bytes& pin, int tries = 5);
    std::optional<Bytes> pin(uint8_t type) const;
    int triesLeft(uint8_t type) const;

    // ---- locks: selectors 1 to 3, all locked at the start ----
    void setLocked(uint8_t selector, bool locked);
    bool locked(uint8_t selector) const;
    // Which selectors an unlock operation code opens.
    void setUnlockMap(std::map<uint8_t, std::vector<uint8_t>> map);

    // ---- areas ----
    void setPartitionSector(const Bytes& sector);
    Bytes partitionSector() const;
    Bytes isoSector(uint32_t sector) const;
    Bytes block(uint32_t lba) const;
    void setBlock(uint32_t lba, const Bytes& data);

    // ---- identity ----
    void setSerial(const Bytes& serialBlock);  // the whole reply of 3C 03
    std::string serial() const;                // as written with 3B 04
    void setVersionBlock(const Bytes& block);  // reply of 3C 05 01 (disk information on Vudi disks)
    void setVersionText(const Bytes& text);    // data of command 7F
    void setInfoBlock(const Bytes& data);      // data of command 7E

    // ---- connection and firmware ----
    bool hostConnected() const;
    bool authenticated() const;       // external or Vudi device authentication passed
    int authenticatedKey() const;     // the key index that passed, -1 none
    bool inLoader() const;            // the switch to the loader arrived
    bool moduleInLoader() const;      // the module-to-loader command was accepted
    std::vector<Bytes> moduleRecords() const;
    void failModuleRecord(size_t index, uint8_t status);
    size_t formats() const;

    // ---- tax application ----
    void failNextApdu(uint16_t sw);
    std::vector<Bytes> apdus() const;
    uint8_t workMode() const;

    std::vector<RawCommand> rawCommands() const;
    void clearRawCommands();

private:
    struct State;
    SectorReply firmware(const SectorRequest& req);
    std::optional<SectorReply> poll();
    ScsiResult raw(const ScsiCommand& cmd);
    SectorReply tax(const Bytes& apdu);

    DiskFamily m_family;
    std::optional<DiskKey> m_linkKey;
    std::shared_ptr<SectorDiskModel> m_model;
    mutable std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

// The disk loader (the simple-disk transport's device): command blocks FC,
// code, parameters. It holds a 512 KiB flash, erased to FF.
struct LoaderCommand {
    uint8_t code = 0;
    Bytes params;  // the 14 bytes after FC and the code
    Bytes data;
};

class DiskLoaderModel : public ScsiTarget {
public:
    static constexpr size_t kFlashSize = 0x80000;

    DiskLoaderModel();
    // The model tag of the handshake (the settings' by default).
    void setModelTag(const Bytes& tag);
    void setFlash(uint32_t address, const Bytes& data);
    Bytes flash(uint32_t address, size_t n) const;
    std::vector<LoaderCommand> commands() const;
    // A write over flash that was not erased since it was last written.
    size_t writesOverWritten() const;

    ScsiResult command(const ScsiCommand& cmd) override;

private:
    mutable std::mutex m_mutex;
    Bytes m_tag;
    Bytes m_flash;
    std::vector<bool> m_dirty;
    std::vector<LoaderCommand> m_commands;
    size_t m_overWritten = 0;
};

}  // namespace scsiemu
