// Templates and envelopes: enveloping and opening data, packing and
// unpacking enrolment templates and probes, the template check value and
// easy-mode counter, building the enrolment template, comparing and
// validating templates.
//
// An envelope is 'D', a 24-bit big-endian length L (payload + 1), then 'E'
// and the payload, of which the first L rounded down to 16 bytes are
// enciphered with AES-256-ECB under the template key (selector 1) or the
// probe key (any other selector). Opening also accepts a first byte 'E'.
// Nothing is ever read past the length the caller gives, and a failed
// opening leaves the caller's buffer as it was.
#include <cstring>

#include "AES.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "duro_hash.h"
#include "g3_constants.h"
#include "g3_enroll.h"
#include "g3_learning.h"
#include "g3_match.h"

// Seals and opens data in 'D' envelopes, turns enrolment features and probe feature sets into
// sealed byte templates and back, and keeps the one enrolment template built at the end of
// enrolment. Packing compresses a feature set, stamps an enrolment body with its check value and
// easy-mode counter, then seals it in place. Unpacking opens a private copy of the envelope,
// checks the body, decompresses it and checks each sub-template's geometry, then wipes and frees
// the copy. The finished enrolment template stays cached in g_enroll_template until
// g3_release_enroll_template wipes it. Duplicate checks and template checks reuse the unpacking
// path.
uint8_t* g_enroll_template = nullptr;
// Envelope length of g_enroll_template in bytes; it goes back to 0 whenever
// g3_release_enroll_template drops the template.
int32_t g_enroll_template_length = 0;

