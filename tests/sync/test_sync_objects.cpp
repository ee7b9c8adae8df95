// Locks, conditions, counters and threads: the portability layer and the classes above it.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "SyncObjects.h"

namespace {

using namespace std::chrono_literals;

int64_t KindBefore(void* handle) {
  int64_t kind = 0;
  std::memcpy(&kind, static_cast<char*>(handle) - sizeof(kind), sizeof(kind));
  return kind;
}

// Whether a recursive lock is held: a held lock refuses to be destroyed (2974) and stays as it
// is. A free one would be destroyed, so ask only where the lock should be held, and only while no
// other thread waits for it.
bool StillHeld(void** handle) {
  return CORETLpThreadRecursiveMutexDestroy(handle) == 2974 && *handle != nullptr;
}

// Whether another thread takes a recursive lock now, and releases it again. Should this thread
// still hold the lock after ten seconds, it lets go of it, so that the fault fails the test instead
// of hanging it.
bool AnotherThreadTakes(void** handle) {
  std::future<bool> other = std::async(std::launch::async, [handle] {
    return CORETLpThreadRecursiveMutexLock(handle) == 0 &&
           CORETLpThreadRecursiveMutexUnlock(handle) == 0;
  });
  if (other.wait_for(10s) != std::future_status::ready) {
    while (CORETLpThreadRecursiveMutexUnlock(handle) == 0) {
    }
    other.get();
    return false;
  }
  return other.get();
}

void SpinUntil(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

// A one-way gate a test thread opens for a worker.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;
};

// ---- portability layer ----

TEST(CoretlBlocks, KindTagSitsJustBeforeTheHandleAndDestroyClearsIt) {
  struct Case {
    const char* name;
    int32_t (*init)(void**);
    int32_t (*destroy)(void**);
    int64_t kind;
  };
  const Case cases[] = {
      {"plain mutex", CORETLpThreadSleepMutexInit, CORETLpThreadSleepMutexDestroy, 2},
      {"recursive mutex", CORETLpThreadRecursiveMutexInit, CORETLpThreadRecursiveMutexDestroy, 3},
      {"condition", CORETLpThreadCondInit, CORETLpThreadCondDestroy, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* handle = nullptr;
    ASSERT_EQ(c.init(&handle), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KindBefore(handle), c.kind);
    EXPECT_EQ(c.destroy(&handle), 0);
    EXPECT_EQ(handle, nullptr);
  }
}

TEST(CoretlMisuse, WrongOrMissingHandlesAreRefusedWithTheirStatus) {
  void* none = nullptr;
  void* plain = nullptr;
  void* recursive = nullptr;
  void* cond = nullptr;
  ASSERT_EQ(CORETLpThreadSleepMutexInit(&plain), 0);
  ASSERT_EQ(CORETLpThreadRecursiveMutexInit(&recursive), 0);
  ASSERT_EQ(CORETLpThreadCondInit(&cond), 0);

  EXPECT_EQ(CORETLpThreadSleepMutexLock(&none), 2975);
  EXPECT_EQ(CORETLpThreadSleepMutexUnlock(nullptr), 2976);
  EXPECT_EQ(CORETLpThreadRecursiveMutexLock(&plain), 2975);
  EXPECT_EQ(CORETLpThreadCondSignal(&none), 2977);
  EXPECT_EQ(CORETLpThreadCondBroadcast(&plain), 2977);
  // A condition waits only with a plain mutex.
  EXPECT_EQ(CORETLpThreadCondWait(&cond, &recursive), 2976);
  EXPECT_EQ(CORETLpThreadCondTimedwait(&cond, &recursive, 0.001), 2976);
  EXPECT_EQ(CORETLpThreadCondWait(&cond, &none), 2976);
  EXPECT_EQ(CORETLpThreadCondWait(&none, &plain), 2978);

  // A held recursive lock is not destroyed under its holder.
  ASSERT_EQ(CORETLpThreadRecursiveMutexLock(&recursive), 0);
  EXPECT_EQ(CORETLpThreadRecursiveMutexDestroy(&recursive), 2974);
  EXPECT_NE(recursive, nullptr);
  ASSERT_EQ(CORETLpThreadRecursiveMutexUnlock(&recursive), 0);

  EXPECT_EQ(CORETLpThreadRecursiveMutexDestroy(&recursive), 0);
  EXPECT_EQ(CORETLpThreadSleepMutexDestroy(&plain), 0);
  EXPECT_EQ(CORETLpThreadCondDestroy(&cond), 0);
}

TEST(CoretlThreads, HandleWithoutAJoinableThreadIsRefused) {
  void* handle = nullptr;
  ASSERT_EQ(CORETLpThreadHandleAlloc(&handle), 0);
  int32_t policy = -7;
  int32_t priority = -7;
  EXPECT_EQ(CORETLpThreadJoin(handle), 2972);
  EXPECT_EQ(CORETLpThreadSetPriority(handle, SCHED_OTHER, 0), 10001);
  EXPECT_EQ(CORETLpThreadGetPriority(handle, &policy, &priority), 10001);
  EXPECT_EQ(policy, -7);
  EXPECT_EQ(priority, -7);

  static std::atomic<int> runs{0};
  runs = 0;
  auto body = [](void*) -> void* {
    ++runs;
    return nullptr;
  };
  ASSERT_EQ(CORETLpThreadCreate(handle, nullptr, body), 0);
  // The first thread still has to be joined: the handle is not overwritten.
  EXPECT_EQ(CORETLpThreadCreate(handle, nullptr, body), 2970);
  EXPECT_EQ(CORETLpThreadJoin(handle), 0);
  EXPECT_EQ(CORETLpThreadJoin(handle), 2972);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(CORETLpThreadHandleFree(handle), 0);
}

TEST(CoretlRecursiveMutex, UnlockOfAFreeLockReturns2976AndLeavesItUsable) {
  void* handle = nullptr;
  ASSERT_EQ(CORETLpThreadRecursiveMutexInit(&handle), 0);
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 2976);
  EXPECT_TRUE(AnotherThreadTakes(&handle));

  // Taken twice, the lock needs two unlocks before another thread gets it.
  ASSERT_EQ(CORETLpThreadRecursiveMutexLock(&handle), 0);
  ASSERT_EQ(CORETLpThreadRecursiveMutexLock(&handle), 0);
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 0);
  EXPECT_TRUE(StillHeld(&handle));
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 0);
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 2976);
  EXPECT_TRUE(AnotherThreadTakes(&handle));

  // One unlock too many leaves nothing owed: taken once, the lock is free after one unlock.
  ASSERT_EQ(CORETLpThreadRecursiveMutexLock(&handle), 0);
  EXPECT_TRUE(StillHeld(&handle));
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 0);
  EXPECT_TRUE(AnotherThreadTakes(&handle));
  EXPECT_EQ(CORETLpThreadRecursiveMutexDestroy(&handle), 0);
}

