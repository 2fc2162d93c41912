#include "vtbio_callbacks.h"

#include <cstdint>

#include "CommTime.h"
#include "ConfigManager.h"
#include "FingerDevice.h"
#include "vtbio_bios_finger.h"
#include "vtbio_database.h"
#include "vtbio_connection.h"
#include "vtbio_log.h"
#include "vtbio_util.h"

namespace {

// The enrolment results and the notifications of its two refusals.
constexpr int kEnrollFail = 202;
constexpr int kEnrollCancel = 203;
constexpr int kEnrollTimeout = 204;
constexpr int kNotifyStorageFull = 1043;
constexpr int kNotifyDuplicate = 1094;
// Time the service gets to show a refusal before the result replaces it.
constexpr int kRefusalPauseMs = 1500;

// The final result and notification of a verification outcome; each table
// has a fallback row for the codes it does not list.
struct Outcome {
    uint32_t code;
    int result;
    int notify;
};
constexpr Outcome kVerifyOutcomes[] = {
    {0x00000000u, 300, 300}, {0x8000001Eu, 301, 301}, {0x80000003u, 302, 1008},
    {0x80000029u, 303, 303}, {0x8000001Au, 304, 304},
};
constexpr Outcome kVerifyOther = {0, 302, 302};
constexpr Outcome kIdentifyOutcomes[] = {
    {0x00000000u, 400, 400}, {0x8000001Eu, 401, 401}, {0x80000029u, 403, 403},
    {0x8000001Au, 404, 404},
};
constexpr Outcome kIdentifyOther = {0, 402, 402};
constexpr Outcome kSearchOutcomes[] = {
    {0x80000029u, 603, 603}, {0x8000001Au, 604, 604}, {0x8000001Eu, 601, 601},
};
constexpr Outcome kSearchOther = {0, 602, 602};
constexpr Outcome kSearchFound = {0, 600, 600};

template <size_t N>
const Outcome& outcomeOf(const Outcome (&table)[N], const Outcome& other, int status) {
    for (const Outcome& row : table)
        if (row.code == static_cast<uint32_t>(status)) return row;
    return other;
}

// Device status, then operation result, then notification.
void setFinal(bio_dev* dev, int devStatus, int result, int notify) {
    bio_set_dev_status(dev, devStatus);
    bio_set_ops_abs_result(dev, result);
    bio_set_notify_abs_mid(dev, notify);
}
void setFinal(bio_dev* dev, const Outcome& outcome) {
    setFinal(dev, 0, outcome.result, outcome.notify);
}

// States during which the enrolment goes on.
constexpr uint32_t kEnrollGoesOn[] = {0x8000001Bu, 0x8000001Fu, 0x80000020u,
                                      0x80000022u, 0x80000023u, 0x80000024u,
                                      0x80000055u, 0x8000005Eu, 0x8000005Fu};
// Of those, the states that leave the notification as it is.
constexpr uint32_t kEnrollKeepsNotify[] = {0x8000001Fu, 0x80000022u, 0x80000055u};

template <size_t N>
bool listed(const uint32_t (&codes)[N], int status) {
    for (uint32_t code : codes)
        if (code == static_cast<uint32_t>(status)) return true;
    return false;
}

int code(COSRet value) { return static_cast<int>(cosRaw(value)); }

// The connection an operation's callback works on: the one the operation
// runs on, or, for a context without it, the record's, read once for the
// whole call (an open on another thread may replace it meanwhile).
template <class Context>
vtbio_connection_ref connectionFor(const Context& ctx) {
    return ctx.device ? ctx.device : vtbio_connection(ctx.dev);
}

// The finger the module just enrolled could not be recorded: its slot is
// freed again so that the module holds nothing the service does not know.
void releaseUnrecordedFinger(const vtbio_connection_ref& device, const _COSAPI_FPRecord* record) {
    if (!device || !record) return;
    const COSRet deleted = device->deleteFPList(record, 1);
    VTBIO_LOG("release unrecorded finger return %s",
              VTBio_Util_GetCOSAPIRetString(code(deleted)));
}

// Shared frame of the three verification callbacks: intermediate states
// become notifications, the outcome goes to finish.
template <class Context, class Finish>
int verifyFrame(int status, uint8_t final, void* context, Finish finish) {
    VTBIO_LOG("devStatus = 0x%x, finalStatus = %d", static_cast<unsigned>(status), final);
    if (!context) return code(COSRet::ARGUMENTBAD);
    Context& ctx = *static_cast<Context*>(context);
    if (!final) {
        bio_set_notify_abs_mid(ctx.dev, VTBio_Util_GetNotifyIdFromCOSRet(status));
        return 0;
    }
    return finish(ctx);
}

}  // namespace

