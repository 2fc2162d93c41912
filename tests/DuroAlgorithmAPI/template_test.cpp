// Envelopes against an OpenSSL reference, damaged envelopes, the template
// body and its check value, probes, and comparing and validating templates.
#include <memory>

#include "algorithm_fixture.h"
#include "KernelSysLib.h"
#include "enroll_fixtures.h"
#include "match_fixtures.h"
#include "template_support.h"

namespace algotest {
namespace {

using matchfix::Enroll;
using matchfix::Set;

// Deleter that hands a library-made buffer back to KSFree, the allocator it came from.
struct BufferFree {
    void operator()(uint8_t* p) const { KSFree(p); }
};
using Buffer = std::unique_ptr<uint8_t, BufferFree>;

// Bytes seed + 7i, wrapping at 256: seed 3 gives 3, 10, 17 and so on.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

class Templates : public AlgorithmTest {
protected:
    // Each test starts from a library freshly opened with 19; a failed open stops the test before
    // its body runs.
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }

    // The library's template envelope of an enrol feature.
    static Bytes pack(const g3_enroll_feature* enroll, uint8_t counter = 0) {
        // The buffer is owned before the result is checked, so it is freed on every path; counter
        // goes in by address because the library takes a pointer to it.
        uint8_t* out = nullptr;
        int length = 0;
        const int result = g3_pack_enroll_template(enroll, &out, &length, &counter);
        Buffer owned(out);
        EXPECT_EQ(G3API_OK, result);
        return result == G3API_OK ? Bytes(out, out + length) : Bytes();
    }

    // Whatever the library produced is owned at once and freed here unless the caller asked for
    // it; only the result code comes back.
    static int unpack(const Bytes& envelope, Enroll* out = nullptr, uint8_t* counter = nullptr) {
        g3_enroll_feature* enroll = nullptr;
        const int result = g3_unpack_enroll_template(&enroll, envelope.data(),
                                                     static_cast<int>(envelope.size()), counter);
        Enroll owned(enroll);
        if (out != nullptr) {
            *out = std::move(owned);
        }
        return result;
    }
};

void expect_same_features(const g3_features* a, const g3_features* b) {
    // Counts are asserted first, so the loop never indexes past the shorter record array; each
    // record is then compared field by field and over the descriptor bytes reported for 3.
    ASSERT_EQ(a->count, b->count);
    for (int i = 0; i < a->count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->records[i].x, b->records[i].x);
        EXPECT_EQ(a->records[i].y, b->records[i].y);
        EXPECT_EQ(a->records[i].angle, b->records[i].angle);
        EXPECT_EQ(a->records[i].quality, b->records[i].quality);
        EXPECT_EQ(0, std::memcmp(a->records[i].descriptor, b->records[i].descriptor,
                                 g3_descriptor_bytes(3)));
    }
}

TEST_F(Templates, EnvelopeSizesAndBytesMatchTheReference) {
    // payload -> total: 15 fills one block exactly with the inner 'E'; 20
    // leaves 5 plain bytes; the largest template still fits.
    const struct {
        size_t payload;
        int total;
    } cases[] = {{1, 6}, {15, 20}, {16, 21}, {20, 25}, {31, 36}, {32, 37}, {286720, 286725}};
    // Each size is sealed under both selectors; the buffer gets 5 spare bytes because the envelope
    // is built in place and is payload + 5 (4 header bytes and the inner 'E'), so 286720 gives
    // 286725.
    for (const auto& c : cases) {
        for (int selector : {G3API_KEY_PROBE, G3API_KEY_TEMPLATE}) {
            SCOPED_TRACE(testing::Message() << c.payload << " selector " << selector);
            const Bytes payload = pattern(c.payload, static_cast<uint8_t>(c.payload));
            Bytes buffer = payload;
            buffer.resize(payload.size() + 5);
            int length = static_cast<int>(payload.size());
            ASSERT_EQ(G3API_OK, encrypt_feature(buffer.data(), &length, selector));
            ASSERT_EQ(c.total, length);
            const uint8_t* key = selector == G3API_KEY_TEMPLATE ? template_key() : probe_key();
            // Byte for byte equal to the OpenSSL reference under the key that belongs to the
            // selector; decrypting then gives the payload back at the start of the same buffer.
            EXPECT_EQ(ref_seal(payload, key), buffer);
            ASSERT_EQ(G3API_OK, decrypt_feature(buffer.data(), &length, selector));
            ASSERT_EQ(static_cast<int>(c.payload), length);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin()));
        }
    }
}

