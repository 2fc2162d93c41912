/*
 * Turns the front end's command-line words into an FpModuleEmuOptions and builds its usage text,
 * both from one table of options. Each table row holds an option's name, the placeholder of its
 * value (null for a flag), its help text and a function that checks the value and stores it. The
 * parser finds the row by exact name, takes the next word as the value when the row has a
 * placeholder, and stops at the first failure with a message. The usage text is built once from
 * the same rows, so a new option appears in both by adding one row.
 */
#include "FpModuleEmuOptions.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>

namespace fpemu {

namespace {

// Accepts only 1 to 9 decimal digits, so signs, spaces and empty text fail, and the value (at most
// 999999999) fits a 32-bit long before atol. Leading zeros pass, so "007" gives 7. Returns false
// when the value is above max.
bool number(const std::string& text, long max, long& out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atol(text.c_str());
    return out <= max;
}

// Takes exactly four hex digits in either case, so the parsed value always fits 16 bits: "7c1e"
// gives 0x7c1e.
bool hex16(const std::string& text, uint16_t& out) {
    if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// Only the lower-case words on and off are accepted; out is left untouched for any other text.
bool onOff(const std::string& text, bool& out) {
    if (text != "on" && text != "off")
        return false;
    out = text == "on";
    return true;
}

using Apply = bool (*)(const std::string& value, FpModuleEmuOptions& o);

// Max bounds the value so the cast to T cannot wrap: setNumber<uint8_t, 255> rejects "300" instead
// of storing 44.
template <typename T, long Max>
bool setNumber(const std::string& v, T& field) {
    long n = 0;
    if (!number(v, Max, n))
        return false;
    field = static_cast<T>(n);
    return true;
}

// One row of the option table; a null value marks a flag, whose apply gets an empty string.
struct Option {
    const char* name;
    const char* value;  // nullptr: a flag
    const char* help;
    Apply apply;
};

// The order here is the order of the usage text. Names must be unique, as the parser keeps the
// last row whose name matches.
const std::array<Option, 17> kOptions = {{
    {"--cos", "N", "COS type of the module: 194 (default), 198, 202 or 225 on USB; 20, 47, 211, 214, 216 (match on\n"
     "      the module) or 52, 144, 156, 157 (match on the host) on a serial port",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // The COS type must be at most 1000 and known to findModuleFamily, so 195 or 1 is refused
         // while 225 is kept.
         long n = 0;
         if (!number(v, 1000, n) || !findModuleFamily(static_cast<int>(n)))
             return false;
         o.module.cosType = static_cast<int>(n);
         return true;
     }},
    {"--usb-id", "VVVV:PPPP", "USB ids to show instead of the family's",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Needs nine characters with the colon at index 4, then passes two hex16 checks:
         // "7c1e:802a" sets vendor 0x7c1e and product 0x802a, while "7c1e-1055" fails on the
         // separator.
         return v.size() == 9 && v[4] == ':' && hex16(v.substr(0, 4), o.module.vendorId) &&
                hex16(v.substr(5), o.module.productId);
     }},
    {"--firmware", "TEXT", "firmware version text (default V3.1.69_01|)",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Empty text and text over 127 characters are refused.
         if (v.empty() || v.size() > 127)
             return false;
         o.module.versionText = v;
         return true;
     }},
    {"--slots", "S:F,...", "slots holding a template at start, each with its finger",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Each comma-separated item must be slot:finger. A repeated slot overwrites the earlier
         // entry, and each template is stored with false as its second member.
         std::istringstream items(v);
         std::string item;
         while (std::getline(items, item, ',')) {
             auto colon = item.find(':');
             long slot = 0, finger = 0;
             // The slot may be at most 0xFFFF so it fits the uint16_t key. "3:1,7:2" fills slots 3
             // and 7 with fingers 1 and 2, while "3", "x:1" or an empty item between commas fails.
             if (colon == std::string::npos || !number(item.substr(0, colon), 0xFFFF, slot) ||
                 !number(item.substr(colon + 1), 1000000, finger))
                 return false;
             o.module.templates[static_cast<uint16_t>(slot)] = SlotTemplate{static_cast<int>(finger), false};
         }
         // Empty text yields no item from getline, so it is refused here rather than passing as an
         // empty list.
         return !v.empty();
     }},
    {"--capacity", "N", "template slots of the store (default 32)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<uint8_t, 255>(v, o.module.capacity); }},
    {"--first-slot", "N", "first slot number (default 0)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<uint8_t, 255>(v, o.module.firstSlot); }},
    {"--press-count", "N", "presses per enrolment the module reports (default 8)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<uint8_t, 255>(v, o.module.pressCount); }},
    {"--enroll-presses", "N", "good presses an enrolment needs (default: as the host asks)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<int, 255>(v, o.module.enrollPresses); }},
    {"--link-key", "on|off", "whether the module offers the link cipher (default on)",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // versionBytes is rewritten each time the option is given, so the last --link-key decides
         // both fields.
         if (!onOff(v, o.module.linkCipherSupported))
             return false;
         // The version bytes tell the host what the firmware offers: revision
         // 14 announces the cipher, revision 1 of the same line nothing.
         o.module.versionBytes = o.module.linkCipherSupported ? std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x0E}
                                                              : std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x01};
         return true;
     }},
    {"--identity-table", "on|off", "whether the module keeps identity rows (default on)",
     [](const std::string& v, FpModuleEmuOptions& o) { return onOff(v, o.module.identityTable); }},
    {"--script", "FILE|-", "finger events, one per line; '-' reads them from standard input as they come",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Stored before the check. An empty name is refused, and "-" is kept as given to mean
         // standard input.
         o.script = v;
         return !v.empty();
     }},
    {"--reply-delay", "MS", "delay of every reply (default 0)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<int, 600000>(v, o.module.replyDelayMs); }},
    {"--poll-delay", "MS", "extra delay of a state poll that finds nothing new (default 20)",
     [](const std::string& v, FpModuleEmuOptions& o) { return setNumber<int, 600000>(v, o.module.pollWaitDelayMs); }},
    {"--reenumerate-delay", "MS", "time the module stays off the bus when it restarts (default 100)",
     [](const std::string& v, FpModuleEmuOptions& o) {
         return setNumber<int, 600000>(v, o.module.reenumerateDelayMs);
     }},
    {"--mode", "normal|loader|bootloader", "what the module runs at start (default normal)",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Compares the argument exactly with the mode's printed name after its spaces are
         // removed. Case therefore matters, and anything else, such as "rom", is refused.
         for (ModuleMode m : {ModuleMode::Normal, ModuleMode::Loader, ModuleMode::BootLoader}) {
             std::string name = moduleModeName(m);
             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
             if (v == name) {
                 o.module.initialMode = m;
                 return true;
             }
         }
         return false;
     }},
    {"--fvc-db", "N", "match-on-host modules: each capture shows an FVC2002 set-B impression of database N\n"
     "      (1 to 4; fingers 101 to 110), read from VT_FVC2002_DIR or the build's folder",
     [](const std::string& v, FpModuleEmuOptions& o) {
         // Only 1 to 4 are accepted: number caps the value at 4 and the extra test rejects 0.
         long n = 0;
         if (!number(v, 4, n) || n < 1)
             return false;
         o.fvcDatabase = static_cast<int>(n);
         return true;
     }},
    {"--help", nullptr, "this text",
     [](const std::string&, FpModuleEmuOptions& o) {
         // A flag: the parser passes no value and this only records the request.
         o.help = true;
         return true;
     }},
}};

}  // namespace

