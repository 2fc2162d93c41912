// The algorithm's exported entries driven by a sequence of calls: the input
// opens the algorithm for a sensor type it picks, then each operation byte
// chooses an entry and the bytes after it its arguments. Frames are ridge
// patterns drawn from a few argument bytes (a finger, a shift, a size) or
// raw input bytes; templates and probes are those the sequence built or
// bytes of the input. Sizes change from call to call within each entry's
// limits; contexts may outlive a closing and be handed to the next opening.
//
// Every input starts from a closed algorithm and ends with everything it
// made released, so that inputs do not depend on one another.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sensor types the driver and the interface's other callers open.
constexpr unsigned kSensorTypes[] = {0, 5, 7, 9, 19, 21, 23, 25, 29, 30, 35, 36, 135, 149, 3};

// Enrolment parameter ids of the context.
constexpr unsigned long kEnrollIds[] = {1200, 1212, 1213, 1214, 1215, 1229, 1230, 1231, 1232, 1233,
                                        1234, 1235, 1236, 1237, 1238, 1239, 1240, 1241, 1242, 1243,
                                        1244, 1245, 1246, 1247, 1248, 1249, 1250, 1251, 1252, 1262,
                                        1263, 1264, 1265, 1199};

// Each step picks one of these slots by bit 6 of its operation byte, so two contexts can be built,
// kept and released apart; the frees in releaseAll walk both.
constexpr int kSlots = 2;      // enrolment contexts held at once
constexpr int kKept = 5;       // templates and probes kept
constexpr size_t kMaxProbe = 40965;

