// The commands of a USB WBF match-on-host module: captures for the host's own
// matching, frames, sensor parameters. Parsed here from the module's side of
// the wire.
#include "FpEmuConstants.h"
#include "FpHostMatchFamilies.h"
#include "FpModule.h"

namespace fpemu {

namespace {

// The set-parameters command (0x47) must carry exactly this many bytes, although only the first
// three are kept.
constexpr size_t kSensorParamPayload = 16;

// Store and match commands of the match-on-chip firmware; a match-on-host module refuses them with
// kNotSupported instead of letting them reach the firmware handlers.
bool storeOrMatchCommand(uint8_t code) {
    switch (code) {
    case 0x0C: case 0x0D: case 0x1E: case 0x1F: case 0x31: case 0x32: case 0x33: case 0xA3: case 0xA5:
    case 0xA6: case 0xB2: case 0xB7: case 0xF1:
        return true;
    default:
        return false;
    }
}

}  // namespace

const ModuleFamily* findHostMatchModuleFamily(int cosType) {
    for (const auto& f : kHostMatchModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    return nullptr;
}

const HostMatchSensor* findHostMatchSensor(int cosType) {
    for (const auto& s : kHostMatchSensors)
        if (s.cosType == cosType)
            return &s;
    return nullptr;
}

// Returns nullopt for families without a host-match sensor and for codes left to other handlers.
// 0x20 arms a capture, 0x21 polls for an image, 0x22 sends the last finger's image again, and 0x46
// and 0x47 read and write the sensor parameters.
std::optional<FpModule::Answer> FpModule::runHostMatchCommand(uint8_t code, const Bytes& p) {
    const HostMatchSensor* sensor = findHostMatchSensor(family_.cosType);
    if (!sensor)
        return std::nullopt;
    switch (code) {
    case 0x20:
        if (p.size() != 1)
            return Answer(status::kFailed);
        // The single payload byte of 0x20 is checked for presence only, not for its value.
        hostMatchArmed_ = true;
        return Answer(status::kOk);
    case 0x21: {
        if (!p.empty())
            return Answer(status::kFailed);
        // Polling before 0x20 has armed the capture is a state error, not a wait.
        if (!hostMatchArmed_)
            return Answer(status::kStateInvalid);
        auto event = takeReadyFinger();
        // A lift or an empty sensor counts as nothing new, so the host gets kWaiting with the
        // poll-wait delay.
        if (!event || event->action == FingerAction::Lifted || event->action == FingerAction::NoFinger)
            return Answer(status::kWaiting, {}, config_.pollWaitDelayMs);
        return Answer(status::kOk, hostMatchImage(*event, *sensor));
    }
    case 0x22: {
        if (p.size() != 1)
            return Answer(status::kFailed);
        // Built as a Good press of lastFinger_, so the per-finger touch counter in hostMatchImage
        // still advances on every resend.
        FingerEvent last{FingerAction::Good, lastFinger_, 0};
        return Answer(status::kOk, hostMatchImage(last, *sensor));
    }
    case 0x46:
        if (!p.empty())
            return Answer(status::kFailed);
        return Answer(status::kOk, Bytes(sensorParams_.begin(), sensorParams_.end()));
    case 0x47:
        if (p.size() != kSensorParamPayload)
            return Answer(status::kFailed);
        // Bytes 3 to 15 of the payload are accepted and dropped.
        std::copy(p.begin(), p.begin() + 3, sensorParams_.begin());
        return Answer(status::kOk);
    case 0xF2:
        // The capture ends; the firmware's abort answers.
        hostMatchArmed_ = false;
        return std::nullopt;
    default:
        if (storeOrMatchCommand(code))
            return Answer(status::kNotSupported);
        return std::nullopt;
    }
}

Bytes FpModule::hostMatchImage(const FingerEvent& event, const HostMatchSensor& sensor) {
    // Counts images per finger and increments even when the source returns an empty image, so a
    // finger's first image is touch 0, its next one touch 1.
    const int touch = imagesServed_[event.finger]++;
    if (config_.rawImageSource) {
        Bytes img = config_.rawImageSource(event, touch, sensor.rawWidth, sensor.rawHeight);
        if (!img.empty())
            return img;
    }
    // Without a source: a plain grey sensor with a bright band per finger.
    Bytes img(size_t(sensor.rawWidth) * sensor.rawHeight, 0xE0);
    // A pixel's row is i / rawWidth, and rows with (row + finger) % 4 == 0 get 0x40. For finger 1
    // that is rows 3, 7, 11 and so on; for finger 0 it is rows 0, 4, 8. Fingers four apart share a
    // pattern.
    for (size_t i = 0; i < img.size(); ++i)
        if ((i / sensor.rawWidth + size_t(event.finger)) % 4 == 0)
            img[i] = 0x40;
    return img;
}

// Takes m_, so a test thread reads a consistent copy of state that the command handlers change.
std::array<uint8_t, 3> FpModule::sensorParams() const {
    std::lock_guard<std::mutex> lock(m_);
    return sensorParams_;
}

bool FpModule::hostCaptureArmed() const {
    std::lock_guard<std::mutex> lock(m_);
    return hostMatchArmed_;
}

}  // namespace fpemu
