#pragma once
// The fingerprint sensor of a smart key, as the key's firmware runs it: the
// key enrols and matches by itself, keeps each finger under a one-byte index
// with a 32-byte user identifier, and answers its fingerprint commands
// (class 0x80):
//
//   F1 00 00  start an enrolment          F5 00 00  state: one state byte
//   F2 00 00  identify (no data), or      F5 01 00  indexes of the last match
//             verify one (2-byte index)   F6 80 00  list: one byte per finger
//   F3 nn 00  delete index nn-1; 00 all   7F 00 00  user identifier (32 bytes)
//   F4 00 00  abort
//
// A test scripts what the key reports: the state bytes each state query
// answers in turn (the last one stays), an entry of 0x6Fxx answering with
// that status word instead. An enrolment whose script reaches a completion
// byte (E1, D1, F1) stores the finger under the lowest free index (or the
// one the test named); an abort ends the running script with E3. Once an
// operation has ended, state queries repeat its last state.
//
// A key can be slow to answer: holdAnswers makes it keep the answer to one
// instruction back for a while after the command arrived (the front ends
// deliver it late; the host's read waits or times out meanwhile). A key
// behind a UART bridge also reports its state unasked: report() is what it
// sends then.
//
// Attach it to a SmartKeyCard (attachFingerSensor); the clear of the user
// COS wipes the fingers with everything else.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "SkBytes.h"

namespace skemu {

class FingerSensor {
public:
    static constexpr size_t USER_ID_SIZE = 32;
    // A script entry: a state byte, or a status word 0x6Fxx.
    using Step = uint16_t;

    explicit FingerSensor(size_t capacity = 10);

    // Fingerprint APDUs are answered here (reply data || SW1 SW2); anything
    // else is not the sensor's (nothing).
    std::optional<Bytes> process(const Bytes& apdu);
    void clear();

    // Setup and scripts.
    void addFinger(uint8_t index, const Bytes& userId);
    // What the state queries of the next enrolment answer, and the index
    // its finger takes (none: the lowest free one).
    void scriptEnrolment(std::vector<Step> steps, std::optional<uint8_t> index = std::nullopt,
                         Bytes userId = {});
    // What the state queries of the next verification answer, and the
    // indexes the result query reports.
    void scriptVerification(std::vector<Step> steps, std::vector<uint8_t> matched);
    // The user identifier query answers these bytes, whatever they are,
    // instead of the identifier of the finger in mind.
    void overrideUserId(std::optional<Bytes> answer);
    // While gated, each state query waits for a permit (at most two
    // seconds; then it answers all the same); allowStateQueries hands out
    // permits.
    void gateStateQueries(bool gated);
    void allowStateQueries(size_t n);
    // The key holds its answers to the instruction `ins` with `p1` this
    // long; zero answers at once again.
    void holdAnswers(uint8_t ins, uint8_t p1, std::chrono::milliseconds hold);
    // How long the key holds the answer process() gave last.
    std::chrono::milliseconds lastHold() const;
    // The key's own report of its state, sent unasked: the next step of the
    // running script, as a state query would answer it (data || SW1 SW2).
    Bytes report();

    // Inspection.
    std::map<uint8_t, Bytes> fingers() const;
    std::vector<Bytes> commands() const;  // every fingerprint APDU, in order
    size_t stateQueries() const;
    // Set once the script of the running operation has answered its last
    // step.
    bool scriptDone() const;

private:
    enum class Op { None, Enrol, Verify };

    Bytes reply(const Bytes& data, uint16_t status) const;
    Bytes nextState();
    uint8_t freeIndex() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    size_t m_capacity;
    std::map<uint8_t, Bytes> m_fingers;
    std::vector<Bytes> m_commands;
    size_t m_stateQueries = 0;
    bool m_gated = false;
    size_t m_permits = 0;
    std::map<uint16_t, std::chrono::milliseconds> m_holds;  // by INS << 8 | P1
    std::chrono::milliseconds m_lastHold{0};

    Op m_op = Op::None;
    std::deque<Step> m_steps;
    std::vector<Step> m_enrolScript, m_verifyScript;
    std::optional<uint8_t> m_enrolIndex;
    Bytes m_enrolUserId;
    std::vector<uint8_t> m_verifyMatched;
    std::vector<uint8_t> m_lastMatched;
    std::optional<uint8_t> m_inMind;  // the finger the user identifier query answers for
    std::optional<Bytes> m_userIdOverride;
    std::optional<uint8_t> m_finalState;
    bool m_scriptDone = false;
};

}  // namespace skemu