namespace {

constexpr uint8_t kEnvelopeTag = 'D';
constexpr uint8_t kEnvelopeTagAlt = 'E';
constexpr uint8_t kInnerMark = 'E';
constexpr uint8_t kTemplateMagic = 'E';
constexpr uint8_t kTemplateVersion = 2;
constexpr int kEnvelopeHeader = 4;  // tag and 24-bit length
// The 8-byte check value sits at bytes 4 to 11 of a template body and covers only the bytes from
// kTemplateHeader (40) on. So the counter at byte 12 can be rewritten after the check value is
// stamped without making it stale.
constexpr int kCheckOffset = 4;
constexpr int kCheckBytes = 8;
constexpr int kCounterOffset = 12;
constexpr int kTemplateHeader = 40;
// Upper bounds on an envelope's length when opening; probes get their own, separate bound.
constexpr int kMaxTemplateEnvelope = G3API_MAX_TEMPLATE_BYTES + G3API_ENVELOPE_BYTES;
constexpr int kMaxProbeEnvelope = G3API_MAX_PROBE_BYTES + G3API_ENVELOPE_BYTES;
constexpr unsigned kEnvelopeKeyBytes = 32;

// Only G3API_KEY_TEMPLATE picks the template key; every other selector value, known or not, gets
// the probe key.
const uint8_t* envelope_key(int keySelector) {
    return g3_setting_value(keySelector == G3API_KEY_TEMPLATE ? g3_setting::template_key
                                                              : g3_setting::probe_key);
}

// Check value of a template body: the 16-byte hash folded to 8 bytes.
void check_value(const uint8_t* body, int length, uint8_t out[kCheckBytes]) {
    // Example of the fold: with hash[0] = 0x12 and hash[8] = 0x34, out[0] = 0x12 ^ 0x34 = 0x26;
    // out[i] always pairs byte i with byte i + 8.
    uint8_t hash[16];
    duro_hash(body, length, hash);
    for (int i = 0; i < kCheckBytes; ++i) {
        out[i] = static_cast<uint8_t>(hash[i] ^ hash[i + kCheckBytes]);
    }
}

bool template_header_valid(const uint8_t* record) {
    // The sub-template count is little-endian in bytes 2 and 3: bytes 0x05, 0x01 give 5 | 1 << 8 =
    // 261. Only bytes 0 to 3 are read, so the caller must hold at least that many.
    const int count = record[2] | record[3] << 8;
    return record[0] == kTemplateMagic && record[1] == kTemplateVersion &&
           g3_is_valid_enroll_size(count);
}

// Frees a working copy of enveloped or opened data after clearing it.
void release_copy(uint8_t* copy, int length) {
    if (copy != nullptr) {
        g3api_wipe(copy, static_cast<size_t>(length));
        KSFree(copy);
    }
}

// A copy of an envelope of at most `limit` bytes opened with a key: the
// payload in *payload (the caller releases it with release_copy over the
// envelope length) and its length in *payloadLength. Traced under the
// caller's function code: step 02 the input's hash, 03 a copy that cannot
// be made, 04 a refused envelope.
int open_copy(const uint8_t* envelope, int length, int limit, int keySelector, int code,
              uint8_t** payload, int* payloadLength) {
    // Bounds are checked before the hash and the copy, so neither reads past the caller's length;
    // a length of 0 or more than limit never reaches the decipher.
    if (length < 1 || length > limit) {
        G3API_LOG(G3_LOG_ERROR, "%d04==>Fail %d", code, G3API_ERR_LENGTH);
        return G3API_ERR_LENGTH;
    }
    G3API_LOG(G3_LOG_TRACE, "%d02==>%d", code, hash_value(envelope, length));
    G3API_LOG(G3_LOG_TRACE, "994001==>");
    G3API_LOG(G3_LOG_TRACE, "994002==>%d", length);
    // The copy has the full envelope length. The opened payload is moved to its start, so the
    // caller must wipe the copy over the envelope length to reach every byte it held.
    uint8_t* copy = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(length)));
    if (copy == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "%d03==>Fail %d", code, G3API_ERR_WORK_COPY);
        return G3API_ERR_WORK_COPY;
    }
    std::memcpy(copy, envelope, static_cast<size_t>(length));
    G3API_LOG(G3_LOG_TRACE, "9940FF==>");
    // Goes in as the envelope length and comes out as the payload length: a 105-byte envelope
    // opens to 100 bytes.
    int opened = length;
    const int result = g3api_decrypt_feature(copy, &opened, keySelector);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "%d04==>Fail %d", code, result);
        // On a refused envelope the copy is wiped and freed here, and *payload and *payloadLength
        // keep whatever they held.
        release_copy(copy, length);
        return result;
    }
    *payload = copy;
    *payloadLength = opened;
    return G3API_OK;
}

}  // namespace

// Seals *length bytes of buffer in place. The payload gets the inner mark in front of it, is
// enciphered in a work copy, gets the 4-byte header, and the whole envelope is then copied back
// over buffer, which must have room for *length + 5 bytes. Example: 100 bytes give sealed = 101,
// header 'D', 0x00, 0x00, 0x65, and *length becomes 105.
int g3api_encrypt_feature(uint8_t* buffer, int* length, int keySelector) {
    G3API_LOG(G3_LOG_TRACE, "990301==>");
    if (buffer == nullptr || length == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    // An envelope is never opened above this size: building a larger one
    // would hand the caller data it can never read back.
    if (*length < 1 || *length > G3API_MAX_TEMPLATE_BYTES) {
        return G3API_ERR_LENGTH;
    }
    const int payload = *length;
    const int sealed = payload + 1;
    const int total = sealed + kEnvelopeHeader;
    uint8_t* work = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(total)));
    if (work == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "990302==>%d Fail", G3API_ERR_WORK_COPY);
        return G3API_ERR_WORK_COPY;
    }
    // The mark is enciphered with the payload. Opening checks it after deciphering, and that is
    // how a wrong key selector or a damaged envelope is refused.
    work[kEnvelopeHeader] = kInnerMark;
    std::memcpy(work + kEnvelopeHeader + 1, buffer, static_cast<size_t>(payload));
    // On a cipher failure the work copy is wiped and freed, and buffer and *length are left
    // unchanged.
    if (AESEncryptChecked(work + kEnvelopeHeader, envelope_key(keySelector), sealed,
                          kEnvelopeKeyBytes, nullptr, AES_MODE_ECB) != 0) {
        release_copy(work, total);
        return G3API_ERR_WORK_COPY;
    }
    // The header is written after enciphering, into bytes the cipher never touched, so it stays
    // readable and opening can check the length before deciphering.
    work[0] = kEnvelopeTag;
    work[1] = static_cast<uint8_t>(sealed >> 16);
    work[2] = static_cast<uint8_t>(sealed >> 8);
    work[3] = static_cast<uint8_t>(sealed);
    *length = total;
    G3API_LOG(G3_LOG_TRACE, "990305==>%d", total);
    std::memcpy(buffer, work, static_cast<size_t>(total));
    release_copy(work, total);
    G3API_LOG(G3_LOG_TRACE, "9903FF==>");
    return G3API_OK;
}