// Options are applied left to right into options, so a repeated option keeps its last value, and
// an empty list returns true with the defaults. The value is always the next word, even one
// starting with "--", so "--script --help" sets the script to "--help".
bool parseFpModuleEmuOptions(const std::vector<std::string>& args, FpModuleEmuOptions& options,
                             std::string& error) {
    // A front end serving another process paces its polls by default.
    options.module.pollWaitDelayMs = 20;
    for (size_t i = 0; i < args.size(); ++i) {
        const Option* option = nullptr;
        // Linear search by exact name; prefixes and name=value forms are not recognised.
        for (const auto& o : kOptions)
            if (args[i] == o.name)
                option = &o;
        if (!option) {
            error = "unknown option " + args[i];
            return false;
        }
        std::string value;
        if (option->value) {
            // A value option given as the last word fails with, for example, "--cos needs N".
            if (i + 1 >= args.size()) {
                error = std::string(option->name) + " needs " + option->value;
                return false;
            }
            value = args[++i];
        }
        // On failure, options may already hold values applied earlier. The error quotes the
        // rejected text, e.g. "bad value '195' for --cos".
        if (!option->apply(value, options)) {
            error = "bad value '" + value + "' for " + option->name;
            return false;
        }
    }
    return true;
}

const char* fpModuleEmuUsage() {
    // Built once on the first call and kept in a static, so the returned pointer stays valid for
    // the rest of the program.
    static const std::string text = [] {
        std::string t =
            "Usage: fpmodule-emu [options]\n"
            "Serves one emulated fingerprint module on an emulated USB bus, or a serial\n"
            "module on the serial port /dev/ttyUSB0, until it gets SIGTERM, SIGINT or\n"
            "SIGHUP. Prints the environment a client process needs (LD_PRELOAD=...,\n"
            "UMOCKDEV_DIR=..., for a serial module SERIAL_PORT=..., one NAME=value per\n"
            "line), then READY.\n"
            "With --script -, each finger event read from standard input is confirmed\n"
            "with a line \"QUEUED <action> <finger>\"; the line \"pacing\" is answered with\n"
            "\"PACING <ms> <n>\": the milliseconds the module's answers waited on purpose so\n"
            "far, and the empty reaps the bus answered only after its pause; the line\n"
            "\"clear\" drops the finger events not yet taken and is answered \"CLEARED\".\n\nOptions:\n";
        for (const auto& o : kOptions) {
            std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
            // Pads the name column to 34 characters, or to two spaces past a longer name: "  --cos
            // N" (9) grows to 34, and "  --mode normal|loader|bootloader" (33) grows to 35.
            left.resize(std::max<size_t>(left.size() + 2, 34), ' ');
            t += left + o.help + "\n";
        }
        t += "\nScript lines: <good|redundant|bad|partial|nofinger|lift> [finger] [impression <n>] [after <ms>]\n"
             "(with --fvc-db: the finger's impression n, else its touches in turn, impressions 1 to 3)\n";
        return t;
    }();
    return text.c_str();
}

}  // namespace fpemu