TEST(CoretlRecursiveMutex, OnlyTheHolderCanUnlock) {
  void* handle = nullptr;
  ASSERT_EQ(CORETLpThreadRecursiveMutexInit(&handle), 0);
  ASSERT_EQ(CORETLpThreadRecursiveMutexLock(&handle), 0);
  std::thread other([&] {
    // Another thread's unlock would let a third thread in beside the holder.
    EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 2976);
  });
  other.join();
  EXPECT_EQ(CORETLpThreadRecursiveMutexDestroy(&handle), 2974);  // still held by this thread
  EXPECT_NE(handle, nullptr);
  // Still taken once: one unlock lets another thread in.
  EXPECT_EQ(CORETLpThreadRecursiveMutexUnlock(&handle), 0);
  EXPECT_TRUE(AnotherThreadTakes(&handle));
  EXPECT_EQ(CORETLpThreadRecursiveMutexDestroy(&handle), 0);
}

TEST(CoretlDeadline, MicrosecondOverflowCarriesIntoSeconds) {
  struct Case {
    int64_t now_s, now_us;
    double timeout;
    int64_t want_s, want_ns;
  };
  const Case cases[] = {
      {100, 0, 2.25, 102, 250000000},     {100, 499999, 0.5, 100, 999999000},
      {100, 500000, 0.5, 101, 0},         {100, 999999, 1.75, 102, 749999000},
      {100, 999999, 0.0, 100, 999999000}, {1700000000, 750000, 0.25, 1700000001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now_s << "s " << c.now_us << "us + " << c.timeout);
    int64_t s = -1;
    int64_t ns = -1;
    CORETLComputeDeadline(c.now_s, c.now_us, c.timeout, &s, &ns);
    EXPECT_EQ(s, c.want_s);
    EXPECT_EQ(ns, c.want_ns);
  }
  // Time-outs beyond any representable deadline still give a valid one in the future.
  for (double huge : {1e300, std::numeric_limits<double>::infinity()}) {
    int64_t s = -1;
    int64_t ns = -1;
    CORETLComputeDeadline(100, 999999, huge, &s, &ns);
    EXPECT_GT(s, int64_t{1000000000});
    EXPECT_GE(ns, 0);
    EXPECT_LE(ns, 999999999);
  }
}

