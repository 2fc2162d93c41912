/*
 * Reruns the current program as a child under the umockdev preload library and reports the child's
 * outcome as its own. preloadActive looks for the library among the process's mapped files.
 * runUnderPreload copies the environment, puts the preload first in LD_PRELOAD, adds an ASan
 * option, points TMPDIR at a fresh private folder and sets a marker, then forks and execs
 * /proc/self/exe. The parent forwards termination signals to the child, waits for it, deletes the
 * folder tree and then exits or dies the way the child did. childEnvironment builds the smaller
 * set of variables another process needs for a given testbed folder.
 */
#include "UsbPreload.h"

#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace usbemu {
namespace {

// Set in the child so that a preload that fails to load cannot make the
// program start itself again and again.
constexpr char kMarker[] = "USBEMU_UNDER_PRELOAD";

// Pid of the running child, or 0 when there is none; it is set after fork and cleared after
// waitpid, so the handler never signals a child that has already been reaped.
volatile sig_atomic_t g_child = 0;

void forwardSignal(int sig) {
    if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

// The nftw callback. FTW_DEPTH hands over a folder's entries before the folder itself, so
// std::remove meets each folder once it is empty; returning 0 lets the walk go on even when a
// removal fails.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

// The key must be followed at once by '=': "TMPDIR" matches "TMPDIR=/x" but not "TMPDIRS=/x".
bool hasKey(const char* entry, const char* key) {
    const size_t n = std::strlen(key);
    return std::strncmp(entry, key, n) == 0 && entry[n] == '=';
}

}  // namespace

// Checks the mapped libraries rather than LD_PRELOAD, so a library that is named but failed to
// load does not count.
bool preloadActive() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libumockdev-preload") != std::string::npos) return true;
    return false;
}

int runUnderPreload(int argc, char** argv) {
    (void)argc;
    if (preloadActive()) return -1;
    // The marker is present but the library is not mapped: the child was started yet the preload
    // failed, so stop instead of forking again.
    if (std::getenv(kMarker)) {
        std::fprintf(stderr, "usbemu: %s did not load; is umockdev installed?\n", kPreloadLibrary);
        return 1;
    }

    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) {
        std::perror("usbemu: /proc/self/exe");
        return 1;
    }
    exe[len] = '\0';

    const char* tmpBase = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the Xs in place, which is why the name
    // is copied into a writable buffer.
    std::string tmpl = std::string(tmpBase && *tmpBase ? tmpBase : "/tmp") + "/usbemu.XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        std::perror("usbemu: mkdtemp");
        return 1;
    }

    std::vector<std::string> env;
    std::string preload = kPreloadLibrary;
    std::string asan = "verify_asan_link_order=0";
    // An old LD_PRELOAD follows the library ("libfoo.so" gives
    // "libumockdev-preload.so.0:libfoo.so"). Old ASan options come first ("detect_leaks=0" gives
    // "detect_leaks=0:verify_asan_link_order=0"). The old TMPDIR, UMOCKDEV_DIR and marker are
    // dropped.
    for (char** e = environ; *e; ++e) {
        if (hasKey(*e, "LD_PRELOAD")) {
            const char* old = std::strchr(*e, '=') + 1;
            if (*old) preload += std::string(":") + old;
        } else if (hasKey(*e, "ASAN_OPTIONS")) {
            const char* old = std::strchr(*e, '=') + 1;
            if (*old) asan = std::string(old) + ":" + asan;
        } else if (!hasKey(*e, "TMPDIR") && !hasKey(*e, "UMOCKDEV_DIR") && !hasKey(*e, kMarker)) {
            env.emplace_back(*e);
        }
    }
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("ASAN_OPTIONS=" + asan);
    env.push_back(std::string("TMPDIR=") + dir.data());
    env.push_back(std::string(kMarker) + "=1");
    std::vector<char*> envp;
    // envp points into env's strings, so env must stay unchanged until execve.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Flushes stdio so that buffered output is not written by both processes.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("usbemu: fork");
        rmdir(dir.data());
        return 1;
    }
    if (pid == 0) {
        // A parent killed outright (a time-out's SIGKILL) takes the tests
        // with it rather than leaving them running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never arrive.
        if (getppid() != parent) _exit(127);
        execve(exe, argv, envp.data());
        _exit(127);
    }
    g_child = pid;
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);

    int status = 0;
    // Forwarded signals interrupt waitpid (sa_flags is 0), so it is retried on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    nftw(dir.data(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);

    // Dies by the same signal with its default action. 128 + sig (SIGTERM 15 gives 143) is
    // returned only if raise comes back.
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<std::string> childEnvironment(const std::string& rootDir) {
    std::vector<std::string> env;
    const char* preload = std::getenv("LD_PRELOAD");
    // An LD_PRELOAD that is already set is passed on unchanged.
    env.push_back(std::string("LD_PRELOAD=") + (preload ? preload : kPreloadLibrary));
    env.push_back("UMOCKDEV_DIR=" + rootDir);
    // A sanitised client has the preload ahead of its ASan runtime; tell it
    // that is fine, keeping whatever options this process runs with.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    env.push_back("ASAN_OPTIONS=" + options + "verify_asan_link_order=0");
    return env;
}

}  // namespace usbemu
