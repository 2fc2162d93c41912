/*
 * Enrols and verifies fingerprints on the host with the G3 algorithm. The module only captures
 * (0x20) and hands over raw images (0x21); each image is cropped, rotated and rescaled as the
 * sensor description says before it reaches the algorithm. Templates live in per-slot record
 * files, and the algorithm's decision data lives in a file that is read when the algorithm opens
 * and written back only after an enrolment completes. Only one object in the process may hold the
 * algorithm open. Each operation starts with enrollFP or verifyFP, which reopen the algorithm and
 * start a capture, and is then polled with getEnrollFPState or getVerifyFPState until a final
 * outcome aborts the module, which also closes the algorithm.
 */
#include "FPAPI_MOHG3Module.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "COSAPIRecord.h"
#include "CmdSet_SModule.h"
#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI.h"
#include "LocalStorage_BMP.h"
#include "LocalStorage_MOH.h"
#include "MOHAlgorithmResult.h"
#include "MOHRecord.h"
#include "g3_dl_interface.h"

namespace {

// The object that holds the process-wide algorithm open, if any.
std::atomic<const void*> g_algorithmHolder{nullptr};

// Writing through a volatile pointer keeps the zeroing from being dropped as a dead store before
// the vector is cleared, so the bytes do not stay in freed memory.
void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) {
        volatile uint8_t* p = bytes.data();
        for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    }
    bytes.clear();
}

template <class T, void (*Free)(T**)>
struct AlgorithmRecord {
    T* record = nullptr;
    ~AlgorithmRecord() { Free(&record); }
};

// Frees the storage's records through LocalStorage_MOH, so a RecordPtr releases a record on every
// return path.
struct RecordFree {
    void operator()(MOHRecord* r) const { LocalStorage_MOH::freeMOHRecord(r); }
};
using RecordPtr = std::unique_ptr<MOHRecord, RecordFree>;

// Algorithm sizes travel as 32-bit integers.
bool fitsInt(size_t n) { return n <= static_cast<size_t>(INT32_MAX); }

}  // namespace

// ---- algorithm call records ---------------------------------------------------

void free_verify_init_data(_verify_init_** record) {
    if (record == nullptr || *record == nullptr) return;
    // Every one of the G3API_MAX_TEMPLATES entries is freed, not just count of them; entries never
    // filled are null in the value-initialised record, and freeing null does nothing.
    for (int i = 0; i < G3API_MAX_TEMPLATES; ++i) std::free((*record)->templates[i]);
    delete *record;
    *record = nullptr;
}

COSRet init_verify_init_data(size_t count, uint8_t* const* templates, const size_t* sizes, _verify_init_** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    // Any record already in *out is freed first, so *out must be null or a record made here; after
    // a failed call it is left null.
    free_verify_init_data(out);
    // A count of 0, a count beyond G3API_MAX_TEMPLATES, or any empty, null or 32-bit-overflowing
    // template is refused before anything is allocated.
    if (count == 0 || count > static_cast<size_t>(G3API_MAX_TEMPLATES) || templates == nullptr || sizes == nullptr)
        return COSRet::ARGUMENTBAD;
    for (size_t i = 0; i < count; ++i) {
        if (templates[i] == nullptr || sizes[i] == 0 || !fitsInt(sizes[i])) return COSRet::ARGUMENTBAD;
    }
    auto* record = new (std::nothrow) _verify_init_{};
    if (record == nullptr) return COSRet::HOST_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        record->templates[i] = static_cast<uint8_t*>(std::malloc(sizes[i]));
        // If a copy fails midway, the copies already made go with the record, so nothing is left
        // half built.
        if (record->templates[i] == nullptr) {
            free_verify_init_data(&record);
            return COSRet::HOST_MEMORY;
        }
        std::memcpy(record->templates[i], templates[i], sizes[i]);
        record->sizes[i] = static_cast<int32_t>(sizes[i]);
    }
    record->count = static_cast<int32_t>(count);
    *out = record;
    return COSRet::OK;
}

