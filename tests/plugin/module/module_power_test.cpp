// The power-state monitor of an open connection, on a private bus that
// stands in for the system bus: a test client owns the login manager's name
// and sends its signals. While the machine prepares to sleep, a verification
// stops polling the module (so it does not take a finger) and goes on once the
// machine woke; a cancel still ends it. Signals from anyone but the login
// manager change nothing, and the connection opens and closes as before when
// the bus is missing, silent or gone.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "ModuleFixture.h"
#include "PrivateBus.h"

using namespace vttest;
using namespace std::chrono_literals;

namespace {

constexpr int kCmdVerifyList = 0x33;
constexpr int kCmdPoll = 0xF1;
constexpr char kLoginName[] = "org.freedesktop.login1";
constexpr char kSleep[] = "PrepareForSleep";
constexpr char kShutdown[] = "PrepareForShutdown";
using Arg = BusClient::Arg;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class PowerTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_TRUE(m_bus.started());
        m_login = std::make_unique<BusClient>(m_bus.address());
        ASSERT_TRUE(m_login->own(kLoginName));
    }

    // The module holds finger 1 in slot 3, stored for the user; the
    // connection is open and its monitor listens.
    void open() {
        plug(chipId(0x31), {{3, {1}}});
        storeFeature(kUser, 0, 3, chipId(0x31));
        ASSERT_EQ(ops_open(m_dev), 0);
        ASSERT_TRUE(m_login->waitForMonitors(1, 10s));
    }
    // The login manager's signal, handled by the monitor when this returns.
    void login(const char* member, Arg arg) {
        ASSERT_TRUE(m_login->emitLogin(member, arg));
        ASSERT_TRUE(m_login->pingMonitors());
    }
    std::future<int> verifyInBackground() {
        return std::async(std::launch::async, [this] { return ops_verify(m_dev, ACTION_START, kUser, 0); });
    }
    // Starts a verification and returns once the module has its request.
    std::future<int> verificationStarted() {
        m_module->holdAnswer(kCmdVerifyList);
        auto verifying = verifyInBackground();
        EXPECT_TRUE(m_module->waitAnswerHeld(10s));
        m_module->releaseAnswer();
        return verifying;
    }
    // What the operation returned; one that is still held after a generous
    // wait is a failure, and is cancelled so that the test can end.
    int finish(std::future<int>& operation) {
        if (operation.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the operation is still held";
            ops_stop_by_user(m_dev, 0);
        }
        return operation.get();
    }
    size_t polls() const {
        size_t n = 0;
        for (const fpemu::CommandRecord& c : m_module->commands()) n += c.code == kCmdPoll;
        return n;
    }
    bool sleeping() const { return connection()->isSleeping(); }

    PrivateBus m_bus;
    std::unique_ptr<BusClient> m_login;
};

}  // namespace

// The machine goes to sleep while a verification waits for a finger: the
// module is no longer polled, so a finger laid on it stays untaken, and after
// the wake the verification takes it and matches.
TEST_F(PowerTest, SleepHoldsAWaitingVerificationUntilTheWake) {
    open();
    m_module->holdAnswer(kCmdPoll);
    auto verifying = verifyInBackground();
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    login(kSleep, Arg::True);
    EXPECT_TRUE(sleeping());
    m_module->releaseAnswer();
    m_module->presentFinger(fpemu::good(1));
    EXPECT_FALSE(m_module->waitFingerEventsTaken(300ms));
    const size_t pollsAsleep = polls();

    login(kSleep, Arg::False);
    EXPECT_FALSE(sleeping());
    EXPECT_EQ(finish(verifying), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);
    EXPECT_GT(polls(), pollsAsleep);
}

// A verification that starts while the machine sleeps sends its request and
// then waits without polling; the user's cancel still ends it.
TEST_F(PowerTest, CancelEndsAVerificationHeldBySleep) {
    open();
    login(kSleep, Arg::True);
    m_module->clearCommands();
    auto verifying = verificationStarted();
    EXPECT_EQ(ops_stop_by_user(m_dev, 0), 0);
    EXPECT_EQ(finish(verifying), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 303);
    EXPECT_EQ(polls(), 0u);
}

