#pragma once
// The G3 implementation of the algorithm interface: the operations the flat
// functions of DuroAlgorithmAPI.h reach, grouped by the source file that
// holds them. Results are the G3API_* codes.
#include <cstddef>
#include <cstdint>

#include "DuroAlgorithmAPI.h"

struct g3_verify_queue;
struct g3_enroll_feature;
struct g3_features;

// ---- Opening, closing, decision data (DuroG3AlgorithmAPI_init.cpp) ----

// The 64-byte decision-data record before encipherment.
struct g3_decision_data {
    uint16_t policy[7];                  // learning policy entries 0..6
    int32_t order[G3API_MAX_TEMPLATES];  // match order
};

int g3api_algorithm_initialization_by_sensor(const uint8_t* decisionData, unsigned long length,
                                             unsigned int sensorType, unsigned int reserved);
void g3api_algorithm_uninitialization(uint8_t* out, int length);
// Fills the opened algorithm's option record for a sensor type. 0;
// G3API_ERR_TEMPLATE_SIZE when the type's templates may exceed 286720 bytes;
// G3API_ERR_STATE when no option record exists (the algorithm is closed).
int g3_algoAPI_set_sensor_type(int sensorType);
// Enciphers the current policy and match order into out (length: 16, 32, 48
// or 64). 0; G3API_ERR_NULL_ARGUMENT; G3API_ERR_LENGTH for a length that
// would leave part of the record unenciphered; out is untouched on failure.
int g3_encrypt_decision_data(uint8_t* out, int length);
// Deciphers length bytes (at most 64 are read) and installs them. 0; else
// the defaults are installed (match order kept) and the result is
// G3API_ERR_BAD_DATA, or G3API_ERR_STATE without an option record.
int g3_decrypt_decision_data(const uint8_t* in, int length);
// Writes 'A', 'E', the policy and the match order into a zeroed 64-byte record.
int g3_push_decision_data(uint8_t* record);
// Reads a deciphered record: 0, or -1 when its magic is not 'A', 'E'.
int g3_pop_decision_data(const uint8_t* bytes, g3_decision_data* record);
// Installs the policy; the order only when check_match_idx_array accepts it.
void g3_set_decision_data(const g3_decision_data* record);
// 1 when every stored index uses up a distinct entry of the current order, else 0.
int check_match_idx_array(const int32_t* stored, const int32_t* current);
int g3api_algorithm_do_other(int operation, const uint8_t* in, uint8_t* out);
int g3api_set_accuracy_level();

// ---- Configuration and weight tables (DuroG3AlgorithmAPI_config.cpp) ----
int g3api_load_table(int id, const int32_t* table);
int g3api_set_algo_config(int key, int value);
int g3api_get_algo_config(int key, int* out);

// ---- Enrolment (DuroG3AlgorithmAPI_enroll.cpp) ----
g3_enroll_context* g3api_enroll_init();
int g3api_set_enroll_context(g3_enroll_context* context, unsigned long id, unsigned long value);
int g3api_get_enroll_context(g3_enroll_context* context, unsigned long id, int* out);
int g3api_enroll(const uint8_t* image, long width, long height, g3_enroll_context* context,
                 int* progress, int* matched);
int g3api_enroll_practice(const uint8_t* image, int width, int height, g3_enroll_context* context,
                          int ignored, int* matched);
int g3api_algo_enroll_setDB(g3_enroll_context* context, _verify_init_* templates);
int g3api_enroll_uninit(g3_enroll_context* context);

// ---- Templates and envelopes (DuroG3AlgorithmAPI_template.cpp) ----
int g3api_encrypt_feature(uint8_t* buffer, int* length, int keySelector);
int g3api_decrypt_feature(uint8_t* buffer, int* length, int keySelector);
uint8_t* g3api_get_enroll_template(g3_enroll_context* context, int* length);
int g3api_algo_enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB,
                                      int lengthA, int lengthB, int* threshold);
int g3api_algo_check_enroll_template(const uint8_t* templateData, unsigned length);
// Key selectors of the envelope.
constexpr int G3API_KEY_PROBE = 0;     // probes and fixed-pattern references
constexpr int G3API_KEY_TEMPLATE = 1;  // enrolment templates
// Compresses an enrol feature into a new buffer (length + 8 bytes, the
// caller's) and writes its check value. 0 or the compression error.
int g3_compress_enroll_feature_with_crc(const g3_enroll_feature* enroll, uint8_t** buffer,
                                        int* length);
