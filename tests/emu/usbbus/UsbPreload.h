#pragma once
// Running a program under the umockdev preload library, which routes its
// /dev, /sys and ioctl calls to the testbed of a UsbBus.
#include <string>
#include <vector>

namespace usbemu {

inline constexpr char kPreloadLibrary[] = "libumockdev-preload.so.0";

// True when the preload library is loaded in this process.
bool preloadActive();

// For main(): when the preload is not loaded yet, runs this program again as a
// child process under it and returns the child's exit status, which main
// returns (a child killed by a signal is reported by the same signal). The
// child runs with its own temporary folder (TMPDIR), removed when it ends, so
// that no testbed folder outlives a crash. Returns -1 when the preload is
// already active: main then goes on with its work.
int runUnderPreload(int argc, char** argv);

// The environment (NAME=value) another process needs to see the testbed at
// rootDir: the preload library and the testbed's folder.
std::vector<std::string> childEnvironment(const std::string& rootDir);

}  // namespace usbemu
