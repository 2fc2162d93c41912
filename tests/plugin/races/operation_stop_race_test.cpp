// The user's stop from the service's thread while a finger operation is
// still on its way to the finger: reading its candidates from the feature
// database, reading the module's list, starting the capture, or reconnecting
// after the link failed. The operation ends as stopped by the user without
// waiting for a finger, and the stop returns once it has ended. Beside them,
// the connection an operation's database work uses while an open replaces
// the record's, and an open that comes while a capture uses the connection.
// Run under the sanitizers and in the ThreadSanitizer build.
#include <dlfcn.h>
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "CommMutexWrapper.h"
#include "ModuleFixture.h"
#include "SyslogStandIn.h"
#include "ThreadHold.h"
#include "vtbio_connection.h"
#include "vtbio_firmware.h"

using namespace vttest;
using namespace std::chrono_literals;

namespace {

constexpr int kCmdIndexTable = 0x1F;
constexpr int kCmdEnroll = 0x31;
constexpr int kCmdVerifyList = 0x33;
constexpr int kCmdSystemParameters = 0xA1;
constexpr int kCmdOpenLinkSession = 0xB1;
constexpr int kCmdPoll = 0xF1;

ThreadHold g_databaseRead;
ThreadHold g_logLine;
// The log line g_logLine waits at, and the thread whose line it must be.
std::mutex g_logKeyLock;
std::string g_logKey;
std::thread::id g_logThread;

}  // namespace

// Every record the code logs, on its way to the C library's syslog.
void vt_syslog_record(int priority, const std::string& text) {
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(g_logKeyLock);
        wanted = !g_logKey.empty() && std::this_thread::get_id() == g_logThread &&
                 text.find(g_logKey) != std::string::npos;
    }
    if (wanted) g_logLine.pass();
    vt_syslog_pass_on(priority, text);
}

// The service's read of the feature database, taken before its own so that
// a test can hold a thread inside it.
extern "C" feature_info* bio_sto_get_feature_info(sqlite3* db, int uid, int biotype, char* driver,
                                                  int first, int last) {
    using Real = feature_info* (*)(sqlite3*, int, int, char*, int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "bio_sto_get_feature_info"));
    g_databaseRead.pass();
    return real ? real(db, uid, biotype, driver, first, last) : nullptr;
}

namespace {

// The finger operations a stop ends, with the device status each shows while
// it runs and the operation result of its stop.
enum class Kind { Enroll, Verify, Identify, Search };
struct Operation {
    Kind kind;
    const char* name;
    int doing;
    int stopped;
};
constexpr Operation kEnroll{Kind::Enroll, "enrolment", 201, 203};
constexpr Operation kVerify{Kind::Verify, "verification", 301, 303};
constexpr Operation kIdentify{Kind::Identify, "identification", 401, 403};
constexpr Operation kSearch{Kind::Search, "search", 601, 603};
constexpr Operation kReadingCandidates[] = {kVerify, kIdentify, kSearch};
constexpr Operation kAll[] = {kEnroll, kVerify, kIdentify, kSearch};

class OperationStopTest : public ModuleTest {
protected:
    void TearDown() override {
        g_databaseRead.release();
        {
            std::lock_guard<std::mutex> lock(g_logKeyLock);
            g_logKey.clear();
        }
        g_logLine.release();
        if (m_module) m_module->releaseAnswer();
        ModuleTest::TearDown();
    }

    // The module holds finger 1 in slot 3, stored as the user's finger 0;
    // the connection is open.
    void open() {
        plug(chipId(0x91), {{3, {1}}});
        storeFeature(kUser, 0, 3, chipId(0x91));
        ASSERT_EQ(ops_open(m_dev), 0);
        bio_set_dev_status(m_dev, 0);
        m_module->clearCommands();
    }