// Compresses, sets the easy-mode counter and envelopes under the template key
// into a new buffer that is the caller's even on failure. 0; -1008 for a
// template above 286720 bytes; else the failing step's code.
int g3_pack_enroll_template(const g3_enroll_feature* enroll, uint8_t** out, int* length,
                            const uint8_t* counter);
// 0 when bytes 4-11 of the template are zero or hold its check value; else
// -1025 (also for a record shorter than its 40-byte header).
int check_g3_compressed_crc(const uint8_t* record, int length);
int set_easy_mode_counter(uint8_t* record, uint8_t counter);
int get_easy_mode_counter(const uint8_t* record, uint8_t* counter);
// Opens a template envelope into a new enrol feature (left in *out for the
// caller to release, also on failure once made). counter may be null.
int g3_unpack_enroll_template(g3_enroll_feature** out, const uint8_t* envelope, int length,
                              uint8_t* counter);
// Opens a probe envelope (at most 40965 bytes) into a new feature set.
int g3_unpack_verify_template(g3_features** out, const uint8_t* envelope, int length);
// Compresses a feature set and envelopes it under the probe key into a new
// buffer: -1010 compression failed, -1008 outside 1..40960 bytes, -1009
// envelope failed; nothing is handed out on failure.
int g3_pack_verify_template(const g3_features* set, uint8_t** out, int* length);
// Releases the library-owned template of the last enrolment (the closing of
// an enrolment calls it).
void g3_release_enroll_template();

// ---- Verification (DuroG3AlgorithmAPI_verify.cpp) ----
int g3api_verify_init(_verify_init_* templates);
int g3api_verify(_verify_info_* info);
int g3api_verify_uninit();
void g3api_clear_enroll_db();
int g3api_set_fix_pattern_ref(g3_fix_pattern_data* record);
int g3api_get_fix_pattern_ref(g3_fix_pattern_data* record);
// The five verify queues, or null.
g3_verify_queue* alloc_queue_list();
// Releases the queues and their entries; null is ignored.
void free_queue_list(g3_verify_queue* queues);
// Probe copies one verify queue keeps.
constexpr int G3API_QUEUE_ENTRIES = 8;
// One queue of recent probe copies of a slot, oldest first.
struct g3_verify_queue {
    int32_t count;
    g3_features* entries[G3API_QUEUE_ENTRIES];
};
// Appends a copy of the features, dropping the oldest of a full queue. 0;
// -1028 for a missing argument or when the copy cannot be made.
int add_queue(g3_verify_queue* queue, const g3_features* features);
// The first queue entry (queues 0..4, oldest first) the probe matches with
// a score above 399 sets *slot and *score. 0; -1009; -1028; -1000 when a
// match could not get its memory.
int queue_match(const g3_features* probe, int* slot, int* score);
// Releases the entries of one queue. 0 or -1028.
int clean_queue(g3_verify_queue* queue);
// Matches a probe against one template, applies the area check and score
// normalisation, and learns the probe into the template when the policy
// allows (then *updated is 1). 0 or the failing step's code.
int g3_verify_one_finger(g3_features* probe, g3_enroll_feature* enroll, int* updated,
                         int learning, int* score);
// Moves slot to the front of the first count entries of order.
void SortMatchingIndex(int32_t* order, int count, int slot);

// ---- Probe extraction (DuroG3AlgorithmAPI_extract.cpp) ----
int g3api_extract_feature(_extract_info* info);
void g3api_set_finger_on(unsigned int on);

// ---- Auxiliary image operations (DuroG3AlgorithmAPI_image.cpp) ----
// Each works on copies of the caller's images.
// The wet-block measure (0..100, 255 undecided) as the result, or -1007,
// -1008 (a side below 1), -1000. The parameter is not used.
int g3api_algo_wet_finger_detector(const uint8_t* image, int width, int height,
                                   unsigned long parameter);
// Block-deviation coverage (1/128) into *percentage: 0, -1007, -1008, or
// the measure's own failure.
int g3api_algo_count_percentage_bsd(const uint8_t* image, int width, int height, int* percentage);
// Coverage measure of the method (1..9); map (width x height, may be null)
// receives the coverage map of methods 1, 3, 5, 6 and 7. -1: no measure.
int g3api_algo_check_vdm_coverage(const uint8_t* image, int width, int height, uint8_t* map,
                                  unsigned method);