int vtbio_enroll_callback(int status, size_t progress, const _COSAPI_FPRecord* record,
                          void* context) {
    VTBIO_TRACE(result);
    VTBIO_LOG("devStatus = 0x%x, progress = %zd, newRecord = 0x%x", static_cast<unsigned>(status),
              progress, static_cast<unsigned>(reinterpret_cast<uintptr_t>(record)));
    if (!context) return code(result = COSRet::ARGUMENTBAD);
    vtbio_enroll_ctx* ctx = static_cast<vtbio_enroll_ctx*>(context);
    bio_dev* dev = ctx->dev;

    if (listed(kEnrollGoesOn, status)) {
        if (!listed(kEnrollKeepsNotify, status))
            bio_set_notify_abs_mid(dev, VTBio_Util_GetNotifyIdFromCOSRet(status));
        return 0;
    }
    switch (cosFromRaw(static_cast<uint32_t>(status))) {
        case COSRet::OK: {
            const vtbio_connection_ref device = connectionFor(*ctx);
            result = device ? vtbio_db_write(dev, *device, ctx->uid, ctx->index, ctx->indexName, record)
                            : COSRet::ARGUMENTBAD;
            ctx->storeResult = result;
            if (result != COSRet::OK) {
                releaseUnrecordedFinger(device, record);
                setFinal(dev, 0, kEnrollFail, kEnrollFail);
            }
            return code(result);
        }
        case COSRet::DEV_OP_CANCEL:
            setFinal(dev, 0, kEnrollCancel, kEnrollCancel);
            break;
        case COSRet::DEV_TIMEOUT:
            setFinal(dev, 0, kEnrollTimeout, kEnrollTimeout);
            break;
        case COSRet::DEV_STORAGE_FULL:
        case COSRet::FILE_EXISTS:  // the finger is already enrolled
            bio_set_notify_abs_mid(dev, status == code(COSRet::DEV_STORAGE_FULL) ? kNotifyStorageFull
                                                                                  : kNotifyDuplicate);
            CommUtil_Sleep(kRefusalPauseMs);
            bio_set_dev_status(dev, 0);
            bio_set_ops_abs_result(dev, kEnrollFail);
            break;
        default:
            setFinal(dev, 0, kEnrollFail, kEnrollFail);
            break;
    }
    return 0;
}

namespace {

constexpr int kNoMatch = static_cast<int>(0x8000001Eu);
constexpr int kFailed = static_cast<int>(0x80000001u);

bool biosFingersEnabled(COSRet& code) {
    ConfigAccess config;
    code = config.code();
    return config && config->getBiosFingers()->isEnabled();
}

// The outcome of a module match once the database has had its say: a slot
// that the rows of more than one user name (a stale row beside the current
// owner's) matches no one; when the rows cannot be read the match is a
// failure. The firmware's own fingers have no rows.
int confirmedMatch(bio_dev* dev, FingerDevice* device, const _COSAPI_VerifyFPResult* results,
                   size_t count) {
    COSRet code = COSRet::OK;
    const bool biosFingers = biosFingersEnabled(code);
    if (code != COSRet::OK) return kFailed;
    if (biosFingers) return 0;
    size_t owners = 0;
    if (!device) code = COSRet::ARGUMENTBAD;
    if (code != COSRet::OK ||
        (code = vtbio_db_count_record_owners(dev, *device, results, count, &owners)) != COSRet::OK) {
        VTBIO_LOG("cannot tell who owns the matched finger: %s",
                  VTBio_Util_GetCOSAPIRetString(static_cast<int>(cosRaw(code))));
        return kFailed;
    }
    if (owners > 1) {
        VTBIO_LOG("the matched finger is named by the rows of %zd users, no match", owners);
        return kNoMatch;
    }
    return 0;
}

}  // namespace