// Opens an envelope in place. It checks the tag, the length header against the caller's total and
// the inner mark, then writes the payload to the start of buffer and its length to *length. Any
// refusal leaves buffer and *length as they were.
int g3api_decrypt_feature(uint8_t* buffer, int* length, int keySelector) {
    G3API_LOG(G3_LOG_TRACE, "990401==>");
    if (buffer == nullptr || length == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    const int total = *length;
    if (total < 1 || total > kMaxTemplateEnvelope) {
        return G3API_ERR_LENGTH;
    }
    if (buffer[0] != kEnvelopeTag && buffer[0] != kEnvelopeTagAlt) {
        return G3API_ERR_BAD_DATA;
    }
    // A cut envelope: its header and inner mark are not all there.
    if (total < kEnvelopeHeader + 1) {
        return G3API_ERR_BAD_DATA;
    }
    // The 24-bit big-endian length must equal total - 4: bytes 0x00, 0x00, 0x65 give 101, which
    // fits only a 105-byte total; a header claiming more or less is refused.
    const int sealed = buffer[1] << 16 | buffer[2] << 8 | buffer[3];
    if (sealed < 1 || sealed != total - kEnvelopeHeader) {
        return G3API_ERR_BAD_DATA;
    }
    // Deciphered in a copy, so that a refused envelope stays as it was.
    uint8_t* work = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(sealed)));
    if (work == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    std::memcpy(work, buffer + kEnvelopeHeader, static_cast<size_t>(sealed));
    const int deciphered = AESDecryptChecked(work, envelope_key(keySelector), sealed,
                                             kEnvelopeKeyBytes, nullptr, AES_MODE_ECB);
    // A wrong key gives a first deciphered byte other than the inner mark in all but chance cases,
    // so the mark check is what turns away the other selector's data.
    if (deciphered != 0 || work[0] != kInnerMark) {
        release_copy(work, sealed);
        return G3API_ERR_BAD_DATA;
    }
    // Only the first sealed - 1 bytes of buffer are overwritten; the last 5 bytes of the caller's
    // envelope stay as they were.
    std::memcpy(buffer, work + 1, static_cast<size_t>(sealed - 1));
    release_copy(work, sealed);
    *length = sealed - 1;
    G3API_LOG(G3_LOG_TRACE, "9904FF==>");
    return G3API_OK;
}