// Extracts both images and matches them; each output may be null. 0; -1 or
// -2 when the first or second image gives no features; -3 when matching
// fails; -1000; -1022 while closed.
int g3api_algo_match_two_image(const uint8_t* image1, int width1, int height1,
                               const uint8_t* image2, int width2, int height2, int* score, int* dx,
                               int* dy, int* rotation);
// Learns count frames of width x height (one after another) into the
// template of *length bytes: every frame whose quick match with the template
// reaches the match floor is learned. The repacked template replaces the
// caller's (buffer of G3API_TEMPLATE_OUT_BYTES) and its length goes to
// *length. 0; -1007; -1022 while closed; the unpacking, matching or packing
// failure.
int g3api_try_match_learning(const uint8_t* images, int width, int height, int count,
                             uint8_t* templateData, int* length);
// Flags (1) the best-covered frame of each run of steady frames among count
// frames of width x height (flags: count bytes). 101; 104 (flags untouched)
// for more than 35 frames; -1007; -1008 for a side outside 1..65535; -1000.
int g3api_find_try_index(const uint8_t* images, int width, int height, unsigned long count,
                         uint8_t* flags);
// Every byte of the width x height image := its bitwise complement.
void reverse_color(uint8_t* image, int width, int height);

// ---- Swipe and painting enrolment (DuroG3AlgorithmAPI_swipe.cpp) ----
int g3api_enroll_ex(const uint8_t* image, int width, int height, g3_enroll_context* context,
                    int* progress, int paintWidth, int paintHeight, int* dx, int* dy,
                    int* qualityScore, int* swipeDirection, int* addResult);

// ---- Swipe-touch enrolment (DuroG3AlgorithmAPI_swipe_touch.cpp) ----
int g3api_swipe_touch_enroll(const uint8_t* image, int width, int height,
                             g3_enroll_context* context);

// ---- Template maintenance (DuroG3AlgorithmAPI_maintenance.cpp) ----
int g3api_disable_easy_mode(_verify_init_* templates);
// A probe-cache template kept by the caller: the enveloped cache (len bytes,
// 0..286725, in the caller's buffer, rewritten in place) holding count
// cached probes (0: none yet).
struct g3_cache_template {
    int32_t len;
    int32_t count;
    uint8_t* buf;
};
// Folds n frames of w x h bytes (one after another) into the template of
// *len bytes in tpl. The grown template is copied over the caller's buffer,
// which must hold G3API_TEMPLATE_OUT_BYTES (286725) bytes whatever *len was,
// and its length goes to *len.
int g3api_append_image_into_template(const uint8_t* images, int w, int h, int n, uint8_t* tpl,
                                     int* len);
// Total valid features (per cent of a full template), the largest
// sub-template's share and the enrolled area of a template.
int g3api_evaluate_enroll_quality(const uint8_t* tpl, int len, int* total, int* largest, int* area);
// Learning after a verification (learning flag 2) into the loaded template of
// the slot, then from the probe cache; the updated template goes to the
// record's template buffer.
int g3api_learning(_verify_info_* vi, int slot, g3_cache_template* cache, int limit);
// Puts the record's probe into the probe cache of at most limit entries.
int g3api_cache_add(g3_cache_template* cache, _verify_info_* vi, int limit);
// Adds the touch to the enrolment only when it brings new area: 1, -1 for a
// bad image, or a failure code.
int g3api_enroll_learning(const uint8_t* img, int w, int h, g3_enroll_context* ctx, int* progress,
                          int* add_result);

// ---- SPD mask (DuroG3AlgorithmAPI_spd.cpp) ----
// Creates the mask state for frames of width x height (0 also when it
// exists). -1022 while the algorithm is closed; -1009; or the set-up code.
int g3api_init_spd(int width, int height);
void g3api_uninit_spd();
// Feeds one frame and returns the mask (owned by the state, valid until the
// next call or g3api_uninit_spd) with its size; null for a missing argument,
// no state, a frame of another size, or a failure.
const uint8_t* g3api_get_spd_mask(const uint8_t* image, int width, int height, int* maskWidth,
                                  int* maskHeight);
// Copies a stored mask of width x height over the mask. 0; -1007; -1022
// without a state; -1008 when it is larger than the mask.
int g3api_set_spd_mask(const uint8_t* mask, int width, int height);