int vtbio_verify_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                          size_t count, void* context) {
    VTBIO_TRACE(result);
    return verifyFrame<vtbio_verify_ctx>(status, final, context, [&](vtbio_verify_ctx& ctx) {
        if (status == 0) status = confirmedMatch(ctx.dev, connectionFor(ctx).get(), results, count);
        ctx.matched = status == 0;
        setFinal(ctx.dev, outcomeOf(kVerifyOutcomes, kVerifyOther, status));
        return 0;
    });
}

namespace {

// The features of the range whose fingers the verification matched.
COSRet matchedFeatures(const vtbio_range_ctx& ctx, FingerDevice* device,
                       const _COSAPI_VerifyFPResult* results, size_t count, feature_info** out) {
    COSRet code = COSRet::OK;
    const bool biosFingers = biosFingersEnabled(code);
    if (code != COSRet::OK) return code;
    if (biosFingers)
        return vtbio_bios_verify_results_2_infolist(ctx.dev, ctx.uid, results, count, out);
    if (!device) return COSRet::ARGUMENTBAD;
    return vtbio_db_read_infolist_from_verify_result(ctx.dev, *device, ctx.uid, ctx.firstIndex,
                                                     ctx.lastIndex, results, count, out);
}

}  // namespace

int vtbio_identify_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                            size_t count, void* context) {
    VTBIO_TRACE(result);
    return verifyFrame<vtbio_range_ctx>(status, final, context, [&](vtbio_range_ctx& ctx) {
        if (status == 0) {
            // The service learns who matched from the identification's return
            // value; the matched finger's feature names the user. A match
            // whose user cannot be named is no identification.
            const vtbio_connection_ref device = connectionFor(ctx);
            feature_info* matched = nullptr;
            result = matchedFeatures(ctx, device.get(), results, count, &matched);
            if (result != COSRet::OK || !matched) {
                VTBIO_LOG("no feature names the matched finger");
                status = kFailed;
            } else {
                status = confirmedMatch(ctx.dev, device.get(), results, count);
            }
            if (status == 0) ctx.matchedUid = matched->uid;
            VTBIO_LOG("matched uid = %d", ctx.matchedUid);
            if (matched) bio_sto_free_feature_info_list(matched);
        }
        setFinal(ctx.dev, outcomeOf(kIdentifyOutcomes, kIdentifyOther, status));
        return code(result);
    });
}

int vtbio_search_callback(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                          size_t count, void* context) {
    VTBIO_TRACE(result);
    return verifyFrame<vtbio_range_ctx>(status, final, context, [&](vtbio_range_ctx& ctx) {
        if (status != 0) {
            setFinal(ctx.dev, outcomeOf(kSearchOutcomes, kSearchOther, status));
            return 0;
        }
        const vtbio_connection_ref device = connectionFor(ctx);
        result = matchedFeatures(ctx, device.get(), results, count, &ctx.featureList);
        if (result != COSRet::OK || !ctx.featureList) {
            // A match the list cannot show is no search result.
            VTBIO_LOG("no feature names the matched finger");
            status = kFailed;
        } else {
            status = confirmedMatch(ctx.dev, device.get(), results, count);
        }
        if (status != 0 && ctx.featureList) {
            bio_sto_free_feature_info_list(ctx.featureList);
            ctx.featureList = nullptr;
        }
        setFinal(ctx.dev, status == 0 ? kSearchFound : outcomeOf(kSearchOutcomes, kSearchOther, status));
        return code(result);
    });
}
