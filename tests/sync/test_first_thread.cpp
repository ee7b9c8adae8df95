// Locks and reference counts across the moment a process starts its first thread: before it, they
// skip their atomic instructions; a lock taken then must still exclude, and wake, the threads
// that come later. Its own executable, so that no other test has started a thread before.
#include <gtest/gtest.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SmartPointers.h"
#include "SyncObjects.h"

namespace {

using namespace std::chrono_literals;

struct Probe {
  explicit Probe(std::atomic<int>* counter) : destroyed(counter) {}
  ~Probe() { ++*destroyed; }
  std::atomic<int>* destroyed;
};

TEST(FirstThread, LockTakenBeforeItExcludesAndWakesTheNewThread) {
  if (__libc_single_threaded == 0) GTEST_SKIP() << "a thread ran before this test";
  SimpleLock lock;
  ASSERT_EQ(lock.Lock(), 0);
  ASSERT_EQ(lock.Lock(), 0);  // re-entered, still without a thread
  std::atomic<int> destroyed{0};
  SharedPointer<Probe> shared = MakeSharedPointer<Probe>(&destroyed);
  SharedPointer<Probe> copy = shared;  // counted without a thread, released with one

  std::atomic<bool> acquired{false};
  std::thread other([&, copy] {
    EXPECT_EQ(lock.Lock(), 0);
    acquired = true;
    EXPECT_EQ(copy->destroyed, &destroyed);
    EXPECT_EQ(lock.Unlock(), 0);
  });
  EXPECT_EQ(__libc_single_threaded, 0);
  std::this_thread::sleep_for(30ms);  // a chance for a faulty lock to let the other one in
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(lock.Unlock(), 0);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(lock.Unlock(), 0);  // the last unlock must wake the sleeping thread
  other.join();
  EXPECT_TRUE(acquired.load());
  copy.reset();
  EXPECT_EQ(destroyed.load(), 0);
  shared.reset();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