// ---- counters and locks ----

TEST(AtomicCounter, ReturnsNewValuesAndLosesNoConcurrentChange) {
  AtomicCounter counter;
  long bare = 0;
  EXPECT_EQ(++counter, 1);
  EXPECT_EQ(--counter, 0);
  EXPECT_EQ(AtomicIncrement(&bare), 1);
  EXPECT_EQ(AtomicDecrement(&bare), 0);

  constexpr int kPerThread = 50000;
  auto work = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      ++counter;
      AtomicIncrement(&bare);
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter.Value(), 2 * kPerThread);
  EXPECT_EQ(bare, 2 * kPerThread);
}

TEST(SimpleLock, OwnerKeepsTheLockUntilItsLastUnlock) {
  SimpleLock lock;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(lock.Lock(), 0);

  std::atomic<bool> started{false};
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    started = true;
    EXPECT_EQ(lock.Lock(), 0);
    acquired = true;
    EXPECT_EQ(lock.Unlock(), 0);
  });
  SpinUntil(started);
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(20ms);  // a chance for a faulty lock to let the other one in
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(lock.Unlock(), 0);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(lock.Unlock(), 0);
  other.join();
  EXPECT_TRUE(acquired.load());
  // Free again: this thread takes it at once.
  EXPECT_EQ(lock.Lock(), 0);
  EXPECT_EQ(lock.Unlock(), 0);
}

TEST(SimpleLock, NestedHoldersOnFourThreadsExcludeEachOther) {
  // Four threads keep each other waiting often, so sleeping and waking are exercised too: a lost
  // wake-up hangs the test, a lock that lets two in loses increments.
  SimpleLock lock;
  int64_t shared = 0;  // guarded by lock only
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10000;
  auto work = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      ScopeLock<SimpleLock> outer(lock);
      ScopeLock<SimpleLock> inner(lock);
      const int64_t seen = shared;
      shared = seen + 1;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared, kThreads * kPerThread);
}

TEST(ScopeLock, UnlocksOnlyWhatItLocked) {
  struct StatusLockable {
    int32_t status;
    int unlocks = 0;
    int32_t Lock() { return status; }
    int32_t Unlock() {
      ++unlocks;
      return 0;
    }
  };
  struct VoidLockable {
    int unlocks = 0;
    void Lock() {}
    void Unlock() { ++unlocks; }
  };
  StatusLockable ok{0};
  StatusLockable failed{2975};
  VoidLockable plain;
  {
    ScopeLock<StatusLockable> a(ok);
    ScopeLock<StatusLockable> b(failed);
    ScopeLock<VoidLockable> c(plain);
  }
  EXPECT_EQ(ok.unlocks, 1);
  EXPECT_EQ(failed.unlocks, 0);
  EXPECT_EQ(plain.unlocks, 1);
}

// ---- ConditionVariable ----

class ConditionVariableTest : public testing::Test {
 protected:
  // Runs `wait` on a second thread, with the object locked, and returns once that thread is
  // inside the wait: it marks itself under the lock, and the lock is free again only while it
  // waits. With `until_ready` the waiter waits again after a wake-up that left ready_ false, as
  // callers do; otherwise the first result is kept, so that an abort must show in it directly.
  std::thread StartWaiter(WaitResult (*wait)(ConditionVariable&), WaitResult* result,
                          bool until_ready = false) {
    std::atomic<bool> waiting{false};
    std::thread waiter([this, wait, result, until_ready, &waiting] {
      ScopeLock<ConditionVariable> lock(cv_);
      waiting = true;
      do {
        *result = wait(cv_);
      } while (until_ready && *result == WaitSignaled && !ready_);
    });
    SpinUntil(waiting);
    ScopeLock<ConditionVariable> lock(cv_);
    return waiter;
  }

