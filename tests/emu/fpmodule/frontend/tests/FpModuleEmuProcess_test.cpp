// fpmodule-emu serving another process: the emulator runs as its own
// process, and a small libusb client reaches the module through the
// environment the emulator prints.
#include "HostSide.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// The parent's environment, copied into the child's with the extra entries applied.
extern char** environ;

namespace {

// Two lower-case hex digits per byte; buf holds the two digits and the terminating NUL.
std::string hexOf(const hostside::Bytes& b) {
    std::string s;
    char buf[3];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof(buf), "%02x", v);
        s += buf;
    }
    return s;
}

// A child process with its standard input and output on pipes.
class Child {
public:
    // The child's stdin reads in[0] and its stdout writes out[1], and the child closes the
    // parent's ends. If a pipe fails, the object stays unstarted. argv[0] is used as a path,
    // without a PATH search.
    explicit Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        int in[2], out[2];
        if (pipe(in) != 0)
            return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The extra entries replace this process's own of the same name:
        // getenv takes the first, so a duplicate would be ignored.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            // The key keeps its '=', so an extra "PATH=..." replaces PATH but not PATHX.
            const std::string key = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& extra : extraEnv)
                replaced |= extra.compare(0, key.size(), key) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // On spawn failure pid_ is -1 and started() is false, but the pipe ends are still kept and
        // closed by the destructor.
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes the child's ends so that readLine sees end of file once the child
        // exits and closes its output.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
    }
    // A child not yet stopped is killed with SIGKILL and reaped, so a failed assertion does not
    // leave it running.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0)
            close(stdin_);
        if (stdout_)
            fclose(stdout_);
    }
    bool started() const { return pid_ > 0 && stdout_; }
    bool readLine(std::string& line) {
        char buf[4096];
        // Reads at most 4095 characters, so a longer line comes back in pieces. Returns false at
        // end of file.
        if (!std::fgets(buf, sizeof(buf), stdout_))
            return false;
        line = buf;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return true;
    }
    bool writeLine(const std::string& line) {
        std::string l = line + "\n";
        // A single write; a short write counts as failure.
        return write(stdin_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    // Sends sig (0: none) and waits for the process to end.
    int stop(int sig) {
        // Afterwards pid_ is -1, so the destructor neither kills nor waits again. The raw status
        // is returned for WIFEXITED and WEXITSTATUS.
        if (sig)
            kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
};

// Runs the USB probe on vendor 7c1e, product 1055, with one hex frame per argument and the
// emulator's environment. It collects the probe's output lines until end of file and expects an
// exit status of 0.
std::vector<std::string> runProbe(const std::vector<std::string>& env, const std::vector<hostside::Bytes>& frames) {
    std::vector<std::string> args = {FPMODULE_PROBE, "7c1e", "1055"};
    for (const auto& f : frames)
        args.push_back(hexOf(f));
    Child probe(args, env);
    std::vector<std::string> lines;
    std::string line;
    while (probe.started() && probe.readLine(line))
        lines.push_back(line);
    EXPECT_EQ(probe.stop(0), 0);
    return lines;
}

TEST(FpModuleEmuProcess, ServesAnotherProcessUntilStopped) {
    Child emu({FPMODULE_EMU, "--slots", "3:1", "--script", "-", "--poll-delay", "0"});
    ASSERT_TRUE(emu.started());
    std::vector<std::string> env;
    std::string line;
    // Every line before READY is a NAME=value entry for the client's environment.
    while (emu.readLine(line) && line != "READY")
        env.push_back(line);
    ASSERT_EQ(line, "READY");
    bool haveDir = false;
    for (const auto& e : env)
        haveDir |= e.rfind("UMOCKDEV_DIR=", 0) == 0;
    EXPECT_TRUE(haveDir);

    // The probe reaches the module only through the printed environment.
    auto replies = runProbe(env, {hostside::moduleFrame(0xB7)});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], hexOf(hostside::moduleFrame(0x00, hostside::hex("08"))));

    // A finger from the script matches the slot filled at start.
    ASSERT_TRUE(emu.writeLine("good 1"));
    // The emulator confirms each scripted event on its output, so the probe runs only after the
    // finger is queued.
    ASSERT_TRUE(emu.readLine(line));
    EXPECT_EQ(line, "QUEUED good 1");
    replies = runProbe(env, {hostside::moduleFrame(0x33, hostside::hex("03")), hostside::moduleFrame(0xF1)});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1], hexOf(hostside::moduleFrame(0x00, hostside::hex("00 03 00 64"))));

    // SIGTERM must end the emulator with exit status 0.
    int status = emu.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A serial module: the port the emulator names is opened by another process
// under the same testbed, and the module answers its packets on the line.
TEST(FpModuleEmuProcess, ServesASerialModule) {
    Child emu({FPMODULE_EMU, "--cos", "20", "--slots", "3:1", "--script", "-", "--poll-delay", "0"});
    ASSERT_TRUE(emu.started());
    std::vector<std::string> env;
    std::string port;
    std::string line;
    while (emu.readLine(line) && line != "READY") {
        if (line.rfind("SERIAL_PORT=", 0) == 0)
            port = line.substr(12);
        else
            env.push_back(line);
    }
    ASSERT_EQ(line, "READY");
    ASSERT_EQ(port, "/dev/ttyUSB0");

    // The module packets without the USB frame around them.
    auto packet = [](const hostside::Bytes& frame) { return hostside::Bytes(frame.begin() + 7, frame.end()); };
    ASSERT_TRUE(emu.writeLine("good 1"));
    // Waits for the QUEUED confirmation so the event is queued before the probe sends its packets.
    ASSERT_TRUE(emu.readLine(line));
    Child probe({FPMODULE_SERIAL_PROBE, port, hexOf(packet(hostside::moduleFrame(0xB7))),
                 hexOf(packet(hostside::moduleFrame(0x33, hostside::hex("03")))),
                 hexOf(packet(hostside::moduleFrame(0xF1)))},
                env);
    std::vector<std::string> replies;
    while (probe.started() && probe.readLine(line))
        replies.push_back(line);
    EXPECT_EQ(probe.stop(0), 0);
    // One reply line per packet sent.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], hexOf(packet(hostside::moduleFrame(0x00, hostside::hex("08")))));
    EXPECT_EQ(replies[2], hexOf(packet(hostside::moduleFrame(0x00, hostside::hex("00 03 00 64")))));

    int status = emu.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FpModuleEmuProcess, RefusesBadArguments) {
    // The option parser refuses COS type 1.
    Child emu({FPMODULE_EMU, "--cos", "1"});
    ASSERT_TRUE(emu.started());
    std::string line;
    // Reads until end of file so the child can finish writing and exit.
    while (emu.readLine(line)) {
    }
    int status = emu.stop(0);
    // Exit status 2 marks refused arguments.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
