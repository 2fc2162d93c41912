/*
 * Adapts the match-on-chip operations to the mass-storage module. The FPAPI_MOCModule base runs
 * the commands under BRENN_POLICY. This class repeats busy state polls, widens the reply length
 * for image chunks, and sends calibration, BIOS list and record comparison to the generic FPAPI
 * versions. It keeps a raw view of the link, which the base owns.
 */
#include "FPAPI_BrennModule.h"

#include "FPModuleBrennLink.h"

namespace {

// Announces a longer reply for one exchange and takes it back afterwards.
class LongReply {
public:
    LongReply(FPModuleBrennLink& link, size_t bytes) : m_link(link) { m_link.setReplyLength(bytes); }
    // The length goes back to 0 in the destructor. Every return path of the chunk command, errors
    // included, so leaves later exchanges at 0.
    ~LongReply() { m_link.setReplyLength(0); }
    // Not copyable, so a copy's destructor cannot reset the length a second time.
    LongReply(const LongReply&) = delete;
    LongReply& operator=(const LongReply&) = delete;

private:
    FPModuleBrennLink& m_link;
};

}  // namespace

// The link is made here and handed to the private constructor, which gives ownership to the base
// through a unique_ptr.
FPAPI_BrennModule::FPAPI_BrennModule(BaseAPIEx_BrennModule* transport)
    : FPAPI_BrennModule(transport, new FPModuleBrennLink(transport)) {}

// The base owns the link from its first moment; this object keeps its own
// view of it for the reply length of the image chunks.
FPAPI_BrennModule::FPAPI_BrennModule(BaseAPIEx_BrennModule* transport, FPModuleBrennLink* link)
    : FPAPI_MOCModule(std::unique_ptr<FPModuleLink>(link), BRENN_POLICY), m_transport(transport), m_brennLink(link) {}

FPAPI_BrennModule::~FPAPI_BrennModule() = default;

template <typename Poll>
COSRet FPAPI_BrennModule::whileBusy(Poll poll) {
    COSRet r = COSRet::OK;
    // Runs at most STATE_POLL_EXCHANGES (11) polls, and any result but COMMAND_CRC_ERROR ends the
    // loop at once. After 11 busy answers, the last COMMAND_CRC_ERROR is returned.
    for (size_t i = 0; i < STATE_POLL_EXCHANGES; ++i) {
        r = poll();
        if (r != COSRet::COMMAND_CRC_ERROR) break;
    }
    return r;
}

COSRet FPAPI_BrennModule::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                           _COSAPI_FPRecord* record) {
    return whileBusy([&] { return FPAPI_MOCModule::getEnrollFPState(devHandle, devCtx, param, record); });
}

COSRet FPAPI_BrennModule::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                                           _COSAPI_VerifyFPResult* result, size_t* count) {
    return whileBusy([&] { return FPAPI_MOCModule::getVerifyFPState(devHandle, devCtx, param, result, count); });
}

COSRet FPAPI_BrennModule::calibrateFP(void* devHandle, void* devCtx) { return FPAPI::calibrateFP(devHandle, devCtx); }

COSRet FPAPI_BrennModule::getFPListBios(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    return FPAPI::getFPListBios(devHandle, devCtx, records, count);
}

COSRet FPAPI_BrennModule::isFPRecordsEqual(void* devHandle, void* devCtx, const _COSAPI_FPRecord* a,
                                           const _COSAPI_FPRecord* b) {
    return FPAPI::isFPRecordsEqual(devHandle, devCtx, a, b);
}

COSRet FPAPI_BrennModule::imageChunkCommand(void* devHandle, void* devCtx, const uint8_t payload[2],
                                            CmdSet_SModule* reply) {
    // The longer length is set before the exchange and taken back when longReply leaves scope
    // after it.
    LongReply longReply(*m_brennLink, IMAGE_CHUNK_READ_LEN);
    return FPAPI_MOCModule::imageChunkCommand(devHandle, devCtx, payload, reply);
}

bool FPAPI_BrennModule::listVerificationAllowed() const { return true; }