TEST_F(Templates, OpeningAcceptsTheAlternativeTag) {
    // An envelope tagged 'E' instead of 'D' opens under the probe key just the same.
    const Bytes payload = pattern(40, 3);
    Bytes envelope = ref_seal(payload, probe_key(), 'E');
    int length = static_cast<int>(envelope.size());
    ASSERT_EQ(G3API_OK, decrypt_feature(envelope.data(), &length, G3API_KEY_PROBE));
    EXPECT_EQ(40, length);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), envelope.begin()));
}

TEST_F(Templates, LengthsPastTheLimitsAreRefusedNeverCut) {
    Bytes big(286721 + 5, 1);
    // 0, -1 and one byte over 286720 are each refused; the length stays as given and the buffer,
    // checked after the loop, keeps all its ones.
    for (int given : {0, -1, 286721}) {
        SCOPED_TRACE(given);
        int length = given;
        EXPECT_EQ(G3API_ERR_LENGTH, encrypt_feature(big.data(), &length, 1));
        EXPECT_EQ(given, length);
    }
    EXPECT_EQ(Bytes(big.size(), 1), big);
    // For opening, 0 and one byte over the largest envelope of 286725 are refused.
    for (int given : {0, 286726}) {
        int length = given;
        EXPECT_EQ(G3API_ERR_LENGTH, decrypt_feature(big.data(), &length, 1));
    }
    int length = 4;
    // A null buffer and a null length pointer each give the null-argument code.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, encrypt_feature(nullptr, &length, 1));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, decrypt_feature(big.data(), nullptr, 1));
}

TEST_F(Templates, DamagedEnvelopesAreRefusedAndLeftAsTheyWere) {
    // A 40-byte payload seals to 45 bytes; every case but the last changes or cuts that envelope,
    // and the last opens it under selector 0 instead of 1.
    const Bytes payload = pattern(40, 9);
    const Bytes good = ref_seal(payload, template_key());
    Bytes inner{'X'};
    inner.insert(inner.end(), payload.begin(), payload.end());
    // Sealed correctly but with 'X' where the inner mark 'E' belongs, so only that mark is wrong.
    const Bytes innerNotE = ref_seal_inner(inner, template_key());
    const struct {
        const char* name;
        Bytes envelope;
        int given;  // length passed; the buffer holds exactly the envelope
        int selector;
    } cases[] = {
        {"tag", [&] { Bytes b = good; b[0] = 'F'; return b; }(), 45, 1},
        {"length field one more", [&] { Bytes b = good; b[3] += 1; return b; }(), 45, 1},
        {"length field one less", [&] { Bytes b = good; b[3] -= 1; return b; }(), 45, 1},
        {"length field zero", Bytes{'D', 0, 0, 0, 'E'}, 5, 1},
        {"cut by one byte", Bytes(good.begin(), good.end() - 1), 44, 1},
        {"header only", Bytes(good.begin(), good.begin() + 4), 4, 1},
        {"tag only", Bytes(good.begin(), good.begin() + 1), 1, 1},
        {"inner mark", innerNotE, 45, 1},
        {"other key", good, 45, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the given bytes on the heap: a read past them is caught.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(c.given)]);
        std::memcpy(buffer.get(), c.envelope.data(), static_cast<size_t>(c.given));
        int length = c.given;
        // Every damaged envelope gets the bad-data code with its length unchanged and its bytes as
        // they were, so no half-opened data is left in the caller's buffer.
        EXPECT_EQ(G3API_ERR_BAD_DATA, decrypt_feature(buffer.get(), &length, c.selector));
        EXPECT_EQ(c.given, length);
        EXPECT_EQ(0, std::memcmp(buffer.get(), c.envelope.data(), static_cast<size_t>(c.given)));
    }
}

