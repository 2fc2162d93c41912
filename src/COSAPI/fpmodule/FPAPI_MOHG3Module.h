#pragma once
// Fingerprint operations of the match-on-host G3 modules: the module only
// captures images; the host prepares each one (crop, transpose, rescale) and
// hands it to the host algorithm. Enrolment feeds one image per poll into
// the algorithm's enrolment until it completes and stores the template as a
// record file under the requested slot; verification matches one image
// against the template of every candidate slot and rewrites a template that
// learning updated. The algorithm's decision data live in "dec_data.bin" in
// the sensor's folder and are written back when an enrolment completes.
//
// The operations are written here once over the module link, so that the USB
// WBF and the serial G3 modules share them; a class only passes its link and
// its sensor's constants.
//
// The algorithm keeps one process-wide state: only one object may hold it
// open at a time (another object's opening fails with DEV_STATE_INVALID),
// and callers run one operation at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FPAPI_MOHCaptureModule.h"

class LocalStorage_BMP;
class LocalStorage_MOH;
class MOHRecord;
struct g3_enroll_context;
struct _verify_init_;
struct _extract_info;
struct _verify_info_;

// The sensor a G3 module carries and how its images are prepared.
struct MOHG3Sensor {
    std::string name;  // names the decision-data folder ("ZE520", "RU528")
    uint32_t type;     // the algorithm's sensor type
    uint64_t pressCount;
    uint64_t rawWidth, rawHeight;
    uint64_t cropWidth, cropHeight;
    uint64_t outWidth, outHeight;
    uint8_t rotate, rescale, crop;
};

// Builders of the algorithm's call records. Each returns ARGUMENTBAD, and
// releases what the output already held, when an input is missing or zero.
COSRet init_verify_init_data(size_t count, uint8_t* const* templates, const size_t* sizes, _verify_init_** out);
void free_verify_init_data(_verify_init_** record);
COSRet init_extract_info(size_t width, size_t height, const uint8_t* image, _extract_info** out);
void free_extract_info(_extract_info** record);
COSRet init_verify_info(const uint8_t* probe, size_t size, int extractResult, _verify_info_** out);
void free_verify_info(_verify_info_** record);

class FPAPI_MOHG3Module : public FPAPI_MOHCaptureModule {
public:
    static constexpr const char* DECISION_DATA_FOLDER = "/etc/vtfingeralg/";
    static constexpr const char* DECISION_DATA_FILE = "dec_data.bin";
    // Where a decision-data file of the wrong size is moved aside.
    static constexpr const char* DECISION_DATA_SET_ASIDE = "dec_data.bin.bad";
    static constexpr const char* TEMPLATE_FOLDER = "/etc/vtfingers/com.veltrane.vt209/";
    static constexpr const char* IMAGE_FOLDER = "/etc/vtbiometric/";
    static constexpr uint64_t POLL_TIMEOUT_MS = 4000;
    static constexpr size_t PROBE_BYTES = 40960;
    // Enrolment context settings: the presses an enrolment takes, and the
    // extended enrolment.
    static constexpr unsigned long ENROLL_PRESS_COUNT_ID = 1215;
    static constexpr unsigned long ENROLL_EXTENDED_ID = 1229;
    static constexpr int PREDICTOR_TABLE_ID = 2101;

    ~FPAPI_MOHG3Module() override;

    COSRet enrollFP(void* devHandle, void* devCtx, const _COSAPI_EnrollFPMessage* message) override;
    // One image per call; DEV_WAITING until the module has one. 0 with the
    // slot's index record when the enrolment is complete.
    COSRet getEnrollFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_FPRecord* record) override;
    COSRet verifyFP(void* devHandle, void* devCtx, const _COSAPI_VerifyFPMessage* message) override;
    using FPAPI::verifyFP;
    // *count: in the capacity of results, out the number of matched
    // candidates. More matches than room: the room is filled, the count
    // still gives every match and the result is 0.
    COSRet getVerifyFPState(void* devHandle, void* devCtx, const _COSAPI_GetFPStatusParam* param,
                            _COSAPI_VerifyFPResult* results, size_t* count) override;
    COSRet getFPList(void* devHandle, void* devCtx, _COSAPI_FPRecord* records, size_t* count) override;
    COSRet deleteFP(void* devHandle, void* devCtx, const _COSAPI_FPRecord* records, size_t count) override;

    const MOHG3Sensor& sensor() const { return m_sensor; }
    bool algorithmOpen() const { return m_algorithmOpen; }
    // The decision-data file of this sensor, as the object reads it.
    std::string decisionDataPath() const;
    const LocalStorage_MOH* templateStore() const { return m_templates.get(); }

    // The image steps for this sensor, in place; the buffer holds at least
    // raw width x raw height bytes. The prepared image (output size) is also
    // written to the enrolment or the verification debug store.
    COSRet preProcessImage(bool enrolStore, uint8_t* image);

protected:
    // decisionDataFolder: where "dec_data.bin" lives (a path under /etc,
    // ending in "/"); empty for the sensor's folder below
    // DECISION_DATA_FOLDER, named by the sensor.
    FPAPI_MOHG3Module(std::unique_ptr<FPModuleLink> link, MOHG3Sensor sensor, std::string decisionDataFolder = {});

    void beforeAbort() override;

private:
    COSRet init_algorithm(bool wantEnrol);
    void uninit_algorithm(bool save);
    COSRet read_decision_data();
    COSRet write_decision_data();
    void freeVerifyRecords();
    // 0x20 01 with the poll's context.
    COSRet startCapture(void* devHandle, const _cosDeviceContext& ctx);
    // 0x21: the raw image in a buffer of twice the reply's length (at least
    // the raw size); RECEIVE_DATA_INVALID when the reply is shorter than the
    // raw image.
    COSRet fetchImage(void* devHandle, const _cosDeviceContext& ctx, std::vector<uint8_t>& image);
    COSRet enrolPoll(void* devHandle, const _cosDeviceContext& ctx, _COSAPI_FPRecord* record);
    COSRet verifyPoll(void* devHandle, const _cosDeviceContext& ctx, _COSAPI_VerifyFPResult* results,
                      size_t* count);
    // One candidate against the probe image: OK with *matched (and the
    // score of a match) set, or the error that ends the poll.
    COSRet verifyCandidate(const _COSAPI_FPRecord& candidate, const uint8_t* image, int32_t* score, bool* matched);
    static bool enrolmentContinues(COSRet r);

    MOHG3Sensor m_sensor;
    std::string m_decisionDataFolder;
    bool m_algorithmOpen = false;
    g3_enroll_context* m_enrollContext = nullptr;
    std::vector<uint8_t> m_decisionData;
    size_t m_enrollSlot = 0;
    std::vector<_COSAPI_FPRecord> m_candidates;
    bool m_fingerLifted = false;
    std::unique_ptr<LocalStorage_MOH> m_templates;
    std::unique_ptr<LocalStorage_BMP> m_enrolImages;
    std::unique_ptr<LocalStorage_BMP> m_verifyImages;
};
