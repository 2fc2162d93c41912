#pragma once
// What happens on the emulated sensor: a test (or a script) presents finger
// events, and the module takes one at each state poll of a running capture.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace fpemu {

enum class FingerAction : uint8_t {
    Good,       // a clean press: accepted by an enrolment, matched by a verification
    Redundant,  // a clean press over an area the enrolment already holds
    BadImage,   // the image is unusable
    Partial,    // only part of the finger touched the sensor
    NoFinger,   // the capture ran out without a finger
    Lifted,     // the finger left the sensor
};

struct FingerEvent {
    FingerAction action = FingerAction::Good;
    int finger = 0;   // which finger: a verification matches templates enrolled with the same id
    int delayMs = 0;  // the event happens this long after it becomes the next one in line
    // Which recorded impression of the finger a match-on-host module's image
    // shows (1 and up); 0 leaves the choice to the image source.
    int impression = 0;
};

inline FingerEvent good(int finger, int delayMs = 0) { return {FingerAction::Good, finger, delayMs}; }
inline FingerEvent redundant(int finger, int delayMs = 0) { return {FingerAction::Redundant, finger, delayMs}; }
inline FingerEvent badImage(int finger = 0, int delayMs = 0) { return {FingerAction::BadImage, finger, delayMs}; }
inline FingerEvent partial(int finger = 0, int delayMs = 0) { return {FingerAction::Partial, finger, delayMs}; }
inline FingerEvent noFinger(int delayMs = 0) { return {FingerAction::NoFinger, 0, delayMs}; }
inline FingerEvent lifted(int delayMs = 0) { return {FingerAction::Lifted, 0, delayMs}; }

const char* fingerActionName(FingerAction action);

// One line of a finger script: "<action> [finger] [impression <n>] [after <ms>]",
// where the action is one of good, redundant, bad, partial, nofinger, lift. Blank
// lines and lines starting with '#' give std::nullopt without an error.
std::optional<FingerEvent> parseFingerEvent(const std::string& line, std::string* error);

// A whole script; stops at the first bad line, reporting it in error.
bool parseFingerScript(std::istream& in, std::vector<FingerEvent>& out, std::string* error);

}  // namespace fpemu