TEST_F(Templates, PackedTemplateHasItsHeaderCheckValueAndCounter) {
    // The 4-feature set is dropped on packing, which the body's count of 2 and the two
    // sub-templates read back in the order a, b show.
    const Set a = matchfix::gridSet(20, 1);
    const Set b = matchfix::gridSet(30, 2);
    const Set tiny = matchfix::gridSet(4, 3);  // under the 5 a sub-template needs
    Enroll enroll = matchfix::enrollOf({a.get(), tiny.get(), b.get()});
    enroll->flag = 0x21;
    const Bytes envelope = pack(enroll.get(), 7);
    ASSERT_FALSE(envelope.empty());
    EXPECT_EQ('D', envelope[0]);
    // The envelope's length field counts the inner mark plus the body; the body has its own 'E', a
    // little-endian count at bytes 2-3, the check value at 4-11, the counter at 12, the flag at 13
    // and zeros up to byte 40.
    const Bytes body = ref_open(envelope, template_key());
    ASSERT_GE(body.size(), 40u);
    EXPECT_EQ(static_cast<size_t>(envelope[1] << 16 | envelope[2] << 8 | envelope[3]),
              body.size() + 1);
    EXPECT_EQ('E', body[0]);
    EXPECT_EQ(2, body[1]);
    EXPECT_EQ(2, body[2] | body[3] << 8);
    EXPECT_EQ(ref_check_value(body), Bytes(body.begin() + 4, body.begin() + 12));
    EXPECT_EQ(7, body[12]);
    EXPECT_EQ(0x21, body[13]);
    EXPECT_EQ(Bytes(26, 0), Bytes(body.begin() + 14, body.begin() + 40));

    Enroll back;
    uint8_t counter = 0;
    // Unpacking gives back the counter and flag written above and the two kept sets, and the
    // envelope then passes validation.
    ASSERT_EQ(G3API_OK, unpack(envelope, &back, &counter));
    EXPECT_EQ(7, counter);
    EXPECT_EQ(0x21, back->flag);
    ASSERT_EQ(2, back->count);
    expect_same_features(a.get(), back->features[0]);
    expect_same_features(b.get(), back->features[1]);
    EXPECT_EQ(G3API_OK, algo_check_enroll_template(envelope.data(),
                                                   static_cast<unsigned>(envelope.size())));
}

TEST_F(Templates, CheckValueGuardsTheBodyUnlessItIsZero) {
    const Set a = matchfix::gridSet(20, 4);
    Enroll enroll = matchfix::enrollOf({a.get()});
    // The body is packed by the library, opened by the reference and resealed by hand after each
    // change.
    const Bytes body = ref_open(pack(enroll.get()), template_key());

    Bytes damaged = body;
    damaged[60] ^= 0x10;  // inside the sub-template record
    // Flipping one bit leaves the stored check value wrong for the body.
    EXPECT_EQ(G3API_ERR_CHECK_VALUE, unpack(ref_seal(damaged, template_key())));

    Bytes unchecked = body;
    // With an all-zero check value the same body opens and check_g3_compressed_crc accepts it; 39
    // bytes, one short of the 40-byte header, fail that check.
    std::fill(unchecked.begin() + 4, unchecked.begin() + 12, 0);
    EXPECT_EQ(G3API_OK, unpack(ref_seal(unchecked, template_key())));
    EXPECT_EQ(G3API_OK, check_g3_compressed_crc(unchecked.data(), static_cast<int>(unchecked.size())));
    EXPECT_EQ(G3API_ERR_CHECK_VALUE, check_g3_compressed_crc(body.data(), 39));
}