void free_extract_info(_extract_info** record) {
    if (record == nullptr || *record == nullptr) return;
    std::free(const_cast<uint8_t*>((*record)->image));
    std::free((*record)->feature);
    delete *record;
    *record = nullptr;
}

COSRet init_extract_info(size_t width, size_t height, const uint8_t* image, _extract_info** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    free_extract_info(out);
    // The product check keeps width * height from wrapping: with a height of 2, any width above
    // SIZE_MAX / 2 is refused.
    if (width == 0 || height == 0 || image == nullptr || !fitsInt(width) || !fitsInt(height) ||
        width > SIZE_MAX / height)
        return COSRet::ARGUMENTBAD;
    auto* record = new (std::nothrow) _extract_info{};
    if (record == nullptr) return COSRet::HOST_MEMORY;
    auto* copy = static_cast<uint8_t*>(std::malloc(width * height));
    // The feature buffer is zero-filled with PROBE_BYTES bytes, and capacity tells the algorithm
    // how much it may write there.
    record->feature = static_cast<uint8_t*>(std::calloc(FPAPI_MOHG3Module::PROBE_BYTES, 1));
    record->image = copy;
    if (copy == nullptr || record->feature == nullptr) {
        free_extract_info(&record);
        return COSRet::HOST_MEMORY;
    }
    std::memcpy(copy, image, width * height);
    record->width = record->caller_width = static_cast<int32_t>(width);
    record->height = record->caller_height = static_cast<int32_t>(height);
    record->capacity = static_cast<int32_t>(FPAPI_MOHG3Module::PROBE_BYTES);
    *out = record;
    return COSRet::OK;
}

void free_verify_info(_verify_info_** record) {
    if (record == nullptr || *record == nullptr) return;
    std::free(const_cast<uint8_t*>((*record)->probe));
    std::free((*record)->template_out);
    delete *record;
    *record = nullptr;
}

COSRet init_verify_info(const uint8_t* probe, size_t size, int extractResult, _verify_info_** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    free_verify_info(out);
    if (probe == nullptr || size == 0 || !fitsInt(size)) return COSRet::ARGUMENTBAD;
    auto* record = new (std::nothrow) _verify_info_{};
    if (record == nullptr) return COSRet::HOST_MEMORY;
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    record->probe = copy;
    // template_out receives a fixed G3API_TEMPLATE_OUT_BYTES, which verifyCandidate reads back
    // when learning updated the template.
    record->template_out = static_cast<uint8_t*>(std::malloc(G3API_TEMPLATE_OUT_BYTES));
    if (copy == nullptr || record->template_out == nullptr) {
        free_verify_info(&record);
        return COSRet::HOST_MEMORY;
    }
    std::memcpy(copy, probe, size);
    record->probe_length = static_cast<int32_t>(size);
    record->matched_index = -1;
    // The extraction's return value travels along in spare, and learning is switched on, so a
    // match can hand back a grown template.
    record->spare = extractResult;
    record->selector = -1;
    record->learning = 1;
    record->queue_index = -1;
    *out = record;
    return COSRet::OK;
}

// ---- the object -------------------------------------------------------------

FPAPI_MOHG3Module::FPAPI_MOHG3Module(std::unique_ptr<FPModuleLink> link, MOHG3Sensor sensor,
                                     std::string decisionDataFolder)
    : FPAPI_MOHCaptureModule(std::move(link), WITH_FRAMES),
      m_sensor(std::move(sensor)),
      m_decisionDataFolder(decisionDataFolder.empty()
                               ? std::string(DECISION_DATA_FOLDER) + "/" + m_sensor.name + "/"
                               : std::move(decisionDataFolder)),
      m_templates(new LocalStorage_MOH(TEMPLATE_FOLDER)),
      m_enrolImages(new LocalStorage_BMP(std::string(IMAGE_FOLDER) + "enroll/")),
      m_verifyImages(new LocalStorage_BMP(std::string(IMAGE_FOLDER) + "verify/")) {}

FPAPI_MOHG3Module::~FPAPI_MOHG3Module() {
    uninit_algorithm(false);
    freeVerifyRecords();
}

std::string FPAPI_MOHG3Module::decisionDataPath() const {
    return LocalStorage::hostFolder(m_decisionDataFolder.c_str()) + DECISION_DATA_FILE;
}

