/*
 * Emulates the key's fingerprint sensor, with all state behind one mutex. process() picks out
 * class-0x80 fingerprint APDUs and checks their length and P1/P2. Delete, list and user-id
 * commands act at once; F1 and F2 instead copy the test's enrolment or verification script into
 * m_steps. Each state query, and each report(), then takes one step through nextState(). When a
 * step reaches an ending state, nextState() stores the enrolled finger or records the match and
 * sets m_op back to None. The setters only change what later operations and queries see, while the
 * gate, the permit counter and m_released let a test pace state queries from another thread.
 */
#include "FingerSensor.h"

#include <chrono>

namespace skemu {

namespace {

constexpr uint16_t SW_OK = 0x9000;
constexpr uint16_t SW_WRONG_LENGTH = 0x6700;
constexpr uint16_t SW_CONDITIONS = 0x6985;
constexpr uint16_t SW_NO_SPACE = 0x6A84;
constexpr uint16_t SW_WRONG_P1P2 = 0x6A86;
constexpr uint16_t SW_NOT_FOUND = 0x6A88;
constexpr uint8_t STATE_CANCELLED = 0xE3;
constexpr uint8_t STATE_IDLE = 0x03;
constexpr auto HOLD_LIMIT = std::chrono::seconds(2);

constexpr uint8_t STATE_WAITING = 0xE0;

// State bytes sorted by what nextState does with them: a completing byte stores an enrolled
// finger, a matching byte (the completions plus F8) makes a verification publish m_verifyMatched,
// and a waiting byte keeps a verification running.
bool completes(uint8_t s) { return s == 0xE1 || s == 0xD1 || s == 0xF1; }
bool matches(uint8_t s) { return completes(s) || s == 0xF8; }
bool waits(uint8_t s) { return s == 0xE0 || s == 0xD0 || s == 0xF0; }
// Failures and cancels that end an enrolment.
bool ends(uint8_t s) { return s == 0xE2 || s == 0xF2 || s == 0xE3 || s == 0xF3 || s == 0xE9 || s == 0xEA; }

}  // namespace

FingerSensor::FingerSensor(size_t capacity) : m_capacity(capacity) {}

// The status goes after the data, high byte first: status 0x6A88 appends 0x6A then 0x88.
Bytes FingerSensor::reply(const Bytes& data, uint16_t status) const {
    Bytes out = data;
    out.push_back(static_cast<uint8_t>(status >> 8));
    out.push_back(static_cast<uint8_t>(status));
    return out;
}

// The lowest index not in use: with fingers {0, 1, 3} this gives 2.
uint8_t FingerSensor::freeIndex() const {
    uint8_t i = 0;
    while (m_fingers.count(i) != 0) ++i;
    return i;
}

// One state query of the running operation: the next step of its script
// (the last one stays), with what the step brings about.
Bytes FingerSensor::nextState() {
    // An ended operation's last state stays until the next one starts.
    if (m_op == Op::None) return reply({m_finalState ? *m_finalState : STATE_IDLE}, SW_OK);
    // An operation started with an empty script keeps answering the waiting state and never ends
    // by itself.
    if (m_steps.empty()) return reply({STATE_WAITING}, SW_OK);
    const Step step = m_steps.front();
    if (m_steps.size() > 1) {
        m_steps.pop_front();
    } else {
        // The last step is never popped, so later queries take it again; m_scriptDone records that
        // it has been reached.
        m_scriptDone = true;
    }
    // A step above 0xFF is a status word: the query answers it with no data and leaves the
    // operation running.
    if (step > 0xFF) return reply({}, step);
    const uint8_t state = static_cast<uint8_t>(step);
    if (m_op == Op::Enrol) {
        if (completes(state)) {
            // A scripted index overwrites any finger already stored there. An empty scripted user
            // id becomes 32 bytes of 0xA0 + index, so index 2 gives 32 bytes of 0xA2.
            const uint8_t index = m_enrolIndex ? *m_enrolIndex : freeIndex();
            Bytes id = m_enrolUserId;
            if (id.empty()) id.assign(USER_ID_SIZE, static_cast<uint8_t>(0xA0 + index));
            m_fingers[index] = id;
            m_inMind = index;
            m_op = Op::None;
        } else if (ends(state)) {
            m_op = Op::None;
        }
        // Only an ending state is kept in m_finalState; earlier enrolment states are not.
        if (m_op == Op::None) m_finalState = state;
    } else if (!waits(state)) {
        m_lastMatched = matches(state) ? m_verifyMatched : std::vector<uint8_t>{};
        if (!m_lastMatched.empty()) m_inMind = m_lastMatched.front();
        m_op = Op::None;
        m_finalState = state;
    }
    return reply({state}, SW_OK);
}

std::optional<Bytes> FingerSensor::process(const Bytes& apdu) {
    // Other classes and instructions return nothing and are not recorded in m_commands, so the
    // caller can pass them on.
    if (apdu.size() < 4 || apdu[0] != 0x80) return std::nullopt;
    const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    if (ins != 0x7F && (ins < 0xF1 || ins > 0xF6)) return std::nullopt;

    std::unique_lock<std::mutex> lock(m_mutex);
    m_commands.push_back(apdu);
    // The hold is set before the checks below, so lastHold also covers the error answers.
    const auto held = m_holds.find(static_cast<uint16_t>(ins << 8 | p1));
    m_lastHold = held != m_holds.end() ? held->second : std::chrono::milliseconds{0};
    // Every fingerprint command is seven bytes (Le 0, or an empty data
    // field), except verify-one with its two index bytes.
    const bool verifyOne = ins == 0xF2 && apdu.size() == 9;
    if (!verifyOne && apdu.size() != 7) return reply({}, SW_WRONG_LENGTH);
    // Verify-one must carry 00 00 02 in bytes 4..6, followed by the two index bytes in 7..8.
    if (verifyOne && (apdu[4] != 0 || apdu[5] != 0 || apdu[6] != 2)) return reply({}, SW_WRONG_LENGTH);
    if (p2 != 0) return reply({}, SW_WRONG_P1P2);

    switch (ins) {
    case 0xF1:
        if (p1 != 0) return reply({}, SW_WRONG_P1P2);
        // Capacity counts stored fingers, so an enrolment aimed at an existing index still needs a
        // free slot.
        if (m_fingers.size() >= m_capacity) return reply({}, SW_NO_SPACE);
        m_op = Op::Enrol;
        m_finalState.reset();
        m_steps.assign(m_enrolScript.begin(), m_enrolScript.end());
        m_scriptDone = false;
        return reply({}, SW_OK);
    case 0xF2: {
        if (p1 != 0) return reply({}, SW_WRONG_P1P2);
        if (verifyOne) {
            // The index is only checked to exist; the verification then runs the same script as
            // identify.
            const unsigned index = (apdu[7] << 8) | apdu[8];
            if (index > 0xFF || m_fingers.count(static_cast<uint8_t>(index)) == 0) return reply({}, SW_NOT_FOUND);
        }
        m_op = Op::Verify;
        m_finalState.reset();
        m_steps.assign(m_verifyScript.begin(), m_verifyScript.end());
        m_scriptDone = false;
        m_lastMatched.clear();
        return reply({}, SW_OK);
    }
    case 0xF3:
        if (p1 == 0) {
            m_fingers.clear();
            return reply({}, SW_OK);
        }
        // P1 is the index plus one, so F3 03 00 deletes index 2. P1 00 never fails, even when
        // there are no fingers.
        if (m_fingers.erase(static_cast<uint8_t>(p1 - 1)) == 0) return reply({}, SW_NOT_FOUND);
        return reply({}, SW_OK);
    case 0xF4:
        // The running operation reports its cancel to the next state query.
        if (m_op != Op::None) m_steps.assign(1, STATE_CANCELLED);
        return reply({}, SW_OK);
    case 0xF5:
        if (p1 == 0) {
            ++m_stateQueries;
            if (m_gated) {
                // wait_for releases the lock while waiting. After the limit the query answers
                // without a permit; a permit is spent only if one is there.
                m_released.wait_for(lock, HOLD_LIMIT, [this] { return !m_gated || m_permits > 0; });
                if (m_permits > 0) --m_permits;
            }
            return nextState();
        }
        if (p1 == 1) return reply(Bytes(m_lastMatched.begin(), m_lastMatched.end()), SW_OK);
        return reply({}, SW_WRONG_P1P2);
    case 0xF6: {
        if (p1 != 0x80) return reply({}, SW_WRONG_P1P2);
        Bytes list;
        // std::map iterates in key order, so the list comes out in ascending index order.
        for (const auto& finger : m_fingers) list.push_back(finger.first);
        return reply(list, SW_OK);
    }
    case 0x7F:
        if (p1 != 0) return reply({}, SW_WRONG_P1P2);
        if (m_userIdOverride) return reply(*m_userIdOverride, SW_OK);
        // The finger in mind may have been deleted since; then the query answers 6985.
        if (!m_inMind || m_fingers.count(*m_inMind) == 0) return reply({}, SW_CONDITIONS);
        return reply(m_fingers[*m_inMind], SW_OK);
    }
    return std::nullopt;
}

// Scripts, holds, the gate, permits, the override, the command log, the query count and
// m_scriptDone are left as they are.
void FingerSensor::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fingers.clear();
    m_op = Op::None;
    m_steps.clear();
    m_lastMatched.clear();
    m_inMind.reset();
    m_finalState.reset();
}

