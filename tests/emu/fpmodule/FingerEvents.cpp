/*
 * Turns finger script lines into FingerEvent values and names actions through the single
 * kActionNames table that both parser and fingerActionName read. parseFingerEvent takes the action
 * first, then in any order an optional finger number, "impression n" and "after ms".
 * parseFingerScript calls it per line and tells skipped lines from bad ones by the error text,
 * since both give nullopt.
 */
#include "FingerEvents.h"

#include "FpEmuNames.h"

#include <array>
#include <cstdlib>
#include <sstream>

namespace fpemu {

namespace {

constexpr std::array<Named<FingerAction>, 6> kActionNames = {{
    {FingerAction::Good, "good"},
    {FingerAction::Redundant, "redundant"},
    {FingerAction::BadImage, "bad"},
    {FingerAction::Partial, "partial"},
    {FingerAction::NoFinger, "nofinger"},
    {FingerAction::Lifted, "lift"},
}};

bool parseNonNegative(const std::string& word, int& value) {
    // Digits only, at most nine of them, so atoi stays within int; signs are refused.
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(word.c_str());
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

}  // namespace

const char* fingerActionName(FingerAction action) { return nameOf(kActionNames, action); }

std::optional<FingerEvent> parseFingerEvent(const std::string& line, std::string* error) {
    setError(error, "");
    std::istringstream words(line);
    std::string word;
    // A blank line or a first word starting with '#' gives nullopt with an empty error; leading
    // spaces before '#' are allowed.
    if (!(words >> word) || word[0] == '#')
        return std::nullopt;
    FingerEvent event;
    bool known = false;
    for (const auto& a : kActionNames)
        if (word == a.name) {
            event.action = a.value;
            known = true;
        }
    if (!known) {
        setError(error, "unknown finger action '" + word + "'");
        return std::nullopt;
    }
    bool haveFinger = false;
    // A repeated "after" or "impression" keeps the last value, while a second bare number is an
    // error. "good 2 after 150" gives Good, finger 2, delay 150.
    while (words >> word) {
        if (word == "after") {
            std::string ms;
            if (!(words >> ms) || !parseNonNegative(ms, event.delayMs)) {
                setError(error, "'after' needs a delay in milliseconds");
                return std::nullopt;
            }
        } else if (word == "impression") {
            std::string n;
            if (!(words >> n) || !parseNonNegative(n, event.impression) || event.impression == 0) {
                setError(error, "'impression' needs a number from 1");
                return std::nullopt;
            }
        } else if (!haveFinger && parseNonNegative(word, event.finger)) {
            haveFinger = true;
        } else {
            setError(error, "unexpected '" + word + "'");
            return std::nullopt;
        }
    }
    return event;
}

bool parseFingerScript(std::istream& in, std::vector<FingerEvent>& out, std::string* error) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string lineError;
        auto event = parseFingerEvent(line, &lineError);
        // Lines count from 1; events parsed before the bad line stay in out.
        if (!lineError.empty()) {
            setError(error, "line " + std::to_string(number) + ": " + lineError);
            return false;
        }
        if (event)
            out.push_back(*event);
    }
    return true;
}

}  // namespace fpemu
