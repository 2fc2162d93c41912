#pragma once
// The device operations of the fingerprint modules that do not match on the
// chip: fetch a sensor image, calibrate the sensor, abort what the module is
// doing, read and write the three sensor parameters, and take a single frame
// (captureFrame). The capture-only match-on-host classes and the image-only
// classes consist of nothing else; the classes that run the host algorithm
// build on these operations.
//
// Each operation is one module command over the family's FPModuleLink (USB
// WBF or serial), composed and read here once. Commands that wait on the
// finger or the sensor go with a copy of the caller's context bounded to a
// time of their own; the others with the caller's context unchanged.
//
// No lock and no thread: each call is one exchange, which the transport
// orders against others.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FPAPI.h"
#include "FPModuleLink.h"

class CmdSet_SModule;
class RecvParser_SModule;

// What a member of the family offers beyond abort, calibrate and image types
// 0 to 2.
struct FPMOHCaptureTraits {
    // Image type 4 (a frame, 0x22 00) and the sensor parameters (0x46, 0x47).
    bool framesAndParams;
    // Calibration under its own 5000 ms copy of the caller's context; false:
    // the caller's context as passed.
    bool timedCalibrate;
};

class FPAPI_MOHCaptureModule : public FPAPI {
public:
    static constexpr uint8_t CMD_CAPTURE = 0x20;
    static constexpr uint8_t CMD_FETCH_IMAGE = 0x21;
    static constexpr uint8_t CMD_FRAME = 0x22;
    static constexpr uint8_t CMD_CALIBRATE = 0x40;
    static constexpr uint8_t CMD_IMAGE_0 = 0x43;  // 0x44 and 0x45 follow for image types 1 and 2
    static constexpr uint8_t CMD_GET_SENSOR_PARAM = 0x46;
    static constexpr uint8_t CMD_SET_SENSOR_PARAM = 0x47;
    static constexpr uint8_t CMD_ABORT = 0xF2;

    static constexpr uint64_t CALIBRATE_TIMEOUT_MS = 5000;
    static constexpr uint64_t IMAGE_TIMEOUT_MS = 60000;
    static constexpr uint64_t FRAME_TIMEOUT_MS = 4000;
    // The parameter write: three low bytes, then zeros.
    static constexpr size_t SENSOR_PARAM_PAYLOAD = 16;
    static constexpr size_t SENSOR_PARAM_REPLY_MIN = 3;

    static constexpr FPMOHCaptureTraits WITH_FRAMES = {true, true};
    static constexpr FPMOHCaptureTraits IMAGE_ONLY = {false, true};
    static constexpr FPMOHCaptureTraits IMAGE_ONLY_CALLER_CALIBRATION = {false, false};

    ~FPAPI_MOHCaptureModule() override;

    // Tells the module to stop what it is doing (0xF2, caller's context).
    COSRet abortFP(void* devHandle, void* devCtx) override;
    COSRet calibrateFP(void* devHandle, void* devCtx) override;
    // Image types 0, 1, 2 (0x43 to 0x45) and, where offered, 4 (0x22 00);
    // any other NOT_SUPPORTED without sending. A NULL buffer captures and
    // reports the size; a short buffer gives BUFFER_TOO_SMALL, copies nothing
    // and leaves the length as the caller set it.
    COSRet getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;
    // Only the low byte of each parameter travels.
    COSRet setFPSensorParam(void* devHandle, void* devCtx, const _COSAPI_FPSensorParam* param) override;
    COSRet getFPSensorParam(void* devHandle, void* devCtx, _COSAPI_FPSensorParam* param) override;

    const FPMOHCaptureTraits& traits() const { return m_traits; }

    // Takes the reply parser away, for tests of the member checks.
    void dropReplyParser();

protected:
    FPAPI_MOHCaptureModule(std::unique_ptr<FPModuleLink> link, const FPMOHCaptureTraits& traits);

    FPModuleLink& link() const { return *m_link; }

    // BASEAPI_INVALID without a transport, RECVPARSER_INVALID without the
    // reply parser, else 0.
    COSRet checkMembers() const;

    // A copy of the caller's context (zeros for none) bounded to timeoutMs.
    static _cosDeviceContext timedContext(const void* devCtx, uint64_t timeoutMs);

    // One module command under the given context and its mapped status. With
    // a reply set, it is reset first and holds the reply data afterwards.
    COSRet command(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* payload, size_t length,
                   CmdSet_SModule* reply);

    // One frame (0x22 with the mode byte, 4000 ms), handed out as an image.
    COSRet takeFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out, size_t* outLength);

    // Runs before the abort command is sent; the classes that hold the host
    // algorithm close it here.
    virtual void beforeAbort() {}

private:
    // A command whose reply data go to the caller by the image rule.
    COSRet imageCommand(void* devHandle, void* devCtx, uint8_t code, const uint8_t* payload, size_t length,
                        uint64_t timeoutMs, uint8_t* out, size_t* outLength);

    std::unique_ptr<FPModuleLink> m_link;
    std::unique_ptr<RecvParser_SModule> m_parser;
    FPMOHCaptureTraits m_traits;
};
