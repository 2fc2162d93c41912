// Which call each state of the algorithm admits, the order of the argument,
// state and magic checks, and closing from any state.
#include <algorithm>
#include <functional>

#include "DuroG3AlgorithmAPI_enroll.h"
#include "algorithm_fixture.h"

namespace algotest {
namespace {

using StateMachine = AlgorithmTest;

// The five states each row is tried in; states outside a row's list must be refused.
constexpr int32_t kStates[] = {G3API_STATE_CLOSED, G3API_STATE_OPEN, G3API_STATE_ENROLLING,
                               G3API_STATE_ENROLLED, G3API_STATE_VERIFYING};

// A bare context: its settings blocks, no environment, no touch left.
g3_enroll_context make_context() {
    // Static so the pointers stored in the returned context stay valid after it returns; every
    // context made here points at the same four blocks.
    static g3_swipe_param swipe{};
    static g3_paint_state paint{};
    static g3_swipe_phase_param phaseParam{};
    static g3_swipe_phase_state phaseState{};
    // Value-initialised: every field not set below is zero, so there is no environment and no
    // touch left.
    g3_enroll_context context{};
    context.magic = G3_ENROLL_CONTEXT_MAGIC;
    context.swipe_param = &swipe;
    context.paint_state = &paint;
    context.swipe_phase_param = &phaseParam;
    context.swipe_phase_state = &phaseState;
    return context;
}

struct Row {
    const char* call;
    // Takes the context, since the enrolment entries need one; the others ignore it.
    std::function<int(g3_enroll_context*)> run;
    std::vector<int32_t> allowed;  // empty: every state
    int resultWhenAllowed;
    int32_t stateAfter;  // 0: unchanged
};

// Entries whose operations are not part of this build answer
// G3API_NOT_READY once the checks pass. The enrolment entries run on a bare
// context: it has no touch left and no environment. Releasing a context is
// tested with contexts the library made (enroll_test.cpp).
std::vector<Row> rows() {
    // Statics, since the row lambdas capture nothing and can reach only variables of static
    // duration; they are shared by every row and run.
    static const uint8_t image[4] = {};
    // A zero count: verify_init and the setDB entries get no template to load.
    static _verify_init_ templates = {};
    static _verify_info_ info = {};
    static int progress = 0;
    static int out = 0;
    // Each row pairs a call with the states that admit it, the result expected there and the state
    // that should follow.
    return {
        {"set_enroll_context",
         [](g3_enroll_context* c) { return set_enroll_context(c, 1215, 16); },
         {G3API_STATE_ENROLLING},
         G3API_OK,
         0},
        {"get_enroll_context",
         [](g3_enroll_context* c) { return get_enroll_context(c, 1215, &out); },
         {},
         G3API_OK,
         0},
        {"enroll",
         [](g3_enroll_context* c) { return enroll(image, 2, 2, c, &progress, &out); },
         {G3API_STATE_ENROLLING},
         G3API_ENROLL_NOT_SERVED,
         0},
        {"enroll_ex",
         [](g3_enroll_context* c) {
             return enroll_ex(image, 2, 2, c, &progress, 0, 0, &out, &out, &out, &out, &out);
         },
         {G3API_STATE_ENROLLING},
         G3API_ENROLL_NOT_SERVED,
         0},
        {"swipe_touch_enroll",
         [](g3_enroll_context* c) { return swipe_touch_enroll(image, 2, 2, c); },
         {G3API_STATE_ENROLLING},
         G3API_ERR_NULL_ARGUMENT,  // no environment
         0},
        {"enroll_practice",
         [](g3_enroll_context* c) { return enroll_practice(image, 2, 2, c, 0, &out); },
         {G3API_STATE_ENROLLED},
         G3API_ERR_MISSING,
         0},
        {"enroll_setDB",
         [](g3_enroll_context* c) { return enroll_setDB(c, &templates); },
         {G3API_STATE_ENROLLING},
         G3API_OK,  // no template to load
         0},
        {"algo_enroll_setDB",
         [](g3_enroll_context* c) { return algo_enroll_setDB(c, &templates); },
         {G3API_STATE_ENROLLING},
         G3API_OK,  // no template to load
         0},
        {"verify_init",
         [](g3_enroll_context*) { return verify_init(&templates); },
         {G3API_STATE_OPEN},
         G3API_OK,
         G3API_STATE_VERIFYING},
        {"verify",
         [](g3_enroll_context*) { return verify(&info); },
         {G3API_STATE_VERIFYING},
         G3API_NO_MATCH,  // no probe
         0},
        {"verify_uninit",
         [](g3_enroll_context*) { return verify_uninit(); },
         {G3API_STATE_VERIFYING},
         G3API_OK,
         G3API_STATE_OPEN},
    };
}

// An empty allowed list admits every state; otherwise the state must appear in it.
bool admits(const Row& row, int32_t state) {
    return row.allowed.empty() ||
           std::find(row.allowed.begin(), row.allowed.end(), state) != row.allowed.end();
}

TEST_F(StateMachine, EachCallRunsOnlyInItsStates) {
    ASSERT_EQ(G3API_OK, open_fresh(19));  // the states below are set by hand
    for (const Row& row : rows()) {
        for (int32_t state : kStates) {
            SCOPED_TRACE(std::string(row.call) + " in state " + std::to_string(state));
            // The state is written directly, skipping the calls that would normally lead to it.
            g_g3_algo_api_state = state;
            // A fresh context per call, so no row sees what an earlier row left in the context
            // itself.
            g3_enroll_context context = make_context();
            const int result = row.run(&context);
            if (admits(row, state)) {
                EXPECT_EQ(row.resultWhenAllowed, result);
                // stateAfter 0 means the state must stay the one set by hand.
                EXPECT_EQ(row.stateAfter != 0 ? row.stateAfter : state, g_g3_algo_api_state);
            } else {
                // A refused call answers G3API_ERR_STATE and must not move the state.
                EXPECT_EQ(G3API_ERR_STATE, result);
                EXPECT_EQ(state, g_g3_algo_api_state);
            }
        }
    }
}

// Nothing is opened here; in every one of the five states both entries answer null.
TEST_F(StateMachine, EntriesThatAnswerAPointerAnswerNullOutsideTheirState) {
    for (int32_t state : kStates) {
        SCOPED_TRACE(state);
        g_g3_algo_api_state = state;
        g3_enroll_context context = make_context();
        int length = 77;
        EXPECT_EQ(nullptr, enroll_init());
        EXPECT_EQ(nullptr, get_enroll_template(&context, &length));
        // The length output is left untouched when no template is handed back.
        EXPECT_EQ(77, length);
        EXPECT_EQ(state, g_g3_algo_api_state);
    }
}

TEST_F(StateMachine, PointersAreCheckedBeforeTheStateAndTheStateBeforeTheMagic) {
    g3_enroll_context bad = make_context();
    // Any value other than G3_ENROLL_CONTEXT_MAGIC makes the context fail the magic check.
    bad.magic = 0x4453;
    int out = 0;
    g_g3_algo_api_state = G3API_STATE_OPEN;  // wrong for all of these
    // Null arguments are reported first, though the state is wrong for each call; for
    // get_enroll_context the null is the output pointer.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, set_enroll_context(nullptr, 1215, 1));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll_uninit(nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, swipe_touch_enroll(nullptr, 0, 0, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, verify(nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, get_enroll_context(&bad, 1215, nullptr));
    // With every pointer present, the wrong state is reported before the bad magic is looked at.
    EXPECT_EQ(G3API_ERR_STATE, set_enroll_context(&bad, 1215, 1));
    EXPECT_EQ(G3API_ERR_STATE, enroll_uninit(&bad));

    // In the right state, only the magic is left to fail, so each call answers G3API_ERR_BAD_DATA.
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
    EXPECT_EQ(G3API_ERR_BAD_DATA, set_enroll_context(&bad, 1215, 1));
    EXPECT_EQ(G3API_ERR_BAD_DATA, enroll_uninit(&bad));
    // With a bad non-null context, the null image is not what gets reported: the context's magic
    // is checked first.
    EXPECT_EQ(G3API_ERR_BAD_DATA, swipe_touch_enroll(nullptr, 0, 0, &bad));
    EXPECT_EQ(G3API_ERR_BAD_DATA, get_enroll_context(&bad, 1215, &out));
    EXPECT_EQ(G3API_STATE_ENROLLING, g_g3_algo_api_state);

    g_g3_algo_api_state = G3API_STATE_OPEN;
    // Six templates are more than verify_init accepts.
    _verify_init_ six = {};
    six.count = 6;
    EXPECT_EQ(G3API_ERR_TOO_MANY, verify_init(&six));
}

TEST_F(StateMachine, ASecondOpeningIsRefusedAndLeavesTheFirstIntact) {
    // An opening from a stored record, so that close can be checked to hand back the very same
    // bytes.
    const Bytes stored = seal(make_record({1200, 3, 0, 0, 1300, 0, 0}, {2, 1, 0, 3, 4}));
    ASSERT_EQ(G3API_OK, open(29, stored));
    // Kept to show that the refused openings below neither replace nor free the option block.
    const g3_option* option = g_g3_option;
    for (unsigned type : {29u, 19u}) {
        // A second opening is refused for either sensor type, both through the test helper and
        // through algorithm_initialization.
        EXPECT_EQ(G3API_ERR_STATE, open_fresh(type));
        EXPECT_EQ(G3API_ERR_STATE, algorithm_initialization(Bytes(64).data(), 64, 0));
    }
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    EXPECT_EQ(option, g_g3_option);
    EXPECT_EQ(29u, g_g3_sensor_type);
    // The threshold is still the one the first opening set.
    EXPECT_EQ(1000, g_g3_option->match_threshold);
    // The sealed bytes handed back equal the stored record given to the first opening.
    EXPECT_EQ(stored, close());
}

TEST_F(StateMachine, ClosingWorksFromEveryStateAndHandsBackTheDecisionData) {
    for (int32_t state : kStates) {
        SCOPED_TRACE(state);
        ASSERT_EQ(G3API_OK, open_fresh(19));
        g_g3_algo_api_state = state;
        // close answers the sealed decision data; unseal gives back the record inside it.
        const Bytes record = unseal(close());
        // The unsealed record begins with the bytes 'A' and 'E'.
        EXPECT_EQ('A', record[0]);
        EXPECT_EQ('E', record[1]);
        // A fresh type-19 opening gives 620 as the first policy value.
        EXPECT_EQ(620, record_policy(record)[0]);
        EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);
        // Closing releases the option block whatever state it was closed from.
        EXPECT_EQ(nullptr, g_g3_option);
    }
    // Closed already: still the current data.
    const Bytes record = unseal(close());
    EXPECT_EQ(620, record_policy(record)[0]);
}

TEST_F(StateMachine, UnloadingReleasesTheLoadedTemplates) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    g_g3_enroll_db.count = 2;
    // Each slot is {feature, value, easy_mode_counter}; the first holds an allocated feature with
    // non-zero values, the second is empty.
    g_g3_enroll_db.slots[0] = {g3_alloc_enroll_feature(4), 7, 3};
    g_g3_enroll_db.slots[1] = {nullptr, 0, 0};
    g_g3_algo_api_state = G3API_STATE_VERIFYING;
    ASSERT_EQ(G3API_OK, verify_uninit());
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    // verify_uninit releases the feature and zeroes the slot's values; the empty slot must be
    // passed over.
    EXPECT_EQ(nullptr, g_g3_enroll_db.slots[0].feature);
    EXPECT_EQ(0, g_g3_enroll_db.slots[0].value);
    EXPECT_EQ(0, g_g3_enroll_db.slots[0].easy_mode_counter);
    EXPECT_EQ(2, g_g3_enroll_db.count);  // the loaded count is kept
    // Back in the open state, a second unload is refused.
    EXPECT_EQ(G3API_ERR_STATE, verify_uninit());
    // Reset by hand, since verify_uninit leaves the count in place.
    g_g3_enroll_db.count = 0;
}

TEST_F(StateMachine, TouchModesOfTheExtendedEnrolmentReachTheTouchStep) {
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
    const uint8_t image[4] = {};
    int progress = 0;
    int out = 0;
    // Modes 0 and 2 are touch modes; 3 and 4 are swipe modes.
    for (int32_t mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        g3_enroll_context context = make_context();
        context.mode = mode;
        // The touch step finds no touch left in a bare context; the swipe
        // modes find no environment to keep frames in.
        const bool touch = mode == 0 || mode == 2;
        // Touch modes reach the touch step and find nothing left to take; swipe modes fail for
        // lack of an environment.
        EXPECT_EQ(touch ? G3API_ENROLL_NOT_SERVED : G3API_ERR_NULL_ARGUMENT,
                  enroll_ex(image, 2, 2, &context, &progress, 0, 0, &out, &out, &out, &out, &out));
    }
}

TEST_F(StateMachine, FingerOnFlagIsStored) {
    // set_finger_on only stores its argument in g_finger_on_state.
    set_finger_on(1);
    EXPECT_EQ(1, g_finger_on_state);
    set_finger_on(0);
    EXPECT_EQ(0, g_finger_on_state);
}

}  // namespace
}  // namespace algotest