TEST_F(Templates, SubTemplateCountMustBeOneToSixtyFour) {
    std::vector<Set> sets;
    std::vector<const g3_features*> subs;
    // 64 sets of 5 features, the fewest a sub-template keeps, fill the limit and all come back.
    for (int i = 0; i < 64; ++i) {
        sets.push_back(matchfix::gridSet(5, 100 + i));
        subs.push_back(sets.back().get());
    }
    Enroll full = matchfix::enrollOf(subs);
    const Bytes envelope = pack(full.get());
    Enroll back;
    ASSERT_EQ(G3API_OK, unpack(envelope, &back));
    EXPECT_EQ(64, back->count);

    const Bytes body = ref_open(envelope, template_key());
    // The count in byte 2 is rewritten and the check value refreshed, so only the count is wrong:
    // 0 and 65 are invalid, and set_easy_mode_counter refuses such a body too.
    for (int count : {0, 65}) {
        SCOPED_TRACE(count);
        Bytes changed = body;
        changed[2] = static_cast<uint8_t>(count);
        ref_set_check_value(changed);
        EXPECT_EQ(G3API_ERR_INVALID, unpack(ref_seal(changed, template_key())));
        EXPECT_EQ(G3API_ERR_BAD_DATA, set_easy_mode_counter(changed.data(), 1));
    }
    // A body shorter than its header.
    EXPECT_EQ(G3API_ERR_INVALID, unpack(ref_seal(Bytes(body.begin(), body.begin() + 30),
                                                 template_key())));
}

TEST_F(Templates, ProbePacksAndOpensUnderTheProbeKey) {
    const Set probe = matchfix::gridSet(40, 5);
    uint8_t* out = nullptr;
    int length = 0;
    // The probe envelope holds exactly g3_compress_feature's record for the same set under the
    // probe key, and unpacks to the same features.
    ASSERT_EQ(G3API_OK, g3_pack_verify_template(probe.get(), &out, &length));
    const Bytes envelope(out, out + length);
    KSFree(out);

    uint8_t* record = nullptr;
    uint32_t recordLength = 0;
    ASSERT_EQ(0, g3_compress_feature(probe.get(), &record, &recordLength, g_g3_option));
    const Bytes expected(record, record + recordLength);
    KSFree(record);
    EXPECT_EQ(expected, ref_open(envelope, probe_key()));

    g3_features* back = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&back, envelope.data(), length));
    Set owned(back);
    expect_same_features(probe.get(), back);

    // A template envelope does not open as a probe; a too long one is refused.
    EXPECT_EQ(G3API_ERR_PROBE_DECODE,
              g3_unpack_verify_template(&back, ref_seal(pattern(50, 1), probe_key()).data(), 55));
    // 40961 zero bytes seal to a 40966-byte envelope, the length passed here.
    const Bytes tooLong = ref_seal(Bytes(40961, 0), probe_key());
    EXPECT_EQ(G3API_ERR_LENGTH, g3_unpack_verify_template(&back, tooLong.data(), 40966));
}