    // Runs the operation on a thread of its own; true when it ended with its
    // failure value (-1, or no list), as a stopped operation does.
    std::future<bool> start(const Operation& op) {
        return std::async(std::launch::async, [this, kind = op.kind] {
            char name[] = "finger";
            switch (kind) {
                case Kind::Enroll: return ops_enroll(m_dev, ACTION_START, kUser, 1, name) == -1;
                case Kind::Verify: return ops_verify(m_dev, ACTION_START, kUser, 0) == -1;
                case Kind::Identify: return ops_identify(m_dev, ACTION_START, kUser, 0, -1) == -1;
                case Kind::Search: {
                    feature_info* found = ops_search(m_dev, ACTION_START, kUser, 0, -1);
                    if (found) bio_sto_free_feature_info_list(found);
                    return found == nullptr;
                }
            }
            return false;
        });
    }
    std::future<int> stopInBackground() {
        return std::async(std::launch::async, [this] { return ops_stop_by_user(m_dev, 0); });
    }

    // The operation has ended by itself, as stopped; one still held after a
    // generous wait waits for a finger, which is a failure: a finger and a
    // second stop end it so that the test can go on.
    void expectStopped(const Operation& op, std::future<bool>& running) {
        if (running.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the " << op.name << " goes on after the stop";
            ops_stop_by_user(m_dev, 0);
            m_module->presentFingers(std::vector<fpemu::FingerEvent>(16, fpemu::good(1)));
        }
        EXPECT_TRUE(running.get()) << op.name;
        EXPECT_EQ(bio_get_ops_result(m_dev), op.stopped) << op.name;
    }
    // The stop waits while the operation is held, and returns 0 once it ends.
    void expectStopWaits(const Operation& op, std::future<int>& stopping) {
        EXPECT_EQ(stopping.wait_for(300ms), std::future_status::timeout)
            << "the stop of the " << op.name << " returned before the operation ended";
    }
    void expectStopReturns(const Operation& op, std::future<int>& stopping) {
        ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready) << op.name;
        EXPECT_EQ(stopping.get(), 0) << op.name;
    }
    bool moduleSaw(int code) const {
        for (const fpemu::CommandRecord& c : m_module->commands())
            if (c.code == code) return true;
        return false;
    }
    // The operation runs, for a stop, once its device status shows.
    bool waitDoing(const Operation& op) { return waitDeviceStatus(op.doing); }
    bool waitDeviceStatus(int status) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (bio_get_dev_status(m_dev) != status) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Stops the operation while the module holds the answer to the command;
    // the module starts no capture of its own.
    void stopWhileTheModuleAnswers(const Operation& op, int command) {
        SCOPED_TRACE(op.name);
        m_module->holdAnswer(command);
        std::future<bool> running = start(op);
        ASSERT_TRUE(m_module->waitAnswerHeld(10s));
        std::future<int> stopping = stopInBackground();
        expectStopWaits(op, stopping);
        m_module->releaseAnswer();
        expectStopped(op, running);
        expectStopReturns(op, stopping);
        bio_set_dev_status(m_dev, 0);
        m_module->clearCommands();
    }
};

// The stop comes while the operation reads its candidates from the service's
// database: it ends as stopped and the module is never asked to capture.
TEST_F(OperationStopTest, StopWhileTheCandidatesAreRead) {
    open();
    for (const Operation& op : kReadingCandidates) {
        SCOPED_TRACE(op.name);
        g_databaseRead.arm();
        std::future<bool> running = start(op);
        ASSERT_TRUE(g_databaseRead.waitEntered(10s));
        std::future<int> stopping = stopInBackground();
        expectStopWaits(op, stopping);
        g_databaseRead.release();
        expectStopped(op, running);
        expectStopReturns(op, stopping);
        EXPECT_FALSE(moduleSaw(kCmdVerifyList));
        bio_set_dev_status(m_dev, 0);
        m_module->clearCommands();
    }
}