  ConditionVariable cv_;
  bool ready_ = false;  // guarded by cv_
};

TEST_F(ConditionVariableTest, TimedWaitExpiresWithoutSignal) {
  ScopeLock<ConditionVariable> lock(cv_);
  const auto start = std::chrono::steady_clock::now();
  WaitResult result;
  do {
    result = cv_.TimedWait(0.0015);
  } while (result == WaitSignaled);  // a spurious wake-up
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, WaitTimedOut);
  EXPECT_GE(waited, 1ms);
  EXPECT_EQ(cv_.TimedWait(0.0), WaitTimedOut);
}

struct WaitCase {
  const char* name;
  WaitResult (*wait)(ConditionVariable&);
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

class WaitUntilSignalled : public ConditionVariableTest,
                           public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitUntilSignalled, ReturnsSignaledOnlyOnceSignalled) {
  WaitResult result = WaitFailed;
  std::thread waiter = StartWaiter(GetParam().wait, &result, /*until_ready=*/true);
  {
    ScopeLock<ConditionVariable> lock(cv_);
    ready_ = true;
    cv_.Signal();
  }
  waiter.join();
  EXPECT_EQ(result, WaitSignaled);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitUntilSignalled,
    testing::Values(
        WaitCase{"Wait", [](ConditionVariable& cv) { return cv.Wait(); }},
        WaitCase{"TimedWaitNegative", [](ConditionVariable& cv) { return cv.TimedWait(-1.0); }},
        WaitCase{"TimedWaitHour", [](ConditionVariable& cv) { return cv.TimedWait(3600.0); }},
        WaitCase{"TimedWaitHuge", [](ConditionVariable& cv) { return cv.TimedWait(1e300); }},
        WaitCase{"TimedWaitInfinite",
                 [](ConditionVariable& cv) {
                   return cv.TimedWait(std::numeric_limits<double>::infinity());
                 }},
        WaitCase{"TimedWaitNaN",
                 [](ConditionVariable& cv) {
                   return cv.TimedWait(std::numeric_limits<double>::quiet_NaN());
                 }}),
    [](const testing::TestParamInfo<WaitCase>& param_info) { return param_info.param.name; });

TEST_F(ConditionVariableTest, AbortOneBeforeWaitingAbortsExactlyTheNextWait) {
  ScopeLock<ConditionVariable> lock(cv_);
  cv_.AbortOne();
  EXPECT_EQ(cv_.Wait(), WaitAborted);
  EXPECT_EQ(cv_.TimedWait(0.001), WaitTimedOut);

  cv_.AbortOne();
  cv_.AbortOne();
  EXPECT_TRUE(cv_.TryConsumeAbort());
  EXPECT_EQ(cv_.TimedWait(60.0), WaitAborted);
  EXPECT_FALSE(cv_.TryConsumeAbort());

  cv_.AbortOne();
  cv_.Restore();
  EXPECT_FALSE(cv_.TryConsumeAbort());
}

TEST_F(ConditionVariableTest, AbortOneWakesABlockedWaiter) {
  WaitResult result = WaitFailed;
  std::thread waiter = StartWaiter([](ConditionVariable& cv) { return cv.Wait(); }, &result);
  {
    ScopeLock<ConditionVariable> lock(cv_);
    cv_.AbortOne();
  }
  waiter.join();
  EXPECT_EQ(result, WaitAborted);
  ScopeLock<ConditionVariable> lock(cv_);
  EXPECT_FALSE(cv_.TryConsumeAbort());  // consumed by the waiter
}