// ---- Frame judgement (DuroG3AlgorithmAPI_judge.cpp) ----
// Wet percentage of a frame into *wet (0 first): by the entropy of dark
// counts for sensor type 23, else the dark percentage (radius p1, threshold
// p2, deviation limit p3) with a bias of 2. 0; -1028 for a null frame or
// output; -1000.
int g3api_wet_finger_detect(const uint8_t* img, int w, int h, int p1, int p2, int p3, int* wet);
// Block quality of the frame extended by the option's border and resampled
// by 1860/1024: the score and the usable-block percentage. 0; -1007; -1022
// while closed; -1009 when the frame cannot be prepared.
int g3api_get_img_percentage_qty(const uint8_t* img, int w, int h, int* usable, int* score);
// Block quality of the newer sensors: the central 108 x 21 window (a smaller
// frame is -1008), or for sensor type 35 the frame resampled by 5/7. 0;
// -1007; -1008; -1009.
int g3api_get_img_qty(const uint8_t* img, int w, int h, int* usable, int* score);
// The frame of fw x fh (of total_h / fh frames one after another in a buffer
// w wide) with the best quick-match coverage and orientation quality, later
// frames winning ties; -1 when there is none. p1 and p2 are only traced. 0;
// -1028 for a null argument, no whole frame, or fw above w; -1009.
int g3api_algo_get_good_img(const uint8_t* frames, int w, int total_h, int fw, int fh, int p1,
                            int p2, int* best);
// The finger left: the stacked probe image and its features are released.
void g3api_finger_off();

// ---- Image generators (DuroG3AlgorithmAPI_generate.cpp) ----
// The wet-to-normal generator (the model of the sensor type) on a w x h
// frame into out (w x h bytes). 0; -1007; -1008 for a side below 1; -1000
// when the generator cannot run (out untouched).
int g3api_wet_to_normal(const uint8_t* img, uint8_t* out, int w, int h);
// The same with the heavy-to-light model.
int g3api_heavy_to_light(const uint8_t* img, uint8_t* out, int w, int h);
// Switches the matched-area check of wet-to-normal matching on and off.
void g3api_wet_to_normal_init();
void g3api_wet_to_normal_uninit();
// Puts the super-resolution settings in force: the record's size (saved in
// its caller fields) becomes 151 x 38, the resample factor 1330 and the
// learned border none (both saved in the option record). Uninit restores
// all four. 0; -1007; -1022 while closed.
int g3api_super_resolution_init(_extract_info* info);
int g3api_super_resolution_uninit(_extract_info* info);
// Sensor type 23 only: the raw frame (of the record's saved size) extended
// by three rows a side, resampled to 151 x 38 and sharpened into out
// (151 x 38 bytes). 0; -1007; -1030 for another sensor (out untouched);
// -1000.
int g3api_super_resolution(const uint8_t* img, uint8_t* out, _extract_info* info);

// ---- Reference matching (DuroG3AlgorithmAPI_mlq.cpp) ----
constexpr int G3API_MLQ_REFERENCES = 29;
constexpr int G3API_MLQ_FRAME_WIDTH = 108;
constexpr int G3API_MLQ_FRAME_HEIGHT = 21;
constexpr int G3API_MLQ_FRAME_BYTES = G3API_MLQ_FRAME_WIDTH * G3API_MLQ_FRAME_HEIGHT;
// Results of matching frames against the reference library; the caller's
// from g3api_mlq_init until g3api_mlq_uninit.
struct mlq_context {
    int32_t scores[G3API_MLQ_REFERENCES];  // -1 until matched
    int32_t ref_dx[G3API_MLQ_REFERENCES];
    int32_t ref_dy[G3API_MLQ_REFERENCES];
    int32_t ref_rotation[G3API_MLQ_REFERENCES];
    int32_t ref_count;  // reference feature sets built so far, 0..29
};
// A new context and an empty library; null when memory is short or a
// library exists already (one at a time).
mlq_context* g3api_mlq_init();
// Extracts the 108 x 21 frame, builds five more reference sets (all the
// rest once 25 exist) and matches the frame against every built one. 0;
// -1007; -1022 while closed or without a library; -1009; the extraction's
// or the matcher's failure.
int g3api_match_mlq(mlq_context* ctx, const uint8_t* frame);
// Releases the library and the context. 0 or -1007.
int g3api_mlq_uninit(mlq_context* ctx);
// Builds all 29 reference sets at once (no context); on a failure nothing
// stays built. 0; -1022 (closed, or a library exists); -1009; the
// extraction's failure.
int mlq_rundb_init();
void mlq_rundb_uninit();
// Reference frame 0..28 (108 x 21 bytes), or null.
const uint8_t* mlq_reference_frame(int index);