// The stop comes while the module answers the list read that every
// operation begins with.
TEST_F(OperationStopTest, StopWhileTheModulesListIsRead) {
    open();
    for (const Operation& op : kAll) {
        stopWhileTheModuleAnswers(op, kCmdIndexTable);
        EXPECT_FALSE(moduleSaw(kCmdVerifyList));
        EXPECT_FALSE(moduleSaw(kCmdEnroll));
    }
}

// The stop comes while the module answers the start of the capture.
TEST_F(OperationStopTest, StopWhileTheCaptureStarts) {
    open();
    for (const Operation& op : kAll) stopWhileTheModuleAnswers(op, op.kind == Kind::Enroll ? kCmdEnroll : kCmdVerifyList);
    // Nothing stays started: the finger still verifies.
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(ops_verify(m_dev, ACTION_START, kUser, 0), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);
}

// The link fails while the verification polls; the stop comes while the
// capture makes a new connection, and ends it once the connection is back.
TEST_F(OperationStopTest, StopWhileTheCaptureReconnects) {
    open();
    m_module->holdAnswer(kCmdVerifyList);
    std::future<bool> running = start(kVerify);
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    m_module->armFault({fpemu::FaultKind::Silence, 1, kCmdPoll});
    m_module->releaseAnswer();
    m_module->holdAnswer(kCmdOpenLinkSession);
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    ASSERT_FALSE(connection()->isConnected());
    std::future<int> stopping = stopInBackground();
    expectStopWaits(kVerify, stopping);
    m_module->releaseAnswer();
    expectStopped(kVerify, running);
    expectStopReturns(kVerify, stopping);
    m_module->clearFaults();
}

// An open that comes while an operation on another thread holds the
// connection, between two of its reconnect attempts (the handle closed),
// finds the connection in use and keeps it: the record goes on naming it for
// the user's stop, and no second connection is made beside it. Once the
// operation has let go, the next open connects it again.
TEST_F(OperationStopTest, AnOpenWhileAnOperationReconnectsKeepsTheConnection) {
    open();
    FingerDevice* const device = connection();
    void* opLock = nullptr;
    ASSERT_EQ(CommUtil_Mutex_Init((std::string("op_mutex_") + device->getElement().devName).c_str(), &opLock),
              CommRet::OK);
    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    bool letGo = false;
    std::thread operation([&] {
        CommUtil_Mutex_Lock(opLock);
        device->disconnect();
        {
            std::unique_lock<std::mutex> lock(gate);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return letGo; });
        }
        CommUtil_Mutex_Unlock(opLock);
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        changed.wait(lock, [&] { return held; });
    }
    m_module->clearCommands();
    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(connection(), device);
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(m_module->commands().empty());
    {
        std::lock_guard<std::mutex> lock(gate);
        letGo = true;
    }
    changed.notify_all();
    operation.join();
    CommUtil_Mutex_Destroy(opLock);

    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(connection(), device);
    EXPECT_TRUE(device->isConnected());
}

// Stops from 0 to 30 ms after each operation began, as a greeter does when
// the user turns to the password at once: every one ends as stopped and no
// stop is lost.
TEST_F(OperationStopTest, StopsSoonAfterTheStart) {
    open();
    std::mt19937 pick(20261214);
    std::uniform_int_distribution<int> delayMs(0, 30);
    for (int round = 0; round < 32; ++round) {
        const Operation& op = kAll[round % 4];
        SCOPED_TRACE("round " + std::to_string(round) + ", " + op.name);
        bio_set_dev_status(m_dev, 0);
        std::future<bool> running = start(op);
        ASSERT_TRUE(waitDoing(op));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(pick)));
        std::future<int> stopping = stopInBackground();
        expectStopReturns(op, stopping);
        expectStopped(op, running);
    }
    EXPECT_EQ(slots(), std::set<uint16_t>{3});
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}}));
}

// With no operation running the stop tells the module and answers at once.
TEST_F(OperationStopTest, StopWithNothingRunningAnswersAtOnce) {
    open();
    EXPECT_EQ(ops_stop_by_user(m_dev, 0), 0);
    EXPECT_TRUE(moduleSaw(0xF2));
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(ops_verify(m_dev, ACTION_START, kUser, 0), 0);
}

