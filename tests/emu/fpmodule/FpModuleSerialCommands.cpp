// The commands a module on a serial line takes besides its firmware's: the
// line's speed, the serial number and the line calibration; the 32-byte
// index table; the raw image in chunks; and, on the match-on-host modules,
// the captures the host matches itself.
#include "FpEmuConstants.h"
#include "FpHostMatchFamilies.h"
#include "FpModule.h"
#include "FpMassStorageFamilies.h"
#include "FpSerialFamilies.h"

#include <algorithm>
#include <cmath>

namespace fpemu {

namespace {

constexpr size_t kCalibrationPatternSize = 200;

bool isCalibrationPattern(const Bytes& p) {
    if (p.size() != kCalibrationPatternSize)
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != (i % 2 == 0 ? 0x55 : 0xAA))
            return false;
    return true;
}

// The commands of the store and of the module's own matching.
bool matchOnChipCommand(uint8_t code) {
    switch (code) {
    case 0x0C: case 0x0D: case 0x1E: case 0x1F: case 0x31: case 0x32: case 0x33: case 0xA3: case 0xA6:
    case 0xB7: case 0xF1: case 0x43: case 0x44: case 0x45:
        return true;
    default:
        return false;
    }
}

}  // namespace

const SerialLineTraits* findSerialLineTraits(int cosType) {
    for (const auto& t : kSerialLineTraits)
        if (t.cosType == cosType)
            return &t;
    return nullptr;
}

