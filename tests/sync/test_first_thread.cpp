// A lock taken while the process still runs a single thread, as a consumer does when it opens the
// library before starting any thread of its own: the first thread started later must still find it
// held, sleep, and be woken by the last unlock. Its own executable, so that no other test has
// started a thread before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SyncObjects.h"

namespace {

using namespace std::chrono_literals;

TEST(FirstThread, LockTakenBeforeItExcludesAndWakesTheNewThread) {
  SimpleLock lock;
  ASSERT_EQ(lock.Lock(), 0);
  ASSERT_EQ(lock.Lock(), 0);  // re-entered, still without a second thread

  std::atomic<bool> acquired{false};
  std::thread other([&] {
    EXPECT_EQ(lock.Lock(), 0);
    acquired = true;
    EXPECT_EQ(lock.Unlock(), 0);
  });
  std::this_thread::sleep_for(30ms);  // a chance for a faulty lock to let the other one in
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(lock.Unlock(), 0);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(lock.Unlock(), 0);  // the last unlock must wake the sleeping thread
  other.join();
  EXPECT_TRUE(acquired.load());
}

}  // namespace