// Bypasses the capacity check and makes this finger the one the user identifier query answers for.
void FingerSensor::addFinger(uint8_t index, const Bytes& userId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fingers[index] = userId;
    m_inMind = index;
}

void FingerSensor::scriptEnrolment(std::vector<Step> steps, std::optional<uint8_t> index, Bytes userId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enrolScript = std::move(steps);
    m_enrolIndex = index;
    m_enrolUserId = std::move(userId);
}

void FingerSensor::scriptVerification(std::vector<Step> steps, std::vector<uint8_t> matched) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_verifyScript = std::move(steps);
    m_verifyMatched = std::move(matched);
}

void FingerSensor::overrideUserId(std::optional<Bytes> answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userIdOverride = std::move(answer);
}

void FingerSensor::gateStateQueries(bool gated) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gated = gated;
    }
    // Notifying after the lock is released lets waiting queries recheck; ungating releases all of
    // them at once.
    m_released.notify_all();
}

void FingerSensor::holdAnswers(uint8_t ins, uint8_t p1, std::chrono::milliseconds hold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Packed the same way as the lookup in process: INS F5 with P1 00 gives 0xF500.
    const auto key = static_cast<uint16_t>(ins << 8 | p1);
    if (hold.count() == 0) {
        m_holds.erase(key);
    } else {
        m_holds[key] = hold;
    }
}

std::chrono::milliseconds FingerSensor::lastHold() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHold;
}

// Takes the same step as a state query, but is neither counted nor gated.
Bytes FingerSensor::report() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return nextState();
}

void FingerSensor::allowStateQueries(size_t n) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Permits add up, and ungated queries do not spend them, so permits given early stay for
        // later gated queries.
        m_permits += n;
    }
    m_released.notify_all();
}

std::map<uint8_t, Bytes> FingerSensor::fingers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fingers;
}

std::vector<Bytes> FingerSensor::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

size_t FingerSensor::stateQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stateQueries;
}

bool FingerSensor::scriptDone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scriptDone;
}

}  // namespace skemu