const ModuleFamily* findSerialModuleFamily(int cosType) {
    for (const auto& f : kSerialModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    return nullptr;
}

const ModuleFamily* findMassStorageModuleFamily(int cosType) {
    for (const auto& f : kMassStorageModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    return nullptr;
}

const SerialLineTraits* findLineTraits(int cosType) {
    if (const SerialLineTraits* serial = findSerialLineTraits(cosType))
        return serial;
    for (const auto& t : kMassStorageLineTraits)
        if (t.cosType == cosType)
            return &t;
    return nullptr;
}

std::optional<FpModule::Answer> FpModule::runSerialCommand(uint8_t code, const Bytes& p) {
    const SerialLineTraits* line = findLineTraits(family_.cosType);
    if (!line)
        return std::nullopt;
    // Line commands are known only on a serial line; elsewhere these codes
    // go to the firmware, which does not know them either.
    const bool lineOnly = code == 0xA0 || code == 0xA2 || code == 0xA5;
    switch (lineOnly && !line->lineCommands ? 0 : code) {
    case 0xA0:
        return cmdLineSpeed(p);
    case 0xA2:
        return cmdWriteSerial(p);
    case 0xA5:
        // The same code writes identity rows on the modules that keep them.
        if (isCalibrationPattern(p)) {
            ++linkCalibrations_;
            return Answer(status::kOk);
        }
        break;
    case 0xF2:
        // Whatever capture runs ends; the firmware's abort follows.
        imageCapture_ = ImageCapture::Idle;
        hostMatchArmed_ = false;
        return std::nullopt;
    default:
        break;
    }
    if (line->hostMatching) {
        switch (code) {
        case 0x20:
            return cmdStartCapture(p);
        case 0x21:
            return cmdFetchImage(p);
        case 0x22:
            return cmdCaptureFrame(p);
        case 0x46:
        case 0x47:
            // Off the match-on-chip modules these codes carry the sensor
            // parameters, not the chunked image.
            return runSensorParamCommand(code, p);
        default:
            if (matchOnChipCommand(code))
                return Answer(status::kNotSupported);
            return std::nullopt;
        }
    }
    switch (code) {
    case 0x1E:
    case 0x1F: {
        Bytes table = bitmap(code == 0x1E);
        table.resize(kSerialIndexTableBytes, 0);
        return Answer(status::kOk, table);
    }
    case 0x46:
        return cmdImageStart(p);
    case 0x47:
        return cmdImageChunk(p);
    default:
        return std::nullopt;
    }
}

FpModule::Answer FpModule::cmdLineSpeed(const Bytes& p) {
    if (p.size() != 1 || p[0] >= kLineSpeeds.size())
        return {status::kFailed};
    lineSpeedCode_ = p[0];
    return {status::kOk};
}

FpModule::Answer FpModule::cmdWriteSerial(const Bytes& p) {
    if (p.size() > serial_.size())
        return {status::kFailed};
    std::fill(serial_.begin(), serial_.end(), '0');
    std::copy(p.begin(), p.end(), serial_.begin());
    return {status::kOk};
}

// ---- raw image in chunks --------------------------------------------------

FpModule::Answer FpModule::cmdImageStart(const Bytes& p) {
    if (!p.empty())
        return {status::kFailed};
    imageCapture_ = ImageCapture::Waiting;
    chunkedImage_.clear();
    return {status::kOk};
}

FpModule::Answer FpModule::cmdImageChunk(const Bytes& p) {
    if (p.size() != 2)
        return {status::kFailed};
    if (imageCapture_ == ImageCapture::Idle)
        return {status::kStateInvalid};
    if (p[0] == 0x00) {
        // Is the image ready? Only once a finger was on the sensor.
        if (imageCapture_ == ImageCapture::Waiting) {
            auto event = takeReadyFinger();
            if (!event || event->action == FingerAction::Lifted)
                return {status::kWaiting, {}, config_.pollWaitDelayMs};
            if (event->action == FingerAction::NoFinger)
                return {status::kNoFinger};
            chunkedImage_ = rawImage(*event);
            imageCapture_ = ImageCapture::Ready;
        }
        const size_t chunks = (chunkedImage_.size() + kImageChunkSize - 1) / kImageChunkSize;
        return {status::kOk, {static_cast<uint8_t>(std::min<size_t>(chunks, 0xFF))}};
    }
    const size_t first = size_t(p[1]) * kImageChunkSize;
    if (p[0] != 0x01 || imageCapture_ != ImageCapture::Ready || first >= chunkedImage_.size())
        return {status::kFailed};
    const size_t n = std::min(kImageChunkSize, chunkedImage_.size() - first);
    auto begin = chunkedImage_.begin() + static_cast<long>(first);
    return {status::kOk, Bytes(begin, begin + static_cast<long>(n))};
}

// ---- captures of the match-on-host modules ---------------------------------

FpModule::Answer FpModule::cmdStartCapture(const Bytes& p) {
    if (p.size() != 1)
        return {status::kFailed};
    hostMatchArmed_ = true;
    return {status::kOk};
}

FpModule::Answer FpModule::cmdFetchImage(const Bytes& p) {
    if (!p.empty())
        return {status::kFailed};
    if (!hostMatchArmed_)
        return {status::kStateInvalid};
    auto event = takeReadyFinger();
    if (!event || event->action == FingerAction::Lifted)
        return {status::kWaiting, {}, config_.pollWaitDelayMs};
    if (event->action == FingerAction::NoFinger)
        return {status::kNoFinger};
    // The capture stays armed until the abort: each press gives one image.
    // A test's own images come at the sensor's raw size, as on USB.
    if (config_.rawImageSource) {
        const SerialLineTraits* line = findLineTraits(family_.cosType);
        const HostMatchSensor sensor{
            family_.cosType, static_cast<uint16_t>(line->rawWidth ? line->rawWidth : config_.imageWidth),
            static_cast<uint16_t>(line->rawHeight ? line->rawHeight : config_.imageHeight)};
        return {status::kOk, hostMatchImage(*event, sensor)};
    }
    return {status::kOk, rawImage(*event)};
}

FpModule::Answer FpModule::cmdCaptureFrame(const Bytes& p) {
    if (p.size() != 1)
        return {status::kFailed};
    FingerEvent last{FingerAction::Good, lastFinger_, 0};
    return {status::kOk, rawImage(last)};
}

Bytes FpModule::rawImage(const FingerEvent& event) const {
    const SerialLineTraits* line = findLineTraits(family_.cosType);
    const size_t w = line && line->rawWidth ? line->rawWidth : config_.imageWidth;
    const size_t h = line && line->rawHeight ? line->rawHeight : config_.imageHeight;
    // Ridges of the finger, a different period per finger.
    const double period = 0.9 + 0.07 * (event.finger % 8);
    Bytes img(w * h, 0xE0);  // the empty sensor
    for (size_t i = 0; i < img.size(); ++i) {
        const double x = double(i % w) - w / 2.0, y = double(i / w) - h / 2.0;
        const auto ridge = static_cast<uint8_t>(128 + 96 * std::cos(std::sqrt(x * x + y * y) * period));
        switch (event.action) {
        case FingerAction::Good:
        case FingerAction::Redundant:
            img[i] = ridge;
            break;
        case FingerAction::Partial:
            // Only the upper half touched the sensor.
            if (y < 0)
                img[i] = ridge;
            break;
        case FingerAction::BadImage:
            img[i] = 0x80;  // smeared: no ridges at all
            break;
        case FingerAction::NoFinger:
        case FingerAction::Lifted:
            break;
        }
    }
    return img;
}

int FpModule::lineSpeedCode() const {
    std::lock_guard<std::mutex> lock(m_);
    return lineSpeedCode_;
}

size_t FpModule::linkCalibrations() const {
    std::lock_guard<std::mutex> lock(m_);
    return linkCalibrations_;
}

}  // namespace fpemu
