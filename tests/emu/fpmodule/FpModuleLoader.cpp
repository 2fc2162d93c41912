// The module's loader (APDUs: begin, 4096-byte blocks with their sum, end,
// finish, serial and version reads, clear) and the sensor chip's ROM boot
// loader (raw open, region, write and close packets).
#include "FpEmuConstants.h"
#include "FpModule.h"

#include <algorithm>
#include <optional>
#include <string>

namespace fpemu {

namespace {

// A block record is 4096 data bytes followed by their 16-bit big-endian sum.
constexpr size_t kBlockSize = 4096;
constexpr size_t kBlockRecordSize = kBlockSize + 2;

// Reads 1 to 15 digits followed by sep at pos; moves pos past the separator.
bool digitsThen(const Bytes& b, size_t& pos, uint8_t sep) {
    // Reads at most 16 digits, so a run of 16 or more fails the length check. For "3.1" at pos
    // with sep '.', it reads "3" and leaves pos on "1". pos also moves on failure, which
    // versionInImage tolerates because it restarts from the next 'V'.
    size_t start = pos;
    while (pos < b.size() && pos - start < 16 && b[pos] >= '0' && b[pos] <= '9')
        ++pos;
    if (pos == start || pos - start > 15 || pos >= b.size() || b[pos] != sep)
        return false;
    ++pos;
    return true;
}

// The version text an image carries, such as "V3.1.70_01|".
std::optional<std::string> versionInImage(const Bytes& image) {
    // Every 'V' is tried in turn and the first full match wins. For "...V3.1.70_01|..." the result
    // is the 11 characters from 'V' through '|'.
    for (size_t i = 0; i < image.size(); ++i) {
        if (image[i] != 'V')
            continue;
        size_t pos = i + 1;
        if (digitsThen(image, pos, '.') && digitsThen(image, pos, '.') && digitsThen(image, pos, '_') &&
            digitsThen(image, pos, '|'))
            return std::string(image.begin() + static_cast<long>(i), image.begin() + static_cast<long>(pos));
    }
    return std::nullopt;
}

}  // namespace

bool FpModule::imageAcceptable(const Bytes& image) const {
    // With the check off, any image, even an empty one, is accepted.
    if (!config_.checkImageHeader)
        return true;
    return image.size() >= kFirmwareImageMagic.size() &&
           std::equal(kFirmwareImageMagic.begin(), kFirmwareImageMagic.end(), image.begin());
}

// The image's own version text wins, then versionAfterUpdate. With neither, the old versionText_
// stays.
void FpModule::installFirmware(Bytes image) {
    auto version = versionInImage(image);
    if (version)
        versionText_ = *version;
    else if (config_.versionAfterUpdate)
        versionText_ = *config_.versionAfterUpdate;
    firmwareImage_ = std::move(image);
}

// Loader protocol order: 0x32 begin, 0x32 blocks, 0x32 end, then 0x33 finish. The stage check
// makes a block or end before begin, or a finish before end, fail with kStateInvalid.
FpModule::LoaderAnswer FpModule::runApdu(const wire::Apdu& apdu) {
    LoaderAnswer a;
    if (apdu.cla != 0x00) {
        a.sw = sw::kUnknownCla;
        return a;
    }
    // P2 must be zero for every instruction.
    auto p1p2 = [&](uint8_t p1) { return apdu.p1 == p1 && apdu.p2 == 0; };
    switch (apdu.ins) {
    case 0x32:
        // Begin is accepted in any stage and discards whatever was received so far.
        if (p1p2(0x00) && apdu.data.empty()) {  // begin
            loaderStage_ = LoaderStage::Receiving;
            incomingImage_.clear();
        } else if (p1p2(0x01)) {  // one block and its sum
            if (loaderStage_ != LoaderStage::Receiving)
                a.sw = sw::kStateInvalid;
            else if (apdu.data.size() != kBlockRecordSize)
                a.sw = sw::kWrongLength;
            else if (incomingImage_.size() + kBlockSize > kFirmwareStoreSize)
                a.sw = sw::kStoreFull;
            else {
                // The sum wraps at 16 bits. 4096 bytes of 0xFF add up to 1044480, which wraps to
                // 0xF000, so the record must end F0 00.
                uint16_t sum = 0;
                for (size_t i = 0; i < kBlockSize; ++i)
                    sum = static_cast<uint16_t>(sum + apdu.data[i]);
                // A bad sum leaves the received image unchanged, so the same block can be sent
                // again.
                if (sum != wire::getBe16(apdu.data.data() + kBlockSize))
                    a.sw = sw::kBadData;
                else
                    incomingImage_.insert(incomingImage_.end(), apdu.data.begin(),
                                          apdu.data.begin() + static_cast<long>(kBlockSize));
            }
        } else if (p1p2(0x02) && apdu.data.empty()) {  // end
            if (loaderStage_ != LoaderStage::Receiving)
                a.sw = sw::kStateInvalid;
            else
                loaderStage_ = LoaderStage::Ended;
        } else {
            a.sw = sw::kBadP1P2;
        }
        break;
    case 0x33:  // finish: check and install the image, then restart into it
        if (!p1p2(0x00))
            a.sw = sw::kBadP1P2;
        else if (loaderStage_ != LoaderStage::Ended)
            a.sw = sw::kStateInvalid;
        else if (!imageAcceptable(incomingImage_))
            a.sw = sw::kBadData;
        else {
            installFirmware(std::move(incomingImage_));
            // Cleared after the move so the next transfer starts from a known empty buffer.
            incomingImage_.clear();
            a.reenumerate = reenumerate(ModuleMode::Normal, reenumerateDelayMs_);
        }
        break;
    case 0x30:  // serial number
        if (!p1p2(0x00))
            a.sw = sw::kBadP1P2;
        else
            a.data.assign(serial_.begin(), serial_.begin() + 16);
        break;
    case 0x31:  // loader version
        if (!p1p2(0x00))
            a.sw = sw::kBadP1P2;
        else
            a.data.assign(config_.loaderVersionBytes.begin(), config_.loaderVersionBytes.end());
        break;
    case 0x4F:  // clear: the module firmware goes; the ROM boot loader remains
        if (!p1p2(0x00)) {
            a.sw = sw::kBadP1P2;
        } else {
            // The version text is emptied with the firmware; the module comes back as the ROM boot
            // loader.
            firmwareImage_.clear();
            versionText_.clear();
            a.reenumerate = reenumerate(ModuleMode::BootLoader, reenumerateDelayMs_);
        }
        break;
    default:
        a.sw = sw::kUnknownIns;
        break;
    }
    return a;
}

// Each packet is answered with kBootOk or kBootFailed, and an unknown type or size fails. The
// order is open, region, writes, close; region needs open, and writes need region.
void FpModule::runBootPacket(const Bytes& p, Bytes& reply, std::optional<Reenumeration>& reenum) {
    bool ok = false;
    const uint8_t type = p.empty() ? 0 : p[0];
    if (type == 0x10 && p.size() == 1) {  // open
        bootOpened_ = true;
        bootRegionSet_ = false;
        ok = true;
    } else if (type == 0x22 && p.size() == 12) {  // region
        // The region must be exactly the fixed start and length, with the three trailing bytes
        // zero.
        ok = bootOpened_ && wire::getLe32(p.data() + 1) == kBootRegionStart &&
             wire::getLe32(p.data() + 5) == kBootRegionLength && p[9] == 0 && p[10] == 0 && p[11] == 0;
        if (ok) {
            bootRegionSet_ = true;
            bootNextAddress_ = kBootRegionStart;
            incomingImage_.clear();
        }
    } else if (type == 0x21 && p.size() >= 10) {  // write
        uint32_t address = wire::getLe32(p.data() + 1);
        size_t len = wire::getLe16(p.data() + 6);
        // Write layout: type, 32-bit LE address at 1, 0x01 at 5, 16-bit LE length at 6, zeros at 8
        // and 9, data from 10. Each write must land at bootNextAddress_ and stay inside the
        // region.
        ok = bootRegionSet_ && p[5] == 0x01 && p[8] == 0 && p[9] == 0 && len == p.size() - 10 &&
             len <= kBlockSize && address == bootNextAddress_ &&
             address - kBootRegionStart + len <= kBootRegionLength;
        if (ok) {
            size_t offset = address - kBootRegionStart;
            // The next address always moves on by a full 4096 bytes. So 100 bytes written at the
            // start let the next write go to start + 4096, and the gap from 100 to 4096 is filled
            // with 0xFF.
            if (incomingImage_.size() < offset)
                incomingImage_.resize(offset, 0xFF);
            incomingImage_.insert(incomingImage_.end(), p.begin() + 10, p.end());
            bootNextAddress_ = address + kBlockSize;
        }
    } else if (type == 0x12 && p.size() == 2 && p[1] == 0x01) {  // close
        // Close always answers ok. The image is installed only when a region was set and the image
        // passes the header check; otherwise the module stays in the boot loader, with its session
        // closed.
        ok = true;
        if (bootRegionSet_ && imageAcceptable(incomingImage_)) {
            installFirmware(std::move(incomingImage_));
            incomingImage_.clear();
            reenum = reenumerate(ModuleMode::Normal, reenumerateDelayMs_);
        }
        bootOpened_ = false;
        bootRegionSet_ = false;
    }
    const auto& r = ok ? kBootOk : kBootFailed;
    reply.assign(r.begin(), r.end());
}

}  // namespace fpemu