COSRet FPAPI_MOHG3Module::read_decision_data() {
    wipe(m_decisionData);
    const std::string path = decisionDataPath();
    size_t size = 0;
    // The first read passes no buffer and only asks for the file size.
    COSRet r = LocalStorage::readFile(path.c_str(), nullptr, &size);
    if (r == COSRet::FILE_NOT_FOUND) {
        // No file yet: 64 zero bytes, and the algorithm starts from its own
        // defaults.
        m_decisionData.assign(G3API_DECISION_DATA_BYTES, 0);
        return COSRet::OK;
    }
    if (r != COSRet::OK) return r;
    // A file of any size other than G3API_DECISION_DATA_BYTES is renamed aside; if the rename
    // fails, the file stays and the same warning recurs at every open.
    if (size != static_cast<size_t>(G3API_DECISION_DATA_BYTES)) {
        // A damaged file must not block every later operation: it is kept
        // aside for inspection and the defaults are used.
        const std::string aside = path.substr(0, path.size() - std::strlen(DECISION_DATA_FILE)) +
                                  DECISION_DATA_SET_ASIDE;
        const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
        syslog(LOG_WARNING, "decision data %s has %zu bytes instead of %d; %s, defaults used", path.c_str(), size,
               G3API_DECISION_DATA_BYTES, moved ? "set aside" : "could not be set aside");
        m_decisionData.assign(G3API_DECISION_DATA_BYTES, 0);
        return COSRet::OK;
    }
    m_decisionData.assign(G3API_DECISION_DATA_BYTES, 0);
    size = m_decisionData.size();
    // The second read must fill the buffer exactly; a file that changed length between the two
    // reads gives IN_DATA_INVALID and leaves the buffer wiped.
    r = LocalStorage::readFile(path.c_str(), m_decisionData.data(), &size);
    if (r != COSRet::OK || size != m_decisionData.size()) {
        wipe(m_decisionData);
        return r != COSRet::OK ? r : COSRet::IN_DATA_INVALID;
    }
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::write_decision_data() {
    const std::string path = decisionDataPath();
    // The folder is the path with the file name cut off, and it is created first, since the first
    // save may find none.
    const std::string folder = path.substr(0, path.size() - std::strlen(DECISION_DATA_FILE));
    const COSRet r = LocalStorage::mkdirs(folder.c_str());
    if (r != COSRet::OK) return r;
    return LocalStorage::writeFile(path.c_str(), m_decisionData.data(), m_decisionData.size());
}

COSRet FPAPI_MOHG3Module::init_algorithm(bool wantEnrol) {
    if (!m_algorithmOpen) {
        const void* holder = g_algorithmHolder.load();
        // While another object holds the algorithm, this one is refused before it reads the
        // decision file.
        if (holder != nullptr && holder != this) return COSRet::DEV_STATE_INVALID;
        COSRet r = read_decision_data();
        if (r != COSRet::OK) return r;
        r = duro_ret_convert(algorithm_initialization_by_sensor(
            m_decisionData.data(), static_cast<unsigned long>(m_decisionData.size()), m_sensor.type, 0));
        if (r != COSRet::OK) return r;
        // Open from here on, so that a failure of a later step still closes
        // it at the next close rather than leaving it open for good.
        const void* expected = nullptr;
        // Claiming the holder again refuses a start when another object claimed it between the
        // first check and here; a claim this object already holds passes.
        if (!g_algorithmHolder.compare_exchange_strong(expected, this) && expected != this) {
            return COSRet::DEV_STATE_INVALID;
        }
        m_algorithmOpen = true;
        r = duro_ret_convert(g3api_load_table(PREDICTOR_TABLE_ID, WGT_IMAGE_MATCH_PREDICT));
        if (r != COSRet::OK) return r;
    }
    // The enrol context is made at most once per open, and only for an enrolment; verification
    // opens the algorithm without one.
    if (wantEnrol && m_enrollContext == nullptr) {
        m_enrollContext = enroll_init();
        if (m_enrollContext == nullptr) return COSRet::THIRD_LIB_INIT_FAIL;
    }
    return COSRet::OK;
}

void FPAPI_MOHG3Module::uninit_algorithm(bool save) {
    // The enrol context is closed even when the algorithm is not open, so a failed open leaves no
    // context behind.
    if (m_enrollContext != nullptr) {
        enroll_uninit(m_enrollContext);
        m_enrollContext = nullptr;
    }
    if (!m_algorithmOpen) return;
    // The buffer may have been wiped, for example by a failed read; it then goes to the
    // uninitialisation as G3API_DECISION_DATA_BYTES zero bytes rather than empty.
    if (m_decisionData.size() != static_cast<size_t>(G3API_DECISION_DATA_BYTES))
        m_decisionData.assign(G3API_DECISION_DATA_BYTES, 0);
    algorithm_uninitialization(m_decisionData.data(), static_cast<int>(m_decisionData.size()));
    // With save, the buffer is written to the decision file after the algorithm's uninitialisation
    // has had it; the write's result is not reported.
    if (save) write_decision_data();
    wipe(m_decisionData);
    m_algorithmOpen = false;
    const void* self = this;
    // The holder is released only when this object is the one holding it.
    g_algorithmHolder.compare_exchange_strong(self, nullptr);
}

void FPAPI_MOHG3Module::freeVerifyRecords() {
    for (_COSAPI_FPRecord& r : m_candidates) COSAPI_FreeFPRecord(&r);
    m_candidates.clear();
    // shrink_to_fit gives back the vector's capacity, not just its elements.
    m_candidates.shrink_to_fit();
}

// An abort closes the algorithm without saving, so the next start reopens it from the file.
void FPAPI_MOHG3Module::beforeAbort() { uninit_algorithm(false); }

bool FPAPI_MOHG3Module::enrolmentContinues(COSRet r) {
    // The statuses of an enrolment still waiting for, or between, presses; any other result ends
    // it.
    switch (r) {
        case COSRet::DEV_WAITING:
        case COSRet::DEV_FP_NO_FINGER:
        case COSRet::DEV_FP_NOT_FULL_FINGER:
        case COSRet::DEV_FP_BAD_IMAGE:
        case COSRet::DEV_FP_REDUNDANT:
        case COSRet::DEV_FP_GOOD_FINGER:
        case COSRet::DEV_FP_WAIT_FINGEROFF:
        case COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT:
        case COSRet::DEV_FP_SIMILAR:
        case COSRet::DEV_FP_MULTI_FINGER:
            return true;
        default:
            return false;
    }
}

COSRet FPAPI_MOHG3Module::preProcessImage(bool enrolStore, uint8_t* image) {
    if (image == nullptr) return COSRet::ARGUMENTBAD;
    size_t w = m_sensor.rawWidth, h = m_sensor.rawHeight;
    std::vector<uint8_t> scratch(w * h);
    // stepCode keeps the UNKOWN code when no step ran and becomes 0 once any step did; it goes to
    // the image store along with the image.
    unsigned int stepCode = static_cast<uint32_t>(COSRet::UNKOWN);
    COSRet r = COSRet::OK;
    // Cropping runs only when the raw image is at least the crop size; otherwise the uncropped
    // image goes on to the next step.
    if (m_sensor.crop != 0 && w >= m_sensor.cropWidth && h >= m_sensor.cropHeight) {
        r = LocalStorage_BMP::crop_image(image, scratch.data(), w, h, m_sensor.cropWidth, m_sensor.cropHeight);
        if (r != COSRet::OK) return r;
        w = m_sensor.cropWidth;
        h = m_sensor.cropHeight;
        std::memcpy(image, scratch.data(), w * h);
        stepCode = 0;
    }
    if (m_sensor.rotate != 0) {
        r = LocalStorage_BMP::rotateBmp(w, h, image, scratch.data());
        if (r != COSRet::OK) return r;
        std::memcpy(image, scratch.data(), w * h);
        // Rotation swaps the dimensions, so a 64-wide, 80-high image goes on as 80 wide and 64
        // high.
        std::swap(w, h);
        stepCode = 0;
    }
    if (m_sensor.rescale != 0) {
        r = LocalStorage_BMP::resaleBmp(w, h, image, m_sensor.outWidth, m_sensor.outHeight, scratch.data());
        if (r != COSRet::OK) return r;
        std::memcpy(image, scratch.data(), m_sensor.outWidth * m_sensor.outHeight);
        stepCode = 0;
    }
    const LocalStorage_BMP& store = enrolStore ? *m_enrolImages : *m_verifyImages;
    // The stored copy is written at the output size, and its result is not checked, so a failure
    // to store never fails the capture.
    store.writeBmpWithRetString(stepCode, m_sensor.outWidth, m_sensor.outHeight, image, 1);
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::startCapture(void* devHandle, const _cosDeviceContext& ctx) {
    // The capture command carries the single byte 0x01; the reply set is read, but only its status
    // is used.
    const uint8_t payload = 0x01;
    CmdSet_SModule reply;
    return command(devHandle, &ctx, CMD_CAPTURE, &payload, 1, &reply);
}

COSRet FPAPI_MOHG3Module::fetchImage(void* devHandle, const _cosDeviceContext& ctx, std::vector<uint8_t>& image) {
    CmdSet_SModule reply;
    const COSRet r = command(devHandle, &ctx, CMD_FETCH_IMAGE, nullptr, 0, &reply);
    if (r != COSRet::OK) return r;
    const size_t raw = m_sensor.rawWidth * m_sensor.rawHeight;
    // The preparation reads a whole raw image: a shorter reply is refused
    // before anything reads it.
    if (reply.inLen < raw || reply.inData == nullptr) return COSRet::RECEIVE_DATA_INVALID;
    // The buffer holds at least a raw image and twice the reply; the preparation steps copy their
    // outputs back into it, so its size bounds what they may write.
    image.assign(std::max(reply.inLen * 2, raw), 0);
    std::memcpy(image.data(), reply.inData.get(), reply.inLen);
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (message == nullptr) return COSRet::ARGUMENTBAD;
    const _cosDeviceContext ctx = timedContext(devCtx, POLL_TIMEOUT_MS);
    // Only index records are accepted, since the slot number names the template file.
    if (message->record.type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
    m_enrollSlot = message->record.index;
    // Closing and reopening gives each enrolment a fresh enrol context and decision data freshly
    // read from the file; an unfinished earlier enrolment is dropped unsaved.
    uninit_algorithm(false);
    r = init_algorithm(true);
    if (r != COSRet::OK) return r;
    // The press count comes from the sensor description, and the extended option is switched on
    // before the first capture.
    r = duro_ret_convert(set_enroll_context(m_enrollContext, ENROLL_PRESS_COUNT_ID,
                                            static_cast<uint32_t>(m_sensor.pressCount)));
    if (r != COSRet::OK) return r;
    r = duro_ret_convert(set_enroll_context(m_enrollContext, ENROLL_EXTENDED_ID, 1));
    if (r != COSRet::OK) return r;
    return startCapture(devHandle, ctx);
}

COSRet FPAPI_MOHG3Module::enrolPoll(void* devHandle, const _cosDeviceContext& ctx, _COSAPI_FPRecord* record) {
    std::vector<uint8_t> image;
    COSRet r = fetchImage(devHandle, ctx, image);
    if (r != COSRet::OK) return r;
    r = preProcessImage(true, image.data());
    if (r != COSRet::OK) return r;
    int progress = 0, dx = 0, dy = 0, quality = 0, direction = 0, matched = 0;
    r = duro_ret_convert(enroll_ex(image.data(), static_cast<int>(m_sensor.outWidth),
                                   static_cast<int>(m_sensor.outHeight), m_enrollContext, &progress, 0, 0, &dx, &dy,
                                   &quality, &direction, &matched));
    // A non-zero result from enroll_ex becomes a status and returns here, before any template is
    // read; only OK means the algorithm has all the presses it needs.
    if (r != COSRet::OK) return r;
    // Complete: the template (the algorithm's buffer) goes to the slot's
    // record file.
    int length = 0;
    const uint8_t* tpl = get_enroll_template(m_enrollContext, &length);
    if (tpl == nullptr || length <= 0) return COSRet::DEV_DATA_NOT_FOUND;
    MOHRecord* made = nullptr;
    r = LocalStorage_MOH::initMOHRecord(tpl, static_cast<size_t>(length), &made);
    // The owner takes the record even when its creation failed, so a partly made record is freed
    // too.
    RecordPtr rec(made);
    if (r != COSRet::OK) return r;
    r = m_templates->writeRecord(m_enrollSlot, rec.get());
    if (r != COSRet::OK) return r;
    if (record != nullptr) {
        // Whatever the caller's record held is freed before it becomes an index record of the
        // enrolled slot.
        COSAPI_FreeFPRecord(record);
        r = COSAPI_InitFPRecord_Index(record, m_enrollSlot);
        if (r != COSRet::OK) return r;
    }
    // Only a completed enrolment saves the decision data, after its template file was written.
    uninit_algorithm(true);
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                           _COSAPI_FPRecord* record) {
    _cosDeviceContext ctx = timedContext(devCtx, POLL_TIMEOUT_MS);
    COSRet r = checkMembers();
    // A poll with no open algorithm or no enrol context, for example after an abort, gives
    // DEV_STATE_INVALID and then aborts.
    if (r == COSRet::OK && (!m_algorithmOpen || m_enrollContext == nullptr)) r = COSRet::DEV_STATE_INVALID;
    if (r == COSRet::OK) r = enrolPoll(devHandle, ctx, record);
    // The in-progress statuses return with the capture still running; completion and every error
    // fall through to the abort.
    if (r != COSRet::OK && enrolmentContinues(r)) return r;
    // The abort also closes the algorithm through beforeAbort, and its own result is dropped: a
    // completed enrolment still returns 0.
    abortFP(devHandle, &ctx);
    return r;
}

COSRet FPAPI_MOHG3Module::verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) {
    COSRet r = checkMembers();
    if (r == COSRet::OK && message == nullptr) r = COSRet::ARGUMENTBAD;
    if (r != COSRet::OK) {
        freeVerifyRecords();
        return r;
    }
    const _cosDeviceContext ctx = timedContext(devCtx, POLL_TIMEOUT_MS);
    // Verification also reopens the algorithm, this time without an enrol context, and any earlier
    // candidates are released.
    uninit_algorithm(false);
    r = init_algorithm(false);
    if (r != COSRet::OK) {
        freeVerifyRecords();
        return r;
    }
    freeVerifyRecords();
    // Candidates name record files, and no file lies beyond the last slot
    // the storage names: a longer range or list is refused before anything
    // is sized from it.
    constexpr size_t kSlots = LocalStorage_MOH::MAX_INDEX + 1;
    try {
        if (message->mode == COSAPI_VERIFY_MODE_RANGE && message->range.start.type == COSAPI_FPDATA_INDEX) {
            // The range must end by the last slot: a start of kSlots - 1 with a count of 2 is
            // refused; a count of 0 passes and leaves no candidate, so the later poll gives
            // DEV_STATE_INVALID.
            if (message->range.start.index >= kSlots || message->range.count > kSlots - message->range.start.index) {
                return COSRet::ARGUMENTBAD;
            }
            m_candidates.resize(message->range.count);
            for (size_t i = 0; i < m_candidates.size(); ++i) {
                COSAPI_InitFPRecord_Index(&m_candidates[i], message->range.start.index + i);
            }
        } else if (message->mode == COSAPI_VERIFY_MODE_LIST && message->list.records != nullptr) {
            if (message->list.count > kSlots) return COSRet::ARGUMENTBAD;
            m_candidates.reserve(message->list.count);
            for (size_t i = 0; i < message->list.count; ++i) {
                _COSAPI_FPRecord copy;
                COSAPI_InitFPRecord(&copy);
                r = COSAPI_CopyFPRecord(&copy, &message->list.records[i]);
                // The copy is kept even when copying failed, so freeVerifyRecords also releases a
                // partial copy; the loop then stops with that failure.
                m_candidates.push_back(copy);
                if (r != COSRet::OK) break;
            }
        } else {
            r = COSRet::ARGUMENTBAD;
        }
    } catch (const std::bad_alloc&) {
        r = COSRet::HOST_MEMORY;
    }
    if (r == COSRet::OK) r = startCapture(devHandle, ctx);
    if (r != COSRet::OK) {
        freeVerifyRecords();
        return r;
    }
    // Resetting the flag makes the polls wait for a "no image yet" answer before any image counts.
    m_fingerLifted = false;
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::verifyCandidate(const _COSAPI_FPRecord& candidate, const uint8_t* image, int32_t* score,
                                          bool* matched) {
    *matched = false;
    MOHRecord* read = nullptr;
    COSRet r = m_templates->readRecord(&candidate, &read);
    RecordPtr rec(read);
    // Only argument and memory failures of the read are reported as errors.
    if (r == COSRet::ARGUMENTBAD || r == COSRet::HOST_MEMORY) return r;
    // A slot without a readable template file is no candidate; it must not
    // fail a verification that matches another.
    if (r != COSRet::OK) return COSRet::OK;
    uint8_t* tpl = const_cast<uint8_t*>(rec->templateData());
    const size_t length = static_cast<size_t>(rec->templateLength());

    AlgorithmRecord<_verify_init_, free_verify_init_data> vinit;
    // The verifier is loaded with this single template, so each candidate is matched on its own.
    r = init_verify_init_data(1, &tpl, &length, &vinit.record);
    if (r != COSRet::OK) return r;
    r = duro_ret_convert(verify_init(vinit.record));
    if (r != COSRet::OK) return r;
    // The guard is declared after vinit, so it is destroyed first: verify_uninit runs before the
    // template copy is freed, on every return after a successful verify_init.
    struct Unload {
        ~Unload() { verify_uninit(); }
    } unload;

    AlgorithmRecord<_extract_info, free_extract_info> einfo;
    // The image has already been through preProcessImage, so it is taken at the output size.
    r = init_extract_info(m_sensor.outWidth, m_sensor.outHeight, image, &einfo.record);
    if (r != COSRet::OK) return r;
    const int extracted = extract_feature(einfo.record);
    r = duro_ret_convert(extracted);
    if (r != COSRet::OK) return r;

    AlgorithmRecord<_verify_info_, free_verify_info> vinfo;
    // A negative feature length is clamped to 0, which init_verify_info then refuses as
    // ARGUMENTBAD.
    r = init_verify_info(einfo.record->feature, static_cast<size_t>(std::max(einfo.record->length, 0)), extracted,
                         &vinfo.record);
    if (r != COSRet::OK) return r;
    // Any non-OK result from verify means no match, not an error.
    if (duro_ret_convert(verify(vinfo.record)) != COSRet::OK) return COSRet::OK;
    *matched = true;
    *score = vinfo.record->score;
    if (vinfo.record->updated != 0 && vinfo.record->template_out_length > 0) {
        // Learning grew the template: the record keeps its header and takes
        // the new template.
        MOHRecord* made = nullptr;
        // The updated record keeps the old record's header and takes the template that learning
        // produced, written back under the same candidate.
        r = LocalStorage_MOH::copyMOHRecord(rec.get(), vinfo.record->template_out,
                                            static_cast<size_t>(vinfo.record->template_out_length), &made);
        RecordPtr updated(made);
        if (r != COSRet::OK) return r;
        r = m_templates->writeRecord(&candidate, updated.get());
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::verifyPoll(void* devHandle, const _cosDeviceContext& ctx, _COSAPI_VerifyFPResult* results,
                                     size_t* count) {
    std::vector<uint8_t> image;
    COSRet r = fetchImage(devHandle, ctx, image);
    // A "no image yet" answer marks the finger as lifted, even though this poll still returns
    // waiting.
    if (r == COSRet::DEV_WAITING) m_fingerLifted = true;
    if (r != COSRet::OK) return r;
    r = preProcessImage(false, image.data());
    if (r != COSRet::OK) return r;
    // A finger resting on the sensor from before must be lifted and placed
    // again: only an image after a "no image yet" counts.
    if (!m_fingerLifted) return COSRet::DEV_WAITING;
    // On entry *count is the room in results, on success the number of matches.
    const size_t capacity = *count;
    size_t matches = 0;
    size_t filled = 0;
    for (const _COSAPI_FPRecord& candidate : m_candidates) {
        bool matched = false;
        int32_t score = 0;
        r = verifyCandidate(candidate, image.data(), &score, &matched);
        if (r != COSRet::OK) return r;
        if (!matched) continue;
        // Matches go into results in candidate order until the room runs out; a NULL results array
        // only counts them.
        if (results != nullptr && filled < capacity) {
            r = COSAPI_CopyFPRecord(&results[filled].record, &candidate);
            if (r != COSRet::OK) return r;
            results[filled].score = score;
            ++filled;
        }
        ++matches;
    }
    // No candidate matched: DEV_FP_COMMON_ERROR, which the caller turns into the end of the
    // verification.
    if (matches == 0) return COSRet::DEV_FP_COMMON_ERROR;
    // Every match counts, also those the caller had no room for: the
    // verification succeeded either way.
    *count = matches;
    return COSRet::OK;
}

COSRet FPAPI_MOHG3Module::getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam*,
                                           _COSAPI_VerifyFPResult* results, size_t* count) {
    _cosDeviceContext ctx = timedContext(devCtx, POLL_TIMEOUT_MS);
    COSRet r = checkMembers();
    if (r == COSRet::OK && count == nullptr) r = COSRet::ARGUMENTBAD;
    // A poll with no open algorithm or no candidates, for example after an abort or a range of 0,
    // gives DEV_STATE_INVALID and ends the verification.
    if (r == COSRet::OK && (!m_algorithmOpen || m_candidates.empty())) r = COSRet::DEV_STATE_INVALID;
    if (r == COSRet::OK) r = verifyPoll(devHandle, ctx, results, count);
    // A missing or partial finger keeps the verification running, exactly like "no image yet".
    if (r == COSRet::DEV_FP_NO_FINGER || r == COSRet::DEV_FP_NOT_FULL_FINGER) r = COSRet::DEV_WAITING;
    if (r == COSRet::DEV_WAITING || r == COSRet::DEV_FP_WAIT_FINGEROFF) return r;
    // Any other outcome, whether a match, no match or an error, ends the verification: the
    // candidates are released and the module is aborted, which also closes the algorithm.
    freeVerifyRecords();
    abortFP(devHandle, &ctx);
    return r;
}

COSRet FPAPI_MOHG3Module::getFPList(void*, void*, _COSAPI_FPRecord* records, size_t* count) {
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    // The list comes from the template files alone; the module is not asked.
    return m_templates->getRecordList(records, count);
}

COSRet FPAPI_MOHG3Module::deleteFP(void*, void*, const _COSAPI_FPRecord* records, size_t count) {
    if (records != nullptr) {
        // The whole list is checked before the first template goes: only
        // index records name a template file.
        for (size_t i = 0; i < count; ++i) {
            // The whole list is checked before the first removal, so a bad record halfway through
            // deletes nothing.
            if (records[i].type != COSAPI_FPDATA_INDEX) return COSRet::ARGUMENTBAD;
        }
        for (size_t i = 0; i < count; ++i) {
            const COSRet r = m_templates->removeRecord(&records[i]);
            if (r != COSRet::OK) return r;
        }
        return COSRet::OK;
    }
    size_t n = 0;
    // With NULL records, the files are counted first; a failed count or an empty storage returns
    // at once, the latter with 0.
    COSRet r = m_templates->getRecordList(nullptr, &n);
    if (r != COSRet::OK || n == 0) return r;
    _COSAPI_FPRecord* all = nullptr;
    r = COSAPI_NewFPRecord(n, &all);
    if (r != COSRet::OK) return r;
    r = m_templates->getRecordList(all, &n);
    // Removal stops at the first failure, and the fetched list is freed either way.
    for (size_t i = 0; r == COSRet::OK && i < n; ++i) r = m_templates->removeRecord(&all[i]);
    COSAPI_DeleteFPRecord(all, n);
    return r;
}
