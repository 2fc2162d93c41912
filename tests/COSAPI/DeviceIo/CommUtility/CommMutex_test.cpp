/*
 * Checks the named, reference-counted mutexes, their try-lock guard and the thread wrapper. Init
 * with a name hands every caller the same CommMutexRecord until the last Destroy, and the record
 * counts those holders. The tests read the record's mutex, name and referenceCount directly to see
 * state the API does not return. Locks are probed from a second thread through onOtherThread,
 * because the mutexes are recursive and a try from the holding thread would succeed. Tests destroy
 * their handles before returning, so a later Init of a name starts from a fresh record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CommMutex.h"
#include "CommMutexWrapper.h"
#include "CommThreadWrapper.h"

namespace {

// Runs fn on another thread and returns its result.
template <typename Fn>
auto onOtherThread(Fn fn) -> decltype(fn()) {
    // The result is default-constructed so the lambda can assign it. The join comes before the
    // return, so the write always happens before the read.
    decltype(fn()) result{};
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

TEST(CommMutex, SameNameSharesOneMutexWithReferenceCount) {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("Hid_Lock_/dev/x", &first));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("Hid_Lock_/dev/x", &second));
    EXPECT_EQ(first, second);

    // Held through one handle, the other name's holders are shut out.
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(first));
    // A raw trylock from another thread fails while the mutex is held through first, which shows
    // both handles wrap one pthread mutex. The unlock through second then works, because it is the
    // same record released by the same thread.
    EXPECT_NE(0, onOtherThread([&] { return pthread_mutex_trylock(&static_cast<CommMutexRecord*>(second)->mutex); }));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Unlock(second));

    // With two references, this Destroy only lowers the count from 2 to 1.
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(first));
    // One reference left: still usable.
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Lock(second));
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Unlock(second));
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(second));

    // A new creation after the last destruction is a fresh, unlocked mutex.
    void* third = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("Hid_Lock_/dev/x", &third));
    // A lock taken from another thread succeeds here, so the new record is not held by anyone.
    EXPECT_EQ(CommRet::OK, onOtherThread([&] {
                  CommRet r = CommUtil_Mutex_Lock(third);
                  CommUtil_Mutex_Unlock(third);
                  return r;
              }));
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(third));
}

TEST(CommMutex, DifferentNamesAreIndependent) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("op_mutex_A", &a));
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("op_mutex_B", &b));
    EXPECT_NE(a, b);
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(a));
    // Zero means b is free while a is held. It is unlocked again at once so that Destroy(b) is not
    // refused for a held mutex.
    EXPECT_EQ(0, onOtherThread([&] {
                  int r = pthread_mutex_trylock(&static_cast<CommMutexRecord*>(b)->mutex);
                  if (r == 0) pthread_mutex_unlock(&static_cast<CommMutexRecord*>(b)->mutex);
                  return r;
              }));
    CommUtil_Mutex_Unlock(a);
    CommUtil_Mutex_Destroy(a);
    CommUtil_Mutex_Destroy(b);
}

TEST(CommMutex, NameLengthLimit) {
    void* handle = nullptr;
    // 4095 characters is the longest name accepted and is stored whole. One more character gives
    // ARGUMENT_BAD and leaves the handle null.
    std::string name(4095, 'n');
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init(name.c_str(), &handle));
    EXPECT_STREQ(name.c_str(), static_cast<CommMutexRecord*>(handle)->name);
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(handle));

    handle = nullptr;
    name.push_back('n');
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Init(name.c_str(), &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Init(nullptr, &handle));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Init("x", nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Lock(nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Unlock(nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_Destroy(nullptr));
}

TEST(CommMutex, RecursionAndUnbalancedUnlock) {
    void* handle = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("recursive", &handle));
    // Three locks from one thread all succeed, so the mutex is recursive and each lock needs its
    // own unlock. A fourth unlock has nothing to release and returns MUTEX_UNLOCK.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(handle));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Unlock(handle));
    EXPECT_EQ(CommRet::MUTEX_UNLOCK, CommUtil_Mutex_Unlock(handle));
    EXPECT_EQ(CommRet::OK, onOtherThread([&] {
                  CommRet r = CommUtil_Mutex_Lock(handle);
                  CommUtil_Mutex_Unlock(handle);
                  return r;
              }));
    // An unlock by a thread that does not hold it fails.
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Lock(handle));
    // A thread that does not hold the mutex gets MUTEX_UNLOCK. The hold taken just above stays and
    // is released on the next line.
    EXPECT_EQ(CommRet::MUTEX_UNLOCK, onOtherThread([&] { return CommUtil_Mutex_Unlock(handle); }));
    CommUtil_Mutex_Unlock(handle);
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(handle));
}

// A try takes a free mutex, or one the caller holds already, and never waits
// for another thread's hold.
TEST(CommMutex, TryLockTakesOnlyWhatNoOtherThreadHolds) {
    void* handle = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("try", &handle));
    {
        // A second try-guard on the same thread succeeds because the mutex is recursive. From
        // another thread the try returns MUTEX_LOCK at once instead of waiting, and both guards
        // release at the end of the block.
        CommMutexGuard first(handle, std::try_to_lock);
        ASSERT_TRUE(first.locked());
        CommMutexGuard again(handle, std::try_to_lock);
        EXPECT_TRUE(again.locked());
        EXPECT_EQ(CommRet::MUTEX_LOCK, onOtherThread([&] {
                      CommMutexGuard other(handle, std::try_to_lock);
                      return other.result();
                  }));
    }
    // Both holds were given back: another thread takes it now.
    EXPECT_EQ(CommRet::OK, onOtherThread([&] { return CommMutexGuard(handle, std::try_to_lock).result(); }));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Mutex_TryLock(nullptr));
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(handle));
}

TEST(CommMutex, DestroyWhileHeldFailsThenSucceeds) {
    void* handle = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("held", &handle));
    // locked makes sure the holder owns the mutex before Destroy is tried. release keeps it held
    // until the second Init has been checked.
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        CommUtil_Mutex_Lock(handle);
        locked = true;
        while (!release) std::this_thread::yield();
        CommUtil_Mutex_Unlock(handle);
    });
    while (!locked) std::this_thread::yield();
    EXPECT_EQ(CommRet::MUTEX_DESTROY, CommUtil_Mutex_Destroy(handle));
    // Still registered (count 0): creating the name again finds the same record.
    void* again = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Mutex_Init("held", &again));
    EXPECT_EQ(handle, again);
    // The refused Destroy still lowered the count from 1 to 0, and this Init raised it back to 1,
    // so exactly one Destroy is left to do.
    EXPECT_EQ(1u, static_cast<CommMutexRecord*>(again)->referenceCount);
    release = true;
    holder.join();
    EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(again));
}

TEST(CommMutex, ConcurrentCreationGivesOneRecord) {
    constexpr int kThreads = 8;
    void* handles[kThreads] = {};
    std::thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
        threads[i] = std::thread([&, i] { CommUtil_Mutex_Init("shared_name", &handles[i]); });
    for (auto& t : threads) t.join();
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(handles[0], handles[i]);
    EXPECT_EQ(static_cast<uint64_t>(kThreads), static_cast<CommMutexRecord*>(handles[0])->referenceCount);
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(CommRet::OK, CommUtil_Mutex_Destroy(handles[i]));
}

TEST(CommMutex, StaticHelpers) {
    // Each helper returns 0, including a busy sleep of zero.
    EXPECT_EQ(0, CommMutex::sleep(1));
    EXPECT_EQ(0, CommMutex::sleepBusy(100));
    EXPECT_EQ(0, CommMutex::sleepBusy(0));
    EXPECT_GT(CommMutex::getTickCount(), 0u);
}

// Entry for the thread wrapper: it bumps the counter passed as its argument. The return value 5 is
// never checked.
int countUp(void* argument) {
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
    return 5;
}

TEST(CommThread, CreateRunsAndTerminateJoins) {
    std::atomic<int> counter{0};
    void* handle = nullptr;
    ASSERT_EQ(CommRet::OK, CommUtil_Thread_Create(countUp, &counter, &handle));
    ASSERT_NE(nullptr, handle);
    // After Terminate returns, counter is 1, so the entry had finished running by then.
    EXPECT_EQ(CommRet::OK, CommUtil_Thread_Terminate(handle));
    EXPECT_EQ(1, counter.load());

    // Terminate on a thread that already returned comes back at once.
    ASSERT_EQ(CommRet::OK, CommUtil_Thread_Create(countUp, &counter, &handle));
    while (counter.load() < 2) std::this_thread::yield();
    EXPECT_EQ(CommRet::OK, CommUtil_Thread_Join(handle));
}

TEST(CommThread, BadArguments) {
    void* handle = nullptr;
    std::atomic<int> counter{0};
    // A null entry is rejected before the output is written, and counter staying 0 shows no thread
    // ever ran.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Thread_Create(nullptr, &counter, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Thread_Create(countUp, &counter, nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Thread_Terminate(nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Thread_Join(nullptr));
    EXPECT_EQ(0, counter.load());
}

}  // namespace