// Compresses the enrolment feature set into a new buffer for the caller, then stamps the check
// value of the bytes from offset 40 on into bytes 4 to 11 of that same buffer. It needs the shared
// option set; without it nothing is compressed.
int g3_compress_enroll_feature_with_crc(const g3_enroll_feature* enroll, uint8_t** buffer,
                                        int* length) {
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    if (buffer == nullptr || length == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    const int result = g3_compress_enroll_feature(enroll, buffer, length, g_g3_option);
    if (result != G3API_OK) {
        return result;
    }
    check_value(*buffer + kTemplateHeader, *length - kTemplateHeader, *buffer + kCheckOffset);
    return G3API_OK;
}

// Accepts a body whose stored check value matches the hash fold of bytes 40 onward. A body shorter
// than its 40-byte header is refused before any hashing.
int check_g3_compressed_crc(const uint8_t* record, int length) {
    if (record == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    if (length < kTemplateHeader) {
        return G3API_ERR_CHECK_VALUE;
    }
    static constexpr uint8_t kZero[kCheckBytes] = {};
    // Templates without a check value are still in use and stay readable.
    if (std::memcmp(record + kCheckOffset, kZero, kCheckBytes) == 0) {
        return G3API_OK;
    }
    uint8_t expected[kCheckBytes];
    // Recomputed over the same range that g3_compress_enroll_feature_with_crc stamped, so any
    // change after byte 39 shows up as G3API_ERR_CHECK_VALUE.
    check_value(record + kTemplateHeader, length - kTemplateHeader, expected);
    return std::memcmp(record + kCheckOffset, expected, kCheckBytes) == 0 ? G3API_OK
                                                                          : G3API_ERR_CHECK_VALUE;
}

// Writes the counter into byte 12, but only after the magic, version and sub-template count pass;
// a record that fails is left untouched. The byte lies in the header, outside the check value's
// range, so the stamped check value stays valid.
int set_easy_mode_counter(uint8_t* record, uint8_t counter) {
    G3API_LOG(G3_LOG_TRACE, "993501==>%d", counter);
    if (record == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    if (!template_header_valid(record)) {
        return G3API_ERR_BAD_DATA;
    }
    record[kCounterOffset] = counter;
    G3API_LOG(G3_LOG_TRACE, "9935FF==>");
    return G3API_OK;
}

// Reads byte 12 with no header check, so it also returns a value for data that is not a template
// body.
int get_easy_mode_counter(const uint8_t* record, uint8_t* counter) {
    G3API_LOG(G3_LOG_TRACE, "993601==>");
    if (record == nullptr || counter == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    *counter = record[kCounterOffset];
    G3API_LOG(G3_LOG_TRACE, "9936FF==>%d", *counter);
    return G3API_OK;
}

// Builds a sealed enrolment template: compress and stamp the check value, bound the size, write
// the counter, then seal in place under the template key. After compression has succeeded, *out
// holds the buffer on every path, sealed or not, and the caller frees it, as
// g3api_get_enroll_template and g3api_verify do.
int g3_pack_enroll_template(const g3_enroll_feature* enroll, uint8_t** out, int* length,
                            const uint8_t* counter) {
    G3API_LOG(G3_LOG_TRACE, "994301==>");
    if (out == nullptr || length == nullptr || counter == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    *out = nullptr;
    int result = g3_compress_enroll_feature_with_crc(enroll, out, length);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994302==>%d, Fail", result);
        return result;
    }
    // Keeps the body within the size g3api_encrypt_feature accepts, so the envelope also stays
    // within kMaxTemplateEnvelope and can be opened again.
    if (*length > G3API_MAX_TEMPLATE_BYTES) {
        G3API_LOG(G3_LOG_ERROR, "994303==>%d, Fail", *length);
        return G3API_ERR_LENGTH;
    }
    result = set_easy_mode_counter(*out, *counter);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994304==>%d, Fail", result);
        return result;
    }
    // The compressed buffer has 8 spare bytes: room for the 5 envelope bytes.
    result = g3api_encrypt_feature(*out, length, G3API_KEY_TEMPLATE);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994305==>%d, Fail", result);
        return result;
    }
    const uint8_t* e = *out;
    // These four traces print the header and the first 12 sealed bytes at error level, even on
    // success.
    G3API_LOG(G3_LOG_ERROR, "994305a==>%d, %d, %d, %d", e[0], e[1], e[2], e[3]);
    G3API_LOG(G3_LOG_ERROR, "994305b==>%d, %d, %d, %d", e[4], e[5], e[6], e[7]);
    G3API_LOG(G3_LOG_ERROR, "994305c==>%d, %d, %d, %d", e[8], e[9], e[10], e[11]);
    G3API_LOG(G3_LOG_ERROR, "994305d==>%d, %d, %d, %d", e[12], e[13], e[14], e[15]);
    G3API_LOG(G3_LOG_TRACE, "994306==>%d", hash_value(*out, *length));
    G3API_LOG(G3_LOG_TRACE, "9943FF==>");
    return G3API_OK;
}

// Opens an enrolment envelope under the template key and checks the body's sub-template count. It
// allocates *out, verifies the check value, passes the easy-mode counter back, decompresses into
// *out and checks every sub-template's geometry. The opened copy is wiped and freed on every path
// after open_copy succeeds.
int g3_unpack_enroll_template(g3_enroll_feature** out, const uint8_t* envelope, int length,
                              uint8_t* counter) {
    if (out == nullptr || envelope == nullptr) {
        return G3API_ERR_NO_MEMORY;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    G3API_LOG(G3_LOG_TRACE, "994101==>");
    uint8_t* body = nullptr;
    int bodyLength = 0;
    int result = open_copy(envelope, length, kMaxTemplateEnvelope, G3API_KEY_TEMPLATE, 9941, &body,
                           &bodyLength);
    if (result != G3API_OK) {
        return result;
    }
    // A body shorter than its header carries no count to read.
    const int count = bodyLength >= kTemplateHeader ? (body[2] | body[3] << 8) : 0;
    if (!g3_is_valid_enroll_size(count)) {
        G3API_LOG(G3_LOG_ERROR, "994105==>Fail %d", count);
        release_copy(body, length);
        return G3API_ERR_INVALID;
    }
    *out = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
    if (*out == nullptr) {
        release_copy(body, length);
        return G3API_ERR_NO_MEMORY;
    }
    result = check_g3_compressed_crc(body, bodyLength);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994107==>Fail %d", result);
        release_copy(body, length);
        return result;
    }
    // A counter read failure is only logged; *counter is written only on success and when the
    // caller passed one.
    uint8_t easy = 0;
    const int counterResult = get_easy_mode_counter(body, &easy);
    G3API_LOG(G3_LOG_TRACE, "994108==>%d", easy);
    if (counterResult != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994109==>Fail %d", counterResult);
    } else if (counter != nullptr) {
        *counter = easy;
    }
    result = g3_decompress_enroll_feature(*out, body, static_cast<uint32_t>(bodyLength),
                                          g_g3_option);
    // The matcher sizes its grids from each sub-template's width and height
    // and reads the maps over them.
    for (int i = 0; result == G3API_OK && i < (*out)->count; ++i) {
        result = g3_check_feature_geometry((*out)->features[i]);
    }
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994110==>Fail %d", result);
    }
    // Wiped over the envelope length, not bodyLength, so the whole copy is cleared.
    release_copy(body, length);
    G3API_LOG(G3_LOG_TRACE, "9941FF==>%d", result);
    return result;
}

// Opens a probe envelope under the probe key, with the larger probe limit, and decompresses it
// into a new feature set. Any decode or geometry failure becomes G3API_ERR_PROBE_DECODE and the
// set is freed. On success the caller owns *out.
int g3_unpack_verify_template(g3_features** out, const uint8_t* envelope, int length) {
    if (out == nullptr || envelope == nullptr) {
        return G3API_ERR_NO_MEMORY;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    G3API_LOG(G3_LOG_TRACE, "994201==>");
    uint8_t* body = nullptr;
    int bodyLength = 0;
    const int opened = open_copy(envelope, length, kMaxProbeEnvelope, G3API_KEY_PROBE, 9942, &body,
                                 &bodyLength);
    if (opened != G3API_OK) {
        return opened;
    }
    g3_features* set = nullptr;
    const int read =
        g3_decompress_feature(&set, body, static_cast<uint32_t>(bodyLength), g_g3_option);
    // The opened copy is released before the result is checked, so the failure path below has only
    // the feature set to free.
    release_copy(body, length);
    if (read < 0 || g3_check_feature_geometry(set) != G3_OK) {
        G3API_LOG(G3_LOG_ERROR, "994205==>Fail");
        g3_free_features(set);
        return G3API_ERR_PROBE_DECODE;
    }
    *out = set;
    G3API_LOG(G3_LOG_TRACE, "9942FF==>%d", set->count);
    return G3API_OK;
}

// Compresses a probe feature set, checks that the size is between 1 and G3API_MAX_PROBE_BYTES, and
// seals it in place under the probe key. On success the caller owns *out and its sealed *length.
// Every failure frees the buffer and leaves *out null.
int g3_pack_verify_template(const g3_features* set, uint8_t** out, int* length) {
    G3API_LOG(G3_LOG_TRACE, "994401==>");
    if (out == nullptr || length == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    *out = nullptr;
    uint32_t compressed = 0;
    uint8_t* buffer = nullptr;
    if (g3_compress_feature(set, &buffer, &compressed, g_g3_option) != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994402==>Fail");
        KSFree(buffer);
        return G3API_ERR_BAD_DATA;
    }
    if (compressed < 1 || compressed > static_cast<uint32_t>(G3API_MAX_PROBE_BYTES)) {
        G3API_LOG(G3_LOG_ERROR, "994403==>%u, Fail", compressed);
        KSFree(buffer);
        return G3API_ERR_LENGTH;
    }
    int sealed = static_cast<int>(compressed);
    // A sealing failure of any kind is reported as G3API_ERR_WORK_COPY.
    if (g3api_encrypt_feature(buffer, &sealed, G3API_KEY_PROBE) != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "994404==>Fail");
        KSFree(buffer);
        return G3API_ERR_WORK_COPY;
    }
    *out = buffer;
    *length = sealed;
    G3API_LOG(G3_LOG_TRACE, "9944FF==>");
    return G3API_OK;
}

// Wipes and frees the cached enrolment template and resets both globals. It does nothing harmful
// when no template is held, so it can run on every failure path.
void g3_release_enroll_template() {
    if (g_enroll_template != nullptr) {
        g3api_wipe(g_enroll_template, static_cast<size_t>(g_enroll_template_length));
        KSFree(g_enroll_template);
    }
    g_enroll_template = nullptr;
    g_enroll_template_length = 0;
}

// Returns the sealed enrolment template, building it once from the enrolment context when the
// state is ENROLLED. A template already cached is returned at once, without looking at the
// arguments or writing *length. On failure it returns null, sets *length to 0 and leaves no cached
// template.
uint8_t* g3api_get_enroll_template(g3_enroll_context* context, int* length) {
    G3API_LOG(G3_LOG_TRACE, "992201==>");
    if (g_enroll_template != nullptr) {
        return g_enroll_template;
    }
    if (context == nullptr || length == nullptr || g_g3_algo_api_state != G3API_STATE_ENROLLED ||
        !g3api_context_valid(context) || g_g3_option == nullptr) {
        return nullptr;
    }
    // The template is built without the learned predictor.
    const int32_t predictorMode = g_g3_option->predictor_mode;
    // The caller's predictor mode is put back right after g3_enroll_final, whether or not that
    // call gave a result.
    g_g3_option->predictor_mode = 0;
    g3_enroll_feature* finished = g3_enroll_final(context->environment, g_g3_option);
    g_g3_option->predictor_mode = predictorMode;
    // The environment is consumed whatever the outcome.
    context->environment = nullptr;
    if (finished == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "992202==>Fail");
        g3_release_enroll_template();
        *length = 0;
        G3API_LOG(G3_LOG_TRACE, "9922FE==>NULL");
        return nullptr;
    }
    G3API_LOG(G3_LOG_TRACE, "992204a==>%d %d", g3_count_enroll_feat(finished, g_g3_option),
              predictorMode);
    uint8_t* packed = nullptr;
    int packedLength = 0;
    // The shared g_easy_mode_counter is the value written into byte 12 of the new template.
    const int result =
        g3_pack_enroll_template(finished, &packed, &packedLength, &g_easy_mode_counter);
    g3_free_enroll_feature(finished);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "992203==>Fail %d", result);
        KSFree(packed);
        g3_release_enroll_template();
        *length = 0;
        G3API_LOG(G3_LOG_TRACE, "9922FE==>NULL");
        return nullptr;
    }
    // The packed buffer now belongs to the cache, and later calls return this same pointer until
    // it is released.
    g_enroll_template = packed;
    g_enroll_template_length = packedLength;
    *length = packedLength;
    G3API_LOG(G3_LOG_TRACE, "992204==>%d", packedLength);
    context->built = 1;
    G3API_LOG(G3_LOG_TRACE, "9922FF==>");
    return g_enroll_template;
}