// Hands out the input front to back; past its end every read gives zeros and take gives nothing,
// so a short input still finishes its steps with zero arguments.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    // The position never passes the size, which keeps take's subtraction from wrapping.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int sbyte() { return static_cast<int8_t>(byte()); }
    // Two bytes, low first: the bytes 05 01 give 0x0105, that is 261.
    int word() { return byte() | byte() << 8; }
    // Takes at most what is left, so n may exceed the input; a request for 300 bytes with 10 left
    // yields 10.
    Bytes take(size_t n) {
        const size_t k = n < size_ - pos_ ? n : size_ - pos_;
        Bytes out(data_ + pos_, data_ + pos_ + k);
        pos_ += k;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One frame: a ridge pattern of a finger (four of them), shifted, or raw
// input bytes repeated over the frame.
struct Frame {
    int w = 0;
    int h = 0;
    Bytes pixels;
};

// Bytes below 232 pick one of the 24 listed sides by remainder, for example 30 gives 30 % 24 = 6
// and so 28; bytes from 232 give 0 to 23, for example 240 gives 8, so zero and tiny sizes are
// reached too.
int side(uint8_t b) {
    // Mostly the sizes of the sensors, sometimes the edges.
    static const int kSides[] = {1, 2, 8, 16, 21, 25, 28, 32, 38, 40, 46, 52, 57, 60, 64, 70, 80, 88, 96, 103, 108, 120, 137, 160};
    return b < 232 ? kSides[b % (sizeof kSides / sizeof kSides[0])] : b - 232;
}

// A finger: ridges of a period along a slowly turning direction, with
// minutiae where pairs of opposite phase singularities sit (one pair in
// each 24-pixel cell of the finger, placed by a hash of the finger and the
// cell). A shift moves the window over the same finger.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
    // Spreads the finger and the cell coordinates over all bits, so each cell of each finger gets
    // its own placement, depth and sign from one value.
    uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu ^ (c + 0x165667b1u) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

// Works in finger coordinates (pixel plus shift), so the same finger drawn with another shift
// shows the same ridges moved, which is what a later touch of that finger needs.
void drawRidges(Frame* f, int finger, int sx, int sy, int period) {
    constexpr int kCell = 24;
    constexpr double kReach = 40.0;
    // The base direction differs by finger: fingers 0 to 3 start at 0.4, 0.9, 1.4 and 1.9 radians.
    const double a = 0.4 + 0.5 * finger;
    // Ridge periods of 7, 8 or 9 pixels, from the upper bits of the kind byte.
    const double p = 7.0 + period % 3;
    for (int y = 0; y < f->h; ++y) {
        for (int x = 0; x < f->w; ++x) {
            const double X = x + sx, Y = y + sy;
            const double turn = a + 0.3 * std::sin(X / 53.0) + 0.3 * std::cos(Y / 47.0);
            double phase = (X * std::cos(turn) + Y * std::sin(turn)) / p * 6.2831853;
            // Floor rather than truncation keeps negative coordinates, from a negative shift, in
            // the cell to their left.
            const int cx = static_cast<int>(std::floor(X / kCell)), cy = static_cast<int>(std::floor(Y / kCell));
            // The 5 by 5 block of cells around the pixel covers every pair within the 40-pixel
            // reach, since two cells are 48 pixels.
            for (int j = cy - 2; j <= cy + 2; ++j) {
                for (int i = cx - 2; i <= cx + 2; ++i) {
                    const uint32_t h = mix(static_cast<uint32_t>(finger), static_cast<uint32_t>(i),
                                           static_cast<uint32_t>(j));
                    // The pair's position inside its cell and its spacing d of 4 to 7 pixels come
                    // from separate bits of the hash.
                    const double mx = i * kCell + static_cast<double>(h % kCell);
                    const double my = j * kCell + static_cast<double>((h >> 8) % kCell);
                    const double d = 4.0 + (h >> 16) % 4;
                    const double r = std::hypot(X - mx, Y - my);
                    // Full weight up to 20 pixels, then falling linearly to zero at 40, so the
                    // phase stays continuous where a pair's influence ends.
                    if (r >= kReach) continue;
                    const double weight = r < kReach / 2 ? 1.0 : 2.0 - 2.0 * r / kReach;
                    // Half the pairs wind one way, half the other.
                    const double sign = (h >> 20) & 1 ? 1.0 : -1.0;
                    // The angle seen from one point minus the angle from a point d to its left
                    // adds a whole turn around one and takes it back around the other, so ridges
                    // split or end between them.
                    phase += sign * weight *
                             (std::atan2(Y - my, X - mx) - std::atan2(Y - my, X - mx - d));
                }
            }
            // The sine keeps every pixel between 28 and 228, inside a byte.
            const int v = 128 + static_cast<int>(100 * std::sin(phase));
            f->pixels[static_cast<size_t>(y) * f->w + x] = static_cast<uint8_t>(v);
        }
    }
}

// The kind byte chooses: bit 7 set means the low 7 bits count raw bytes tiled over the frame (0x85
// repeats 5 input bytes), and an empty take leaves the frame black; otherwise bits 0 and 1 name
// the finger and the rest the period.
Frame frameOf(Reader& in, int w, int h) {
    Frame f;
    f.w = w;
    f.h = h;
    f.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const uint8_t kind = in.byte();
    if ((kind & 0x80) != 0) {
        const Bytes raw = in.take(kind & 0x7f);
        for (size_t i = 0; !raw.empty() && i < f.pixels.size(); ++i) f.pixels[i] = raw[i % raw.size()];
        return f;
    }
    // Signed bytes divided by four give shifts of -32 to 31 pixels; 0xF0 is -16 and so -4.
    const int sx = in.sbyte() / 4;
    const int sy = in.sbyte() / 4;
    drawRidges(&f, kind & 3, sx, sy, kind >> 2);
    return f;
}

// Width then height, each by side, then the content.
Frame frame(Reader& in) {
    const int w = side(in.byte());
    const int h = side(in.byte());
    return frameOf(in, w, h);
}

// Everything one input builds, released by releaseAll; the kept templates and probes are rings of
// kKept that start empty, so an early pick hands an empty record.
struct State {
    g3_enroll_context* contexts[kSlots] = {};
    Bytes templates[kKept];
    Bytes probes[kKept];
    int nextTemplate = 0;
    int nextProbe = 0;
    mlq_context* mlq = nullptr;
    // Backing store for the probe cache record; case 15 points the record at it before each use.
    Bytes cache = Bytes(G3API_TEMPLATE_OUT_BYTES);
    g3_cache_template cacheRecord{0, 0, nullptr};
    // Carried from one extended enrolment to the next, as the entry reads and writes it; finger-on
    // clears it.
    int swipeDir = 0;

    // Refuses null, empty and oversized templates, so every kept template fits the buffers of
    // template size that cases 14 and 17 grow into.
    void keepTemplate(const uint8_t* t, int len) {
        if (t == nullptr || len <= 0 || len > G3API_TEMPLATE_OUT_BYTES) return;
        templates[nextTemplate].assign(t, t + len);
        nextTemplate = (nextTemplate + 1) % kKept;
    }
    void keepProbe(const uint8_t* p, int len) {
        if (p == nullptr || len <= 0) return;
        probes[nextProbe].assign(p, p + len);
        nextProbe = (nextProbe + 1) % kKept;
    }
    // A template of the sequence or of the input (sealed when asked), in a
    // buffer that may take a grown template.
    Bytes templateArg(Reader& in) { return recordArg(in, templates, G3API_KEY_TEMPLATE); }
    Bytes probeArg(Reader& in) { return recordArg(in, probes, G3API_KEY_PROBE); }
    // A pick byte below 200 reuses a kept record; above, it reads up to 2047 input bytes, and odd
    // picks seal them under the record kind's key in a buffer grown by the envelope. Pick 201 with
    // the word 261 gives 261 bytes, then sealed.
    template <typename Kept>
    static Bytes recordArg(Reader& in, const Kept& kept, int key) {
        const uint8_t pick = in.byte();
        if (pick < 200) return kept[pick % kKept];
        Bytes r = in.take(in.word() % 2048);
        if ((pick & 1) != 0 && !r.empty()) {
            int length = static_cast<int>(r.size());
            r.resize(r.size() + G3API_ENVELOPE_BYTES);
            if (g3api_encrypt_feature(r.data(), &length, key) == G3API_OK) {
                // A failed seal leaves the grown, unsealed bytes.
                r.resize(static_cast<size_t>(length));
            }
        }
        return r;
    }
};

// Order matters: contexts are released first while the algorithm may still be open, and the
// algorithm is closed last, after the reference library, the finger state, the SPD mask and any
// verification are released.
void releaseAll(State& s) {
    for (g3_enroll_context*& c : s.contexts) {
        // A failed release is retried once from a fresh opening forced into the enrolling state;
        // the slot is cleared either way.
        if (c != nullptr && enroll_uninit(c) != G3API_OK) {
            // A context kept across a closing, which the interface no longer
            // releases: released from a new opening put in the enrolling state.
            uint8_t sink[G3API_DECISION_DATA_BYTES];
            algorithm_uninitialization(sink, sizeof sink);
            const uint8_t fresh[G3API_DECISION_DATA_BYTES] = {};
            algorithm_initialization_by_sensor(fresh, sizeof fresh, 19, 0);
            g_g3_algo_api_state = G3API_STATE_ENROLLING;
            enroll_uninit(c);
        }
        c = nullptr;
    }
    if (s.mlq != nullptr) g3api_mlq_uninit(s.mlq);
    s.mlq = nullptr;
    mlq_rundb_uninit();
    g3api_finger_off();
    g3api_uninit_spd();
    // Verification is only closed when the state says it is running.
    if (g_g3_algo_api_state == G3API_STATE_VERIFYING) verify_uninit();
    uint8_t sink[G3API_DECISION_DATA_BYTES];
    algorithm_uninitialization(sink, sizeof sink);
}

// One byte picks the sensor type by remainder, the next byte's low bit whether the decision data
// come from the input; a short input hands over fewer bytes than the zeroed default.
void openFor(Reader& in) {
    const unsigned type = kSensorTypes[in.byte() % (sizeof kSensorTypes / sizeof kSensorTypes[0])];
    Bytes decision(G3API_DECISION_DATA_BYTES, 0);
    if ((in.byte() & 1) != 0) decision = in.take(G3API_DECISION_DATA_BYTES);
    algorithm_initialization_by_sensor(decision.data(), decision.size(), type, 0);
}

// Builds a verification record of up to six templates and hands it, by op, to verification, to a
// context's database or to the easy-mode switch.
void loadTemplates(State& s, Reader& in, int op) {
    _verify_init_ vi{};
    Bytes held[G3API_MAX_TEMPLATES];
    const int n = in.byte() % 7;
    for (int i = 0; i < n && i < G3API_MAX_TEMPLATES; ++i) {
        held[i] = s.templateArg(in);
        // Each buffer carries 16 bytes past the size handed over.
        held[i].resize(held[i].size() + 16);
        vi.templates[i] = held[i].empty() ? nullptr : held[i].data();
        vi.sizes[i] = static_cast<int32_t>(held[i].size() - 16);
    }
    vi.count = n;
    // The context is read from a slot and may be null.
    g3_enroll_context* c = s.contexts[in.byte() % kSlots];
    switch (op) {
    case 0:
        verify_init(&vi);
        break;
    case 1:
        enroll_setDB(c, &vi);
        break;
    default:
        disable_easy_mode(&vi);
        break;
    }
}

// The low five bits of the operation byte choose the entry; 29 to 31 all reach the default run of
// touches.
void step(State& s, Reader& in) {
    const uint8_t op = in.byte();
    // A reference, so entries that create or release a context update the slot itself.
    g3_enroll_context*& ctx = s.contexts[(op >> 6) % kSlots];
    int progress = 0, matched = 0;
    switch (op % 32) {
    case 0:
        openFor(in);
        break;
    case 1: {
        // Closing; the contexts are kept unless the input releases them first.
        if ((in.byte() & 1) != 0) {
            for (g3_enroll_context*& c : s.contexts) {
                if (c != nullptr && enroll_uninit(c) == G3API_OK) c = nullptr;
            }
        }
        uint8_t out[G3API_DECISION_DATA_BYTES];
        // Hands a room of 16, 32, 48 or 64 bytes for the decision data.
        algorithm_uninitialization(out, 16 * (1 + in.byte() % 4));
        break;
    }
    case 2:
        // A filled slot is not overwritten, so no context is lost.
        if (ctx == nullptr) ctx = enroll_init();
        break;
    case 3: {
        const unsigned long id = kEnrollIds[in.byte() % (sizeof kEnrollIds / sizeof kEnrollIds[0])];
        // A signed byte becomes unsigned long, so -1 arrives as the largest value.
        set_enroll_context(ctx, id, static_cast<unsigned long>(in.sbyte()));
        int out = 0;
        get_enroll_context(ctx, id, &out);
        break;
    }
    case 4: {
        Frame f = frame(in);
        enroll(f.pixels.data(), f.w, f.h, ctx, &progress, &matched);
        break;
    }
    case 5: {
        // Extended enrolment: a frame or the finger-off call.
        const uint8_t flags = in.byte();
        // Sizes handed apart from the frame's own, so they may disagree with it.
        const int pw = side(in.byte()), ph = side(in.byte());
        int dx = 0, dy = 0, score = 0;
        Frame f = frame(in);
        // Flag bit 0 passes no image, which the entry takes as the finger lifting.
        enroll_ex((flags & 1) != 0 ? nullptr : f.pixels.data(), f.w, f.h, ctx, &progress, pw, ph, &dx,
                  &dy, &score, &s.swipeDir, &matched);
        break;
    }
    case 6: {
        Frame f = frame(in);
        swipe_touch_enroll((in.byte() & 1) != 0 ? nullptr : f.pixels.data(), f.w, f.h, ctx);
        break;
    }
    case 7:
        set_finger_on(in.byte() & 1);
        s.swipeDir = 0;
        break;
    case 8: {
        int length = 0;
        const uint8_t* t = get_enroll_template(ctx, &length);
        s.keepTemplate(t, length);
        break;
    }
    case 9:
        // A context the interface refuses to release stays the caller's.
        if (ctx != nullptr && enroll_uninit(ctx) == G3API_OK) ctx = nullptr;
        break;
    case 10:
        loadTemplates(s, in, in.byte() % 3);
        break;
    case 11: {
        Frame f = frame(in);
        // Both feature buffers have the same room; the stacked image buffer has one byte past the
        // frame.
        Bytes feature(kMaxProbe), stackedFeature(kMaxProbe);
        Bytes stacked(f.pixels.size() + 1);
        _extract_info info{};
        info.image = f.pixels.data();
        info.feature = feature.data();
        const uint8_t flags = in.byte();
        info.stacked_image = (flags & 1) != 0 ? stacked.data() : nullptr;
        info.width = info.caller_width = f.w;
        info.height = info.caller_height = f.h;
        // Flag bits: 0 asks for a stacked image, 1 the full capacity (otherwise an input word), 2
        // and 3 the stack index, 4 the mode, 5 a stacked feature. Flags 0x23 ask for the stacked
        // image, full capacity, index 0, mode 0 and the stacked feature.
        info.capacity = (flags & 2) != 0 ? static_cast<int32_t>(kMaxProbe) : in.word();
        info.stack_index = (flags >> 2) & 3;
        info.stack_mode = (flags >> 4) & 1;
        info.want_stacked_feature = (flags >> 5) & 1;
        info.stacked_feature = stackedFeature.data();
        if (extract_feature(&info) == G3API_OK) s.keepProbe(info.feature, info.length);
        break;
    }
    case 12: {
        Bytes probe = s.probeArg(in);
        Bytes out(G3API_TEMPLATE_OUT_BYTES);
        _verify_info_ vi{};
        vi.probe = probe.empty() ? nullptr : probe.data();
        vi.probe_length = static_cast<int32_t>(probe.size());
        vi.template_out = out.data();
        const uint8_t flags = in.byte();
        // Flags 0x19 give selector 25 % 7 - 1 = 3, second round from bit 3 set, learning 1.
        vi.selector = static_cast<int>(flags % 7) - 1;
        vi.second_round = (flags >> 3) & 1;
        vi.learning = (flags >> 4) % 3;
        if (verify(&vi) == G3API_OK && vi.updated == 1) s.keepTemplate(out.data(), vi.template_out_length);
        break;
    }
    case 13:
        verify_uninit();
        break;
    case 14: {
        // Append frames of one size into a template.
        const int n = 1 + in.byte() % 4;
        const int w = side(in.byte()), h = side(in.byte());
        Bytes images;
        for (int i = 0; i < n; ++i) {
            Frame f = frameOf(in, w, h);
            images.insert(images.end(), f.pixels.begin(), f.pixels.end());
        }
        Bytes t = s.templateArg(in);
        int len = static_cast<int>(t.size());
        // Grown to template size for the appended result, while len keeps the size of what was
        // there.
        t.resize(G3API_TEMPLATE_OUT_BYTES);
        if (g3api_append_image_into_template(images.data(), w, h, n, t.data(), &len) == G3API_OK) {
            s.keepTemplate(t.data(), len);
        }
        int total = 0, largest = 0, area = 0;
        // Evaluated whether or not the append succeeded.
        g3api_evaluate_enroll_quality(t.data(), len, &total, &largest, &area);
        break;
    }
    case 15: {
        // Learning after a verification, with the probe cache.
        Bytes probe = s.probeArg(in);
        Bytes out(G3API_TEMPLATE_OUT_BYTES);
        _verify_info_ vi{};
        vi.probe = probe.empty() ? nullptr : probe.data();
        vi.probe_length = static_cast<int32_t>(probe.size());
        vi.template_out = out.data();
        const uint8_t flags = in.byte();
        // Learning is always requested here; the flags choose the cache path or the learning mode
        // 0 to 5.
        vi.learning = 2;
        vi.second_round = flags & 1;
        vi.score = in.word();
        vi.second_round_score = vi.score;
        // Pointed again at each use, since the record may be copied or changed by the entries.
        s.cacheRecord.buf = s.cache.data();
        const int limit = in.byte() % 12;
        if ((flags & 2) != 0) {
            g3api_cache_add(&s.cacheRecord, &vi, limit);
        } else if (g3api_learning(&vi, (flags >> 2) % 6, &s.cacheRecord, limit) == G3API_OK &&
                   vi.updated == 1) {
            s.keepTemplate(out.data(), vi.template_out_length);
        }
        break;
    }
    case 16: {
        Frame f = frame(in);
        g3api_enroll_learning(f.pixels.data(), f.w, f.h, ctx, &progress, &matched);
        break;
    }
    case 17: {
        const int n = 1 + in.byte() % 4;
        const int w = side(in.byte()), h = side(in.byte());
        Bytes images;
        for (int i = 0; i < n; ++i) {
            Frame f = frameOf(in, w, h);
            images.insert(images.end(), f.pixels.begin(), f.pixels.end());
        }
        if ((in.byte() & 1) != 0) {
            Bytes t = s.templateArg(in);
            int len = static_cast<int>(t.size());
            t.resize(G3API_TEMPLATE_OUT_BYTES);
            if (g3api_try_match_learning(images.data(), w, h, n, t.data(), &len) == G3API_OK) {
                s.keepTemplate(t.data(), len);
            }
        } else {
            uint8_t flags[4] = {};
            g3api_find_try_index(images.data(), w, h, static_cast<unsigned long>(n), flags);
            int best = -1;
            // The frames are read as one image of n stacked heights, out of which a w by h frame
            // is picked.
            g3api_algo_get_good_img(images.data(), w, h * n, w, h, 0, 0, &best);
        }
        break;
    }
    case 18: {
        // The image judgements of one frame.
        Frame f = frame(in);
        const uint8_t which = in.byte();
        int a = 0, b = 0;
        switch (which % 8) {
        case 0:
        {
            const int radius = in.byte() % 16;
            const int threshold = in.byte();
            const int limit = in.byte();
            g3api_wet_finger_detect(f.pixels.data(), f.w, f.h, radius, threshold, limit, &a);
        }
            break;
        case 1:
            g3api_get_img_percentage_qty(f.pixels.data(), f.w, f.h, &a, &b);
            break;
        case 2:
            g3api_get_img_qty(f.pixels.data(), f.w, f.h, &a, &b);
            break;
        case 3:
            algo_wet_finger_detector(f.pixels.data(), f.w, f.h, in.byte());
            break;
        case 4:
            algo_count_percentage_bsd(f.pixels.data(), f.w, f.h, &a);
            break;
        case 5: {
            Bytes map(f.pixels.size() + 1);
            algo_check_vdm_coverage(f.pixels.data(), f.w, f.h, (which & 8) != 0 ? map.data() : nullptr,
                                    in.byte() % 11);
            break;
        }
        case 6: {
            Bytes out(f.pixels.size() + 1);
            if ((which & 8) != 0) {
                g3api_wet_to_normal(f.pixels.data(), out.data(), f.w, f.h);
            } else {
                g3api_heavy_to_light(f.pixels.data(), out.data(), f.w, f.h);
            }
            break;
        }
        default: {
            _extract_info info{};
            info.width = info.caller_width = f.w;
            info.height = info.caller_height = f.h;
            Bytes out(151 * 38);
            if (g3api_super_resolution_init(&info) == G3API_OK) {
                g3api_super_resolution(f.pixels.data(), out.data(), &info);
                g3api_super_resolution_uninit(&info);
            }
            break;
        }
        }
        break;
    }
    case 19: {
        Frame a = frame(in), b = frame(in);
        int score = 0, dx = 0, dy = 0, rot = 0;
        algo_match_two_image(a.pixels.data(), a.w, a.h, b.pixels.data(), b.w, b.h, &score, &dx, &dy,
                             &rot);
        break;
    }
    case 20: {
        // Keys 2000 to 2006, each set and read back.
        const int key = 2000 + in.byte() % 7;
        const int value = in.sbyte();
        set_algo_config(static_cast<unsigned long>(key), static_cast<unsigned long>(value));
        int out = 0;
        g3api_get_algo_config(key, &out);
        break;
    }
    case 21: {
        Bytes a = s.templateArg(in), b = s.templateArg(in);
        int threshold = in.word();
        algo_enroll_duplicate_check(a.empty() ? nullptr : a.data(), b.empty() ? nullptr : b.data(),
                                    static_cast<int>(a.size()), static_cast<int>(b.size()),
                                    (in.byte() & 1) != 0 ? &threshold : nullptr);
        algo_check_enroll_template(a.empty() ? nullptr : a.data(), static_cast<unsigned>(a.size()));
        break;
    }
    case 22:
        g3api_finger_off();
        break;
    case 23: {
        // The SPD mask over frames of changing sizes.
        const uint8_t which = in.byte();
        if (which % 4 == 0) {
            const int w = side(in.byte());
            const int h = side(in.byte());
            g3api_init_spd(w, h);
        } else if (which % 4 == 1) {
            Frame f = frame(in);
            int mw = 0, mh = 0;
            g3api_get_spd_mask(f.pixels.data(), f.w, f.h, &mw, &mh);
        } else if (which % 4 == 2) {
            Frame f = frame(in);
            g3api_set_spd_mask(f.pixels.data(), f.w, f.h);
        } else {
            g3api_uninit_spd();
        }
        break;
    }
    case 24:
        algoAPI_set_sensor_type(kSensorTypes[in.byte() % (sizeof kSensorTypes / sizeof kSensorTypes[0])]);
        break;
    case 25: {
        // The reference library, one frame at a time.
        const uint8_t which = in.byte();
        if (which % 3 == 0) {
            if (s.mlq == nullptr) s.mlq = g3api_mlq_init();
        } else if (which % 3 == 1) {
            // Reference-library frames always have that library's fixed size, whatever the input.
            Frame f = frameOf(in, G3API_MLQ_FRAME_WIDTH, G3API_MLQ_FRAME_HEIGHT);
            if (s.mlq != nullptr) g3api_match_mlq(s.mlq, f.pixels.data());
        } else {
            if (s.mlq != nullptr) g3api_mlq_uninit(s.mlq);
            s.mlq = nullptr;
        }
        break;
    }
    case 26: {
        Frame f = frame(in);
        enroll_practice(f.pixels.data(), f.w, f.h, ctx, 0, &matched);
        break;
    }
    case 27: {
        g3_fix_pattern_data record{};
        Bytes data = s.probeArg(in);
        if ((in.byte() & 1) != 0) {
            record.data = data.empty() ? nullptr : data.data();
            record.length = static_cast<int32_t>(data.size());
            set_fix_pattern_ref(&record);
        } else {
            Bytes out(kMaxProbe);
            record.data = out.data();
            record.length = static_cast<int32_t>(out.size());
            // The reference comes back in a buffer of the library's that is the caller's.
            if (get_fix_pattern_ref(&record) == G3API_OK) KSFree(record.data);
        }
        break;
    }
    case 28: {
        const int op2 = in.byte();
        uint8_t buf[96] = {};
        // Operations 901 to 903, with one buffer as both input and output.
        algorithm_do_other(901 + op2 % 3, buf, buf);
        break;
    }
    default: {
        // A run of touches of one finger moving by a step each time: the
        // enrolment entry of the context's mode, or swipe-touch frames.
        const int n = 1 + in.byte() % 12;
        const int w = side(in.byte()), h = side(in.byte());
        const uint8_t finger = in.byte();
        const int stepX = in.sbyte() / 4;
        const int stepY = in.sbyte() / 4;
        // 29 uses plain enrolment, 30 the extended entry, 31 swipe-touch frames.
        const int mode = op % 32 - 29;
        for (int i = 0; i < n; ++i) {
            Frame f;
            f.w = w;
            f.h = h;
            f.pixels.assign(static_cast<size_t>(w) * h, 0);
            // Touch i is drawn i steps further: a step byte of 0x20 gives 8 pixels, so the fourth
            // touch is shifted 24.
            drawRidges(&f, finger & 3, stepX * i, stepY * i, finger >> 2);
            int dx = 0, dy = 0, score = 0;
            if (mode == 0) {
                enroll(f.pixels.data(), w, h, ctx, &progress, &matched);
            } else if (mode == 1) {
                enroll_ex(f.pixels.data(), w, h, ctx, &progress, w, h, &dx, &dy, &score, &s.swipeDir,
                          &matched);
            } else {
                swipe_touch_enroll(f.pixels.data(), w, h, ctx);
            }
        }
        break;
    }
    }
}

}  // namespace

// Each input opens the algorithm first, so the first bytes always choose the sensor and decision
// data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietAlgorithm();
    Reader in(data, size);
    State s;
    openFor(in);
    // At most 64 steps bound the work of each input.
    for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
        step(s, in);
    }
    releaseAll(s);
    return 0;
}