// Only the owner of the login manager's name is believed, and only with a
// boolean argument. Every step is handled by the monitor before the state is
// looked at.
TEST_F(PowerTest, OnlyTheLoginManagerIsBelieved) {
    open();
    const std::string monitor = m_login->monitors().at(0);
    BusClient impostor(m_bus.address());
    ASSERT_TRUE(impostor.connected());
    auto fromImpostor = [&](Arg arg) {
        return impostor.emitLogin(kSleep, arg) && impostor.emitLogin(kSleep, arg, monitor.c_str()) &&
               impostor.emitLogin(kShutdown, arg, monitor.c_str()) && impostor.pingMonitors();
    };
    auto fromDbusSend = [&](const char* value, bool direct) {
        std::vector<std::string> args{"--type=signal"};
        if (direct) args.push_back("--dest=" + monitor);
        args.insert(args.end(), {"/org/freedesktop/login1", "org.freedesktop.login1.Manager.PrepareForSleep",
                                 std::string("boolean:") + value});
        return m_login->dbusSend(args) && m_login->pingMonitors();
    };
    auto fromLogin = [&](const char* member, Arg arg) {
        return m_login->emitLogin(member, arg) && m_login->pingMonitors();
    };
    struct Step {
        const char* what;
        std::function<bool()> send;
        bool sleepingAfter;
    };
    const Step steps[] = {
        {"an impostor's sleep", [&] { return fromImpostor(Arg::True); }, false},
        {"dbus-send's sleep to all", [&] { return fromDbusSend("true", false); }, false},
        {"dbus-send's sleep to the monitor", [&] { return fromDbusSend("true", true); }, false},
        {"a sleep without argument", [&] { return fromLogin(kSleep, Arg::None); }, false},
        {"a sleep with a text argument", [&] { return fromLogin(kSleep, Arg::Text); }, false},
        {"a shutdown without argument", [&] { return fromLogin(kShutdown, Arg::None); }, false},
        {"the login manager's sleep", [&] { return fromLogin(kSleep, Arg::True); }, true},
        {"an impostor's wake", [&] { return fromImpostor(Arg::False); }, true},
        {"dbus-send's wake to the monitor", [&] { return fromDbusSend("false", true); }, true},
        {"the login manager's wake", [&] { return fromLogin(kSleep, Arg::False); }, false},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.send()) << step.what;
        EXPECT_EQ(sleeping(), step.sleepingAfter) << step.what;
    }
}

// A shutdown holds the loops until it is called off, a wake does not end
// it; a login manager that leaves the bus no longer holds them.
TEST_F(PowerTest, ShutdownAndALeavingLoginManager) {
    open();
    login(kShutdown, Arg::True);
    EXPECT_TRUE(sleeping());
    login(kSleep, Arg::True);
    login(kSleep, Arg::False);
    EXPECT_TRUE(sleeping());
    login(kShutdown, Arg::False);
    EXPECT_FALSE(sleeping());

    login(kSleep, Arg::True);
    EXPECT_TRUE(sleeping());
    m_login->leave();
    EXPECT_TRUE(waitUntil([&] { return !sleeping(); }));

    // A new login manager is believed.
    BusClient successor(m_bus.address());
    ASSERT_TRUE(successor.own(kLoginName));
    EXPECT_TRUE(waitUntil([&] {
        successor.emitLogin(kSleep, Arg::True);
        successor.pingMonitors();
        return sleeping();
    }));
}

// The bus goes away while a verification is held: the monitor ends, the
// verification goes on and matches, and the connection closes at once.
TEST_F(PowerTest, BusGoneReleasesTheLoopsAndTheConnectionCloses) {
    open();
    login(kSleep, Arg::True);
    auto verifying = verificationStarted();
    m_module->presentFinger(fpemu::good(1));
    EXPECT_FALSE(m_module->waitFingerEventsTaken(300ms));
    m_bus.stop();
    EXPECT_EQ(finish(verifying), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);
    EXPECT_FALSE(sleeping());
    EXPECT_EQ(DeviceManager::getInstance()->disconnect(), COSRet::OK);
}

// Without a bus, or with a socket that nobody answers on, the connection
// opens, verifies and closes as before, and nothing holds the loops.
TEST_F(ModuleTest, NoBusOrASilentBus) {
    char pattern[] = "/tmp/vt-nobus.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string silentPath = folder + "/silent";
    const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, silentPath.c_str(), sizeof(where.sun_path) - 1);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
    ASSERT_EQ(listen(silent, 4), 0);

    plug(chipId(0x41), {{3, {1}}});
    storeFeature(kUser, 0, 3, chipId(0x41));
    for (const std::string& address : {"unix:path=" + folder + "/absent", "unix:path=" + silentPath}) {
        SystemBusAddress variable(address);
        ASSERT_EQ(ops_open(m_dev), 0) << address;
        m_module->presentFinger(fpemu::good(1));
        EXPECT_EQ(ops_verify(m_dev, ACTION_START, kUser, 0), 0) << address;
        EXPECT_FALSE(connection()->isSleeping()) << address;
        EXPECT_EQ(DeviceManager::getInstance()->disconnect(), COSRet::OK) << address;
    }
    close(silent);
    unlink(silentPath.c_str());
    rmdir(folder.c_str());
}