// Unpacks both enrolment templates, compares them, and reports G3API_SAME_FINGER when the score
// reaches the limit, G3API_NO_MATCH below it, or the first unpacking error. Lengths are bounded
// above here; the lower bound is left to open_copy.
int g3api_algo_enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB,
                                      int lengthA, int lengthB, int* threshold) {
    // Read before any check: a null threshold falls back to the first learning policy value.
    const int limit = threshold != nullptr ? *threshold : g_learning_policy[0];
    G3API_LOG(G3_LOG_TRACE, "991401==>");
    if (templateA == nullptr || templateB == nullptr || lengthA > kMaxTemplateEnvelope ||
        lengthB > kMaxTemplateEnvelope) {
        G3API_LOG(G3_LOG_ERROR, "991402==>%d,%d", lengthA, lengthB);
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    g3_enroll_feature* a = nullptr;
    g3_enroll_feature* b = nullptr;
    int result = g3_unpack_enroll_template(&a, templateA, lengthA, nullptr);
    if (result != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "991403==>Fail %d", result);
    } else {
        result = g3_unpack_enroll_template(&b, templateB, lengthB, nullptr);
        if (result != G3API_OK) {
            G3API_LOG(G3_LOG_ERROR, "991404==>Fail %d", result);
        }
    }
    if (result == G3API_OK) {
        int score = 0;
        // Template B is passed first. Any compare failure is reported as G3API_ERR_NO_MEMORY.
        if (g3_compare_enroll(b, a, nullptr, g_g3_option, &score, 0) != G3_OK) {
            G3API_LOG(G3_LOG_ERROR, "991405==>Fail %d", G3API_ERR_NO_MEMORY);
            result = G3API_ERR_NO_MEMORY;
        } else {
            // Example: with limit 500, a score of 620 gives G3API_SAME_FINGER, and 499 gives
            // G3API_NO_MATCH.
            result = score < limit ? G3API_NO_MATCH : G3API_SAME_FINGER;
        }
    }
    g3_free_enroll_feature(a);
    g3_free_enroll_feature(b);
    G3API_LOG(G3_LOG_TRACE, "9914FF==>%d", result);
    return result;
}

// Checks that a sealed enrolment template opens, passes its check value and decompresses with
// valid geometry, then frees the result. It returns the unpacking result.
int g3api_algo_check_enroll_template(const uint8_t* templateData, unsigned length) {
    G3API_LOG(G3_LOG_TRACE, "993001==>");
    // The unsigned compare rejects any length above the envelope maximum, so the int cast below
    // always stays positive.
    if (templateData == nullptr || length > static_cast<unsigned>(kMaxTemplateEnvelope)) {
        G3API_LOG(G3_LOG_ERROR, "993002==>%u", length);
        return G3API_ERR_LENGTH;
    }
    g3_enroll_feature* unpacked = nullptr;
    const int result =
        g3_unpack_enroll_template(&unpacked, templateData, static_cast<int>(length), nullptr);
    g3_free_enroll_feature(unpacked);
    G3API_LOG(G3_LOG_TRACE, "9930FF==>%d", result);
    return result;
}
