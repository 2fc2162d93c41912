// The connection between the service's threads: a notification text, a
// cancel or a detach asked for on one thread while an open on another finds
// the module gone and replaces the connection. The entry that has read the
// connection keeps using it until it returns; the open must neither free it
// under that entry nor close its handle while the cancel sends on it. Run
// under AddressSanitizer and in the ThreadSanitizer build.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "CommMutexWrapper.h"
#include "ModuleFixture.h"
#include "ThreadHold.h"

using namespace vttest;

namespace {

// Holds the thread that asks the service for the notification id, so that
// a test can act while ops_get_notify_mid_mesg is between reading the
// connection and using it. Without a hold it answers as the service does.
ThreadHold g_notifyHold;

}  // namespace

// The service's call, taken before the service library's own.
extern "C" int bio_get_notify_mid(bio_dev* dev) {
    using Real = int (*)(bio_dev*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "bio_get_notify_mid"));
    g_notifyHold.pass();
    return real ? real(dev) : 0;
}

namespace {

class ConnectionRaceTest : public ModuleTest {
protected:
    void TearDown() override {
        g_notifyHold.release();
        ModuleTest::TearDown();
    }

    // The module leaves the bus and comes back under a new path; the open
    // that follows finds the old connection dead and makes a new one.
    void replug() {
        const unsigned before = m_device->generation();
        m_device->unplug(0);
        ASSERT_TRUE(m_device->waitPresent(before + 1, std::chrono::seconds(5)));
    }

    static std::string mutexName(const char* format, const FingerDevice& device) {
        return std::string(format) + device.getElement().devName;
    }
};

TEST_F(ConnectionRaceTest, NotificationTextKeepsTheConnectionAnOpenReplaces) {
    plug(chipId(0x71));
    ASSERT_EQ(ops_open(m_dev), 0);
    const FingerDevice* first = connection();
    ASSERT_NE(first, nullptr);

    g_notifyHold.arm();
    bio_set_notify_abs_mid(m_dev, 1032);
    std::string text;
    std::thread asker([&] {
        const char* t = ops_get_notify_mid_mesg(m_dev);
        text = t ? t : "";
    });
    ASSERT_TRUE(g_notifyHold.waitEntered(std::chrono::seconds(5)));
    // The asker holds the connection it read; the open replaces it meanwhile.
    replug();
    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_NE(connection(), nullptr);
    bio_set_notify_abs_mid(m_dev, 1032);  // the open set its own meanwhile
    g_notifyHold.release();
    asker.join();
    EXPECT_EQ(text, "请按压传感器");
}

TEST_F(ConnectionRaceTest, CancelKeepsTheConnectionAnOpenReplaces) {
    plug(chipId(0x72));
    ASSERT_EQ(ops_open(m_dev), 0);
    FingerDevice* first = connection();
    ASSERT_NE(first, nullptr);

    // The cancel waits for the abort lock (as it does while a capture runs)
    // after it has read the connection, and then sends on its handle.
    void* abortLock = nullptr;
    ASSERT_EQ(CommUtil_Mutex_Init(mutexName("abort_mutex_", *first).c_str(), &abortLock), CommRet::OK);
    ASSERT_EQ(CommUtil_Mutex_Lock(abortLock), CommRet::OK);
    std::atomic<bool> stopped{false};
    std::thread canceller([&] {
        ops_stop_by_user(m_dev, 0);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(stopped);

    replug();
    EXPECT_EQ(ops_open(m_dev), 0);
    FingerDevice* second = connection();
    ASSERT_NE(second, nullptr);
    CommUtil_Mutex_Unlock(abortLock);
    canceller.join();
    CommUtil_Mutex_Destroy(abortLock);

    // The new connection answers and cancels as before.
    EXPECT_EQ(ops_stop_by_user(m_dev, 0), 0);
    EXPECT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(connection(), second);
}

// The open's check finds the module silent and reconnects the same
// connection; a cancel that waited for the abort lock meanwhile takes the
// handle while the reconnect makes the new one. It sees either no handle or
// the finished one, never one being closed or made.
TEST_F(ConnectionRaceTest, CancelSeesNoHandleTheOpenIsReplacing) {
    plug(chipId(0x73));
    ASSERT_EQ(ops_open(m_dev), 0);
    FingerDevice* first = connection();
    ASSERT_NE(first, nullptr);

    void* abortLock = nullptr;
    ASSERT_EQ(CommUtil_Mutex_Init(mutexName("abort_mutex_", *first).c_str(), &abortLock), CommRet::OK);
    ASSERT_EQ(CommUtil_Mutex_Lock(abortLock), CommRet::OK);
    std::thread canceller([&] { ops_stop_by_user(m_dev, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The check (0xA1) goes unanswered; the reconnect then waits for the
    // module's answer in the middle of making the new handle.
    m_module->armFault({fpemu::FaultKind::Silence, 1, 0xA1});
    m_module->holdAnswer(0xB1);
    std::thread opener([&] { EXPECT_EQ(ops_open(m_dev), 0); });
    ASSERT_TRUE(m_module->waitAnswerHeld(std::chrono::seconds(5)));
    CommUtil_Mutex_Unlock(abortLock);
    canceller.join();
    m_module->releaseAnswer();
    opener.join();
    CommUtil_Mutex_Destroy(abortLock);
    m_module->clearFaults();

    EXPECT_EQ(connection(), first);
    EXPECT_EQ(ops_stop_by_user(m_dev, 0), 0);
}

// A detach marks the connection it read while the open drops that
// connection and makes a new one.
TEST_F(ConnectionRaceTest, DetachDuringReplacingOpens) {
    plug(chipId(0x74));
    ASSERT_EQ(ops_open(m_dev), 0);
    std::atomic<bool> stop{false};
    std::thread detacher([&] {
        while (!stop) ops_detach(m_dev);
    });
    for (int round = 0; round < 8; ++round) {
        replug();
        EXPECT_EQ(ops_open(m_dev), 0);
    }
    stop = true;
    detacher.join();
    EXPECT_NE(connection(), nullptr);
}

}  // namespace
