// Other processes on the bus: a client served by this process's testbed, a
// client that dies while it waits, and a crashed run's clean-up.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "BusFixture.h"

namespace usbemu::testing {
namespace {

// A child process with its standard output on a pipe.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait();
        }
        if (m_out >= 0) close(m_out);
    }
    bool started() const { return m_pid > 0; }
    // Reads until `text` appeared in the output or the output ended.
    std::string readUntil(const std::string& text) {
        char buf[256];
        ssize_t n;
        while (m_text.find(text) == std::string::npos && (n = read(m_out, buf, sizeof buf)) > 0) m_text.append(buf, n);
        return m_text;
    }
    std::string readAll() { return readUntil(std::string(1, '\0')); }
    void signal(int sig) { kill(m_pid, sig); }
    // The raw wait status.
    int wait() {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

std::vector<std::string> withPath(std::vector<std::string> env) {
    env.push_back("PATH=/usr/bin:/bin");
    return env;
}

TEST_F(BusTest, SecondProcessReachesTheModel) {
    addEcho();
    Child client({USBEMU_CLIENT, "roundtrip", "2109", "7638", "ping"}, withPath(bus.childEnvironment()));
    ASSERT_TRUE(client.started());
    EXPECT_EQ("reply: ping\n", client.readAll());
    const int status = client.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{bytes("ping")}, model->received());
}

// Killed in libusb's wait loop, or for certain in the middle of an ioctl
// (a blocking reap), which umockdev itself does not notice.
TEST_F(BusTest, ProcessThatDiesWhileReadingLeavesTheReplyToTheNext) {
    EmulatedDevice& dev = addEcho();
    const std::vector<std::vector<std::string>> waiters = {
        {USBEMU_CLIENT, "hang", "2109", "7638"},
        {USBEMU_CLIENT, "hang-raw", dev.devNode()},
    };
    for (const auto& args : waiters) {
        SCOPED_TRACE(args[1]);
        {
            Child waiter(args, withPath(bus.childEnvironment()));
            ASSERT_TRUE(waiter.started());
            ASSERT_NE(std::string::npos, waiter.readUntil("waiting\n").find("waiting"));
            ASSERT_TRUE(dev.waitForPendingTransfers(kBulkIn, 1, 5s));
            waiter.signal(SIGKILL);
            EXPECT_TRUE(WIFSIGNALED(waiter.wait()));
        }
        ASSERT_TRUE(dev.waitForOpenHandles(0, 5s));
        EXPECT_EQ(0, dev.pendingTransfers(kBulkIn));
        dev.queueIn(kBulkIn, bytes("for the next reader"));
        Handle h = openClaimed();
        Bytes reply;
        ASSERT_EQ(0, read(h.get(), reply));
        EXPECT_EQ(bytes("for the next reader"), reply);
    }
}

bool emptyDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    int entries = 0;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries++;
    closedir(d);
    return entries == 0;
}

// A program that starts itself under the preload, builds a bus and aborts:
// its testbed folder is gone all the same.
TEST(UsbPreloadSupervisor, CrashedRunLeavesNoTestbedFolder) {
    char tmpl[] = "/tmp/usbemu-check.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string tmp = tmpl;
    std::vector<std::string> env = withPath({"TMPDIR=" + tmp});
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    Child crashing({USBEMU_CLIENT, "abort-with-bus"}, env);
    ASSERT_TRUE(crashing.started());
    const std::string root = crashing.readAll();
    const int status = crashing.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    // The bus lived in a folder below TMPDIR...
    EXPECT_EQ(0u, root.find(tmp + "/usbemu.")) << root;
    // ...which the supervising parent removed.
    EXPECT_TRUE(emptyDir(tmp));
    rmdir(tmp.c_str());
}

}  // namespace
}  // namespace usbemu::testing