TEST_F(Templates, DuplicateCheckTellsTheSameFingerFromAnother) {
    const Set a = matchfix::gridSet(40, 11);
    const Set other = matchfix::gridSet(40, 12);
    Enroll ta = matchfix::enrollOf({a.get()});
    Enroll tb = matchfix::enrollOf({other.get()});
    const Bytes pa = pack(ta.get());
    const Bytes pb = pack(tb.get());
    const int la = static_cast<int>(pa.size());
    const int lb = static_cast<int>(pb.size());
    EXPECT_EQ(G3API_SAME_FINGER, algo_enroll_duplicate_check(pa.data(), pa.data(), la, la, nullptr));
    EXPECT_EQ(G3API_NO_MATCH, algo_enroll_duplicate_check(pa.data(), pb.data(), la, lb, nullptr));
    // A threshold no score reaches turns even a template compared with itself into no match.
    int unreachable = 1000000;
    EXPECT_EQ(G3API_NO_MATCH,
              algo_enroll_duplicate_check(pa.data(), pa.data(), la, la, &unreachable));
    // Changing the tag makes the second envelope bad data.
    Bytes broken = pb;
    broken[0] = 'Q';
    EXPECT_EQ(G3API_ERR_BAD_DATA,
              algo_enroll_duplicate_check(pa.data(), broken.data(), la, lb, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              algo_enroll_duplicate_check(pa.data(), nullptr, la, lb, nullptr));
    // A length of 286726, one past the largest envelope, gives the null-argument code here, not a
    // length error.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              algo_enroll_duplicate_check(pa.data(), pb.data(), la, 286726, nullptr));
    // After close the check is refused by state.
    close();
    EXPECT_EQ(G3API_ERR_STATE, algo_enroll_duplicate_check(pa.data(), pa.data(), la, la, nullptr));
}

TEST_F(Templates, ValidationTakesEveryEnvelopePackingCanBuild) {
    // A body of the largest size opens (its content is then judged); one
    // byte more makes an envelope no reader takes.
    Bytes largest(286720, 0);
    // Only the mark, byte 1 and a count of 1 are set, so the envelope opens but the body is judged
    // invalid.
    largest[0] = 'E';
    largest[1] = 2;
    largest[2] = 1;
    const Bytes envelope = ref_seal(largest, template_key());
    ASSERT_EQ(286725u, envelope.size());
    EXPECT_EQ(G3API_ERR_INVALID, algo_check_enroll_template(envelope.data(), 286725));
    Bytes over = envelope;
    over.push_back(0);
    EXPECT_EQ(G3API_ERR_LENGTH, algo_check_enroll_template(over.data(), 286726));
    EXPECT_EQ(G3API_ERR_LENGTH, algo_check_enroll_template(nullptr, 10));
}

// An enrolment context in the complete state over an environment of six
// touches of one hand-built finger.
struct Enrolled {
    // The magic lets get_enroll_template accept this hand-made context; six touches at columns 20,
    // 40 up to 120 go straight into the environment, and the global state is set to enrolled as a
    // finished enrolment leaves it.
    g3_enroll_context context{};
    explicit Enrolled(const g3_option* option) {
        context.magic = G3_ENROLL_CONTEXT_MAGIC;
        context.environment = g3_enroll_init(option);
        const Set f = enrollfix::finger(411);
        for (int k = 0; k < 6; ++k) {
            const Set t = enrollfix::touch(f.get(), 20 + 20 * k, 80, 107, 86);
            int area = 0;
            g3_enroll_add_feature(t.get(), context.environment, &area, option);
        }
        g_g3_algo_api_state = G3API_STATE_ENROLLED;
    }
    // Frees whatever environment is still held and the template the library keeps after building
    // one.
    ~Enrolled() {
        g3_free_enroll_environment(context.environment);
        g3_release_enroll_template();
    }
};

TEST_F(Templates, EnrolmentTemplateIsBuiltOnceAndKept) {
    // The global easy-mode counter is read when the template is built, lands in body byte 12, and
    // is reset to 0 at the end.
    g_easy_mode_counter = 5;
    Enrolled e(g_g3_option);
    const int32_t predictorMode = g_g3_option->predictor_mode;
    int length = -1;
    // Building consumes the environment, marks the context built and leaves predictor_mode as it
    // was.
    const uint8_t* built = get_enroll_template(&e.context, &length);
    ASSERT_NE(nullptr, built);
    EXPECT_EQ(nullptr, e.context.environment);  // consumed
    EXPECT_EQ(1, e.context.built);
    EXPECT_EQ(predictorMode, g_g3_option->predictor_mode);
    const Bytes envelope(built, built + length);
    const Bytes body = ref_open(envelope, template_key());
    EXPECT_EQ(5, body[12]);
    EXPECT_EQ(ref_check_value(body), Bytes(body.begin() + 4, body.begin() + 12));
    EXPECT_EQ(G3API_OK, algo_check_enroll_template(built, static_cast<unsigned>(length)));

    int again = -1;
    // A second call returns the same kept buffer and does not touch the length.
    EXPECT_EQ(built, get_enroll_template(&e.context, &again));
    EXPECT_EQ(-1, again);
    g_easy_mode_counter = 0;
}

TEST_F(Templates, NoTemplateWithoutAnEnrolment) {
    Enrolled e(g_g3_option);
    // With the environment gone there is nothing to build: null, a length of 0 and built still 0.
    g3_free_enroll_environment(e.context.environment);
    e.context.environment = nullptr;
    int length = -1;
    EXPECT_EQ(nullptr, get_enroll_template(&e.context, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, e.context.built);

    // A copy with a wrong magic is refused before the length is written; a null length pointer is
    // refused as well.
    g3_enroll_context bad = e.context;
    bad.magic = 0;
    length = -1;
    EXPECT_EQ(nullptr, get_enroll_template(&bad, &length));
    EXPECT_EQ(-1, length);
    EXPECT_EQ(nullptr, get_enroll_template(&e.context, nullptr));
}

}  // namespace
}  // namespace algotest
