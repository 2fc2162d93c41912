#pragma once
// The command line of the module emulator's front end.
#include "FingerEvents.h"
#include "FpModuleConfig.h"

#include <string>
#include <vector>

namespace fpemu {

struct FpModuleEmuOptions {
    FpModuleConfig module;
    std::string script;  // finger-event script: a file, "-" for standard input, empty for none
    int fvcDatabase = 0;  // match-on-host captures from FVC2002 set-B database 1 .. 4; 0: synthetic
    bool help = false;
};

// Fills options from the arguments (without the program name). false with
// the reason in error when an argument is wrong.
bool parseFpModuleEmuOptions(const std::vector<std::string>& args, FpModuleEmuOptions& options,
                             std::string& error);

const char* fpModuleEmuUsage();

}  // namespace fpemu
