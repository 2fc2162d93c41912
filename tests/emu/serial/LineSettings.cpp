/*
 * Interposes tcsetattr for the whole process. Each call's attributes are noted under the path its
 * descriptor resolves to in /proc/self/fd. They are then passed to the next tcsetattr the dynamic
 * linker finds, with a refused output speed swapped for the line's current speeds. All records
 * live in one map behind g_mutex, which the query functions share.
 */
#include "LineSettings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace serialemu {
namespace {

struct Line {
    std::optional<termios> requested;
    std::set<speed_t> refused;
};

std::mutex g_mutex;
std::map<std::string, Line>& lines() {
    // A function-local static is built on first use, so it does not depend on the order of static
    // initialisation.
    static std::map<std::string, Line> all;
    return all;
}

std::string pathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink writes no terminator, so one byte is kept spare and the returned length is used; on
    // failure the path is empty.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

using TcsetattrFn = int (*)(int, int, const termios*);

TcsetattrFn realTcsetattr() {
    // RTLD_NEXT skips this library's own definition and finds the next one in load order; the
    // lookup is done once.
    static TcsetattrFn fn = reinterpret_cast<TcsetattrFn>(dlsym(RTLD_NEXT, "tcsetattr"));
    return fn;
}

}  // namespace

std::string slavePathOf(int master) {
    char name[PATH_MAX];
    return ptsname_r(master, name, sizeof name) == 0 ? std::string(name) : std::string();
}

std::optional<termios> requestedSettings(const std::string& slavePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = lines().find(slavePath);
    return it == lines().end() ? std::nullopt : it->second.requested;
}

void refuseSpeeds(const std::string& slavePath, std::set<speed_t> speeds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    lines()[slavePath].refused = std::move(speeds);
}

void forgetLine(const std::string& slavePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    lines().erase(slavePath);
}

}  // namespace serialemu

extern "C" int tcsetattr(int fd, int action, const termios* attributes) {
    using namespace serialemu;
    TcsetattrFn real = realTcsetattr();
    if (real == nullptr) std::abort();
    // Null attributes go straight through without being noted.
    if (attributes == nullptr) return real(fd, action, attributes);

    const std::string path = pathOfDescriptor(fd);
    termios passed = *attributes;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Line& line = lines()[path];
        // Noted before any speed is swapped, so requestedSettings shows what the host asked for,
        // not what was applied.
        line.requested = *attributes;
        // Only the output speed is checked, but both speeds are replaced; if tcgetattr fails the
        // attributes go on unchanged.
        if (line.refused.count(cfgetospeed(attributes)) != 0) {
            termios current{};
            if (tcgetattr(fd, &current) == 0) {
                cfsetispeed(&passed, cfgetispeed(&current));
                cfsetospeed(&passed, cfgetospeed(&current));
            }
        }
    }
    // Called after the lock is released.
    return real(fd, action, &passed);
}