TEST_F(ConditionVariableTest, AbortAllWakesEveryWaiterAndHoldsUntilRestore) {
  auto wait = [](ConditionVariable& cv) { return cv.Wait(); };
  WaitResult first = WaitFailed;
  WaitResult second = WaitFailed;
  std::thread a = StartWaiter(wait, &first);
  std::thread b = StartWaiter(wait, &second);
  {
    ScopeLock<ConditionVariable> lock(cv_);
    cv_.AbortAll();
  }
  a.join();
  b.join();
  EXPECT_EQ(first, WaitAborted);
  EXPECT_EQ(second, WaitAborted);

  ScopeLock<ConditionVariable> lock(cv_);
  EXPECT_EQ(cv_.Wait(), WaitAborted);
  EXPECT_EQ(cv_.TimedWait(60.0), WaitAborted);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(cv_.TryConsumeAbort());
  cv_.Restore();
  EXPECT_FALSE(cv_.TryConsumeAbort());
  EXPECT_EQ(cv_.TimedWait(0.001), WaitTimedOut);
}

// ---- threads ----

struct Worker {
  void Run() {
    ++runs;
    entered = true;
    gate.Pass();
  }
  void Count() { ++runs; }
  std::atomic<int> runs{0};
  std::atomic<bool> entered{false};
  Gate gate;
};

void ExpectPriority(SimpleThread& thread, int want_policy, int want_priority) {
  int policy = -1;
  int priority = -1;
  ASSERT_TRUE(thread.GetPriority(policy, priority));
  EXPECT_EQ(policy, want_policy);
  EXPECT_EQ(priority, want_priority);
}

TEST(SimpleThread, PriorityConfiguredBeforeTheStartTakesEffectWhenItStarts) {
  Worker worker;
  MemFunThread thread(&Worker::Run, &worker);
  ExpectPriority(thread, 0, 0);
  // SCHED_BATCH needs no privilege and differs from the default, so seeing it on the running
  // thread shows that the configuration was applied at the start.
  EXPECT_TRUE(thread.SetPriority(SCHED_BATCH, 0));
  ExpectPriority(thread, SCHED_BATCH, 0);

  ASSERT_TRUE(thread.CreateThread());
  SpinUntil(worker.entered);
  ExpectPriority(thread, SCHED_BATCH, 0);
  EXPECT_TRUE(thread.SetPriority(SCHED_OTHER, 0));
  ExpectPriority(thread, SCHED_OTHER, 0);
  // Real-time scheduling usually needs privileges: either refused or really in force.
  if (thread.SetPriority(SCHED_FIFO, 1)) {
    ExpectPriority(thread, SCHED_FIFO, 1);
  } else {
    ExpectPriority(thread, SCHED_OTHER, 0);
  }
  EXPECT_FALSE(thread.SetPriority(12345, 0));
  worker.gate.Open();
  thread.JoinThread();

  // The configuration survives the join until it is reset.
  ExpectPriority(thread, 12345, 0);
  thread.ResetThreadConfiguration();
  ExpectPriority(thread, 0, 0);
}

TEST(SimpleThread, PriorityThatCannotBeAppliedDoesNotStopTheStart) {
  Worker worker;
  MemFunThread thread(&Worker::Count, &worker);
  EXPECT_TRUE(thread.SetPriority(12345, 0));
  ASSERT_TRUE(thread.CreateThread());
  thread.JoinThread();
  EXPECT_EQ(worker.runs.load(), 1);
}

TEST(MemFunThread, CanBeStartedAgainAfterAJoinAndCallsTheMemberOncePerRun) {
  Worker worker;
  MemFunThread thread(&Worker::Count, &worker);
  EXPECT_FALSE(thread.IsStarted());
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_TRUE(thread.IsStarted());
    thread.JoinThread();
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(worker.runs.load(), run);
  }
}

TEST(SimpleThreadDeathTest, MisuseStopsTheProcessNamingTheCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Worker worker;
        MemFunThread thread(&Worker::Count, &worker);
        thread.CreateThread();
        thread.CreateThread();
      },
      "!thread_started");
  EXPECT_DEATH(
      {
        Worker worker;
        MemFunThread thread(&Worker::Count, &worker);
        thread.JoinThread();
      },
      "thread_started");
  EXPECT_DEATH(
      {
        Worker worker;
        MemFunThread thread(&Worker::Run, &worker);
        thread.CreateThread();
        SpinUntil(worker.entered);
      },  // destroyed while its body still runs
      "!thread_started");
  EXPECT_DEATH(MemFunThread(&Worker::Count, static_cast<Worker*>(nullptr)), "inst != NULL");
}

}  // namespace
