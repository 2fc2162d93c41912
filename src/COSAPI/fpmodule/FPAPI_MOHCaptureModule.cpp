/*
 * Runs the device operations of the modules that capture but do not match on the chip: abort,
 * calibration, sensor images, single frames and the three sensor parameters. Every operation first
 * checks that the link and the reply parser exist, then goes through command, which composes the
 * module command, exchanges it over the link under the session cipher and maps the module's
 * status. Commands that wait on the sensor get a context copy from timedContext; the others use
 * the caller's context. imageCommand applies one buffer rule to every image and frame reply.
 */
#include "FPAPI_MOHCaptureModule.h"

#include <cstring>
#include <new>

#include "BaseAPIEx.h"
#include "CmdSet_SModule.h"
#include "RecvParser_SModule.h"

// The parser is allocated without throwing; if that fails, the object is still built and every
// operation then stops at checkMembers with RECVPARSER_INVALID.
FPAPI_MOHCaptureModule::FPAPI_MOHCaptureModule(std::unique_ptr<FPModuleLink> link, const FPMOHCaptureTraits& traits)
    : m_link(std::move(link)), m_parser(new (std::nothrow) RecvParser_SModule()), m_traits(traits) {}

FPAPI_MOHCaptureModule::~FPAPI_MOHCaptureModule() = default;

void FPAPI_MOHCaptureModule::dropReplyParser() { m_parser.reset(); }

COSRet FPAPI_MOHCaptureModule::checkMembers() const {
    // A link object that reports no device present counts as no transport, so nothing is composed
    // or sent.
    if (!m_link || !m_link->present()) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

_cosDeviceContext FPAPI_MOHCaptureModule::timedContext(const void* devCtx, uint64_t timeoutMs) {
    // The copy starts zeroed and takes the caller's settings through init_cosctx; the flag and
    // limit set next override any time-out the caller set.
    _cosDeviceContext ctx{};
    BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

COSRet FPAPI_MOHCaptureModule::command(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* payload,
                                       size_t length, CmdSet_SModule* reply) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    CmdSet_SModule out;
    r = out.compose(code, payload, length);
    if (r != COSRet::OK) return r;
    CmdSet_SModule statusOnly;
    // Without a reply set, a local one takes the answer, so the exchange always has a set to fill
    // and only its status is kept.
    CmdSet_SModule& in = reply != nullptr ? *reply : statusOnly;
    if (reply != nullptr) reply->resetInData();
    // A transport failure is returned as it is; only a completed exchange has its module status
    // mapped.
    r = m_link->exchange(devHandle, devCtx, FPModuleCipher::Session, out, in);
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(in.status);
}

COSRet FPAPI_MOHCaptureModule::abortFP(void* devHandle, void* devCtx) {
    const COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    // The hook runs before the command and regardless of its outcome, so a subclass releases its
    // own state even when the module cannot be reached.
    beforeAbort();
    return command(devHandle, devCtx, CMD_ABORT, nullptr, 0, nullptr);
}

COSRet FPAPI_MOHCaptureModule::calibrateFP(void* devHandle, void* devCtx) {
    const COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    // Families without timed calibration pass the caller's context as it came; the others bound
    // the 0x40 to 5000 ms.
    if (!m_traits.timedCalibrate) return command(devHandle, devCtx, CMD_CALIBRATE, nullptr, 0, nullptr);
    const _cosDeviceContext ctx = timedContext(devCtx, CALIBRATE_TIMEOUT_MS);
    return command(devHandle, &ctx, CMD_CALIBRATE, nullptr, 0, nullptr);
}

COSRet FPAPI_MOHCaptureModule::imageCommand(void* devHandle, void* devCtx, uint8_t code, const uint8_t* payload,
                                            size_t length, uint64_t timeoutMs, uint8_t* out, size_t* outLength) {
    const _cosDeviceContext ctx = timedContext(devCtx, timeoutMs);
    CmdSet_SModule reply;
    const COSRet r = command(devHandle, &ctx, code, payload, length, &reply);
    if (r != COSRet::OK) return r;
    // The image was captured either way; a NULL buffer only learns its size.
    if (out == nullptr) {
        *outLength = reply.inLen;
        return COSRet::OK;
    }
    // A reply of 256 bytes against an *outLength of 200 gives BUFFER_TOO_SMALL, copies nothing and
    // leaves the 200 in place; a caller learns the size only from a NULL call.
    if (*outLength < reply.inLen) return COSRet::BUFFER_TOO_SMALL;
    if (reply.inLen != 0) std::memcpy(out, reply.inData.get(), reply.inLen);
    *outLength = reply.inLen;
    return COSRet::OK;
}

COSRet FPAPI_MOHCaptureModule::getSensorImage(void* devHandle, void* devCtx, uint8_t type, uint8_t* out,
                                              size_t* outLength) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    // Types 0, 1 and 2 map to commands 0x43, 0x44 and 0x45.
    if (type <= 2) {
        return imageCommand(devHandle, devCtx, static_cast<uint8_t>(CMD_IMAGE_0 + type), nullptr, 0,
                            IMAGE_TIMEOUT_MS, out, outLength);
    }
    // Type 4 is a frame in mode 0, but under the 60000 ms image limit rather than the 4000 ms that
    // takeFrame uses; every other type, 3 included, is refused without sending.
    if (type == 4 && m_traits.framesAndParams) {
        const uint8_t mode = 0x00;
        return imageCommand(devHandle, devCtx, CMD_FRAME, &mode, 1, IMAGE_TIMEOUT_MS, out, outLength);
    }
    return COSRet::NOT_SUPPORTED;
}

COSRet FPAPI_MOHCaptureModule::takeFrame(void* devHandle, void* devCtx, uint8_t mode, uint8_t* out,
                                         size_t* outLength) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    return imageCommand(devHandle, devCtx, CMD_FRAME, &mode, 1, FRAME_TIMEOUT_MS, out, outLength);
}

COSRet FPAPI_MOHCaptureModule::setFPSensorParam(void* devHandle, void* devCtx, const _COSAPI_FPSensorParam* param) {
    // Families without the parameters hand the call to FPAPI's own version before any member or
    // argument check.
    if (!m_traits.framesAndParams) return FPAPI::setFPSensorParam(devHandle, devCtx, param);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    // The 16-byte payload starts zeroed and only its first three bytes are set, each from the low
    // byte of one parameter: a param1 of 0x1234 travels as 0x34.
    uint8_t payload[SENSOR_PARAM_PAYLOAD] = {};
    payload[0] = static_cast<uint8_t>(param->param1);
    payload[1] = static_cast<uint8_t>(param->param2);
    payload[2] = static_cast<uint8_t>(param->param3);
    return command(devHandle, devCtx, CMD_SET_SENSOR_PARAM, payload, sizeof(payload), nullptr);
}

COSRet FPAPI_MOHCaptureModule::getFPSensorParam(void* devHandle, void* devCtx, _COSAPI_FPSensorParam* param) {
    if (!m_traits.framesAndParams) return FPAPI::getFPSensorParam(devHandle, devCtx, param);
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (param == nullptr) return COSRet::ARGUMENTBAD;
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_GET_SENSOR_PARAM, nullptr, 0, &reply);
    if (r != COSRet::OK) return r;
    // A reply with fewer than three bytes is refused before any of its bytes are read.
    if (reply.inLen < SENSOR_PARAM_REPLY_MIN) return COSRet::RECEIVE_DATA_INVALID;
    param->param1 = reply.inData[0];
    param->param2 = reply.inData[1];
    param->param3 = reply.inData[2];
    return COSRet::OK;
}