// A store that reads the record's connection while an open has dropped it
// uses that reading to the end: it refuses the finger, however the record
// changes meanwhile, and stores nothing.
TEST_F(OperationStopTest, AStoreUsesTheOneConnectionItRead) {
    open();
    const vtbio_connection_ref device = vtbio_connection(m_dev);
    ASSERT_NE(device, nullptr);
    vtbio_set_connection(m_dev, nullptr);
    g_logLine.arm();
    std::future<COSRet> storing = std::async(std::launch::async, [&] {
        {
            std::lock_guard<std::mutex> lock(g_logKeyLock);
            // The store's own trace lines are the only pauses between its
            // steps that a test can hold.
            g_logKey = "enter function vtbio_record_2_feature_info";
            g_logThread = std::this_thread::get_id();
        }
        const _COSAPI_FPRecord record = indexRecord(7);
        return vtbio_db_write(m_dev, kUser, 5, "left", &record);
    });
    // The open ends and names the connection again while the store runs.
    while (storing.wait_for(5ms) != std::future_status::ready && !g_logLine.entered()) {
    }
    vtbio_set_connection(m_dev, device);
    g_logLine.release();
    EXPECT_EQ(storing.get(), COSRet::ARGUMENTBAD);
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}}));
}

// An enrolment whose record names no connection by the time it ends (an
// open dropped it) stores the finger on the connection it ran on.
TEST_F(OperationStopTest, AnEnrolmentStoresItsFingerOnTheConnectionItRanOn) {
    open();
    const vtbio_connection_ref device = vtbio_connection(m_dev);
    m_module->holdAnswer(kCmdEnroll);
    std::future<bool> enrolling = start(kEnroll);
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    vtbio_set_connection(m_dev, nullptr);
    m_module->releaseAnswer();
    m_module->presentFingers(std::vector<fpemu::FingerEvent>(m_module->config().pressCount, fpemu::good(2)));
    ASSERT_EQ(enrolling.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(enrolling.get());
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}, {kUser, 1}}));
    EXPECT_EQ(slots().size(), 2u);
    vtbio_set_connection(m_dev, device);
}

// A stop that comes while an open checks the connection still reaches the
// verification that runs on it.
TEST_F(OperationStopTest, StopDuringAnOpen) {
    open();
    m_module->holdAnswer(kCmdVerifyList);
    std::future<bool> running = start(kVerify);
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    m_module->releaseAnswer();
    // The open waits for the firmware check's lock, which the test holds.
    std::unique_lock<std::recursive_mutex> firmware(vtbio_firmware_lock());
    std::future<int> opening = std::async(std::launch::async, [this] { return ops_open(m_dev); });
    ASSERT_TRUE(waitDeviceStatus(101));  // the open has begun
    std::future<int> stopping = stopInBackground();
    expectStopReturns(kVerify, stopping);
    expectStopped(kVerify, running);
    firmware.unlock();
    EXPECT_EQ(opening.get(), 0);
}

// An open while a verification polls the module leaves the connection to the
// capture: it neither checks nor replaces the handle the capture uses, and
// the capture goes on to take the finger.
TEST_F(OperationStopTest, AnOpenLeavesARunningCaptureItsHandle) {
    open();
    m_module->holdAnswer(kCmdVerifyList);
    std::future<bool> running = start(kVerify);
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    m_module->releaseAnswer();
    // The open's check of the connection would go unanswered and make it
    // reconnect.
    m_module->armFault({fpemu::FaultKind::Silence, 1, kCmdSystemParameters});
    m_module->clearCommands();
    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_FALSE(moduleSaw(kCmdSystemParameters));
    m_module->clearFaults();
    m_module->presentFinger(fpemu::good(1));
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(running.get());
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);
}

}  // namespace
