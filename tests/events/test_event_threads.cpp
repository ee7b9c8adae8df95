// GetData blocked in other threads: wake-up on a new entry, kill, unregistration, time-out, and
// many producers and consumers at once. A test thread waits for the consumers to be inside their
// wait (GetNumWaiting) before it acts, so every case exercises a real wake-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "event_test_support.h"

namespace event_test {
namespace {

struct Received {
  GC_ERROR status = GC_ERR_ERROR;
  int value = -1;
  std::string error;
};

Received Fetch(IntEvent& event, uint64_t timeout) {
  Received received;
  size_t size = sizeof(received.value);
  received.status = event.GetData(&received.value, &size, timeout);
  if (received.status != GC_ERR_SUCCESS) received.error = LastError();
  return received;
}

std::future<Received> FetchAsync(IntEvent& event, uint64_t timeout) {
  return std::async(std::launch::async, [&event, timeout] { return Fetch(event, timeout); });
}

TEST(EventThreads, BlockedGetDataWakesOnAdd) {
  // Infinite and (long) finite waits alike.
  for (uint64_t timeout : {uint64_t{GENTL_INFINITE}, uint64_t{60000}}) {
    SCOPED_TRACE(timeout);
    OpenEvent<IntEvent> event;
    std::future<Received> consumer = FetchAsync(*event, timeout);
    CloseOnExit<IntEvent> guard(*event);
    ASSERT_TRUE(WaitUntilWaiting(*event, 1));
    ASSERT_TRUE(event->AddEventData(42));
    const Received received = consumer.get();
    EXPECT_EQ(received.status, GC_ERR_SUCCESS);
    EXPECT_EQ(received.value, 42);
    EXPECT_EQ(event->GetQueueSize(), 0u);
    EXPECT_EQ(event->GetNumDelivered(), 1u);
  }
}

TEST(EventThreads, KillWakesExactlyOneWaiter) {
  for (uint64_t timeout : {uint64_t{GENTL_INFINITE}, uint64_t{60000}}) {
    SCOPED_TRACE(timeout);
    OpenEvent<IntEvent> event;
    std::future<Received> first = FetchAsync(*event, timeout);
    std::future<Received> second = FetchAsync(*event, timeout);
    CloseOnExit<IntEvent> guard(*event);
    ASSERT_TRUE(WaitUntilWaiting(*event, 2));

    event->Kill();
    // One of the two returns aborted; the other keeps waiting and gets the next entry (a kill
    // that woke both would show as two aborts below).
    ASSERT_TRUE(SpinUntil([&] { return event->GetNumWaiting() <= 1; }));
    event->AddEventData(5);
    std::vector<Received> results = {first.get(), second.get()};
    std::sort(results.begin(), results.end(),
              [](const Received& a, const Received& b) { return a.status > b.status; });
    EXPECT_EQ(results[0].status, GC_ERR_SUCCESS);
    EXPECT_EQ(results[0].value, 5);
    EXPECT_EQ(results[1].status, GC_ERR_ABORT);
    EXPECT_EQ(results[1].error, Err(GC_ERR_ABORT, "GetEventData: wait operation aborted"));
  }
}

TEST(EventThreads, CloseWakesAllAndReregistrationWorks) {
  OpenEvent<IntEvent> event;
  std::vector<std::future<Received>> waiters;
  waiters.push_back(FetchAsync(*event, GENTL_INFINITE));
  waiters.push_back(FetchAsync(*event, GENTL_INFINITE));
  waiters.push_back(FetchAsync(*event, 60000));
  CloseOnExit<IntEvent> guard(*event);
  ASSERT_TRUE(WaitUntilWaiting(*event, 3));

  ASSERT_EQ(event->Close(), GC_ERR_SUCCESS);
  for (std::future<Received>& waiter : waiters) {
    const Received received = waiter.get();
    EXPECT_EQ(received.status, GC_ERR_ABORT);
    EXPECT_EQ(received.error, Err(GC_ERR_ABORT, "GetEventData: wait operation aborted"));
  }

  // Registered again, a new wait works normally.
  ASSERT_EQ(event->Open(), GC_ERR_SUCCESS);
  std::future<Received> consumer = FetchAsync(*event, GENTL_INFINITE);
  CloseOnExit<IntEvent> reopened_guard(*event);
  ASSERT_TRUE(WaitUntilWaiting(*event, 1));
  event->AddEventData(8);
  const Received received = consumer.get();
  EXPECT_EQ(received.status, GC_ERR_SUCCESS);
  EXPECT_EQ(received.value, 8);
}

TEST(EventThreads, KilledWaiterThenNewWaitWorks) {
  OpenEvent<IntEvent> event;
  std::future<Received> killed = FetchAsync(*event, GENTL_INFINITE);
  CloseOnExit<IntEvent> guard(*event);
  ASSERT_TRUE(WaitUntilWaiting(*event, 1));
  event->Kill();
  EXPECT_EQ(killed.get().status, GC_ERR_ABORT);

  // The kill was consumed by that waiter: the next wait is not aborted.
  std::future<Received> next = FetchAsync(*event, GENTL_INFINITE);
  CloseOnExit<IntEvent> next_guard(*event);
  ASSERT_TRUE(WaitUntilWaiting(*event, 1));
  event->AddEventData(3);
  EXPECT_EQ(next.get().status, GC_ERR_SUCCESS);
}

TEST(EventThreads, FiniteTimeoutExpires) {
  OpenEvent<IntEvent> event;
  const Received received = Fetch(*event, 20);
  EXPECT_EQ(received.status, GC_ERR_TIMEOUT);
  EXPECT_EQ(received.error, Err(GC_ERR_TIMEOUT, "GetEventData: wait operation timed out"));
  // An entry that arrives afterwards is still there for the next call.
  event->AddEventData(1);
  EXPECT_EQ(Fetch(*event, 20).status, GC_ERR_SUCCESS);
}

TEST(EventThreads, FiniteWaitersShareEntries) {
  // Two finite waiters, entries one at a time: whichever waiter finds the queue empty after a
  // wake-up keeps waiting for the rest of its time instead of taking from an empty queue.
  OpenEvent<IntEvent> event;
  std::future<Received> first = FetchAsync(*event, 60000);
  std::future<Received> second = FetchAsync(*event, 60000);
  CloseOnExit<IntEvent> guard(*event);
  ASSERT_TRUE(WaitUntilWaiting(*event, 2));
  event->AddEventData(1);
  ASSERT_TRUE(SpinUntil([&] { return event->GetQueueSize() == 0 && event->GetNumWaiting() == 1; }));
  event->AddEventData(2);
  const Received a = first.get();
  const Received b = second.get();
  EXPECT_EQ(a.status, GC_ERR_SUCCESS);
  EXPECT_EQ(b.status, GC_ERR_SUCCESS);
  EXPECT_EQ(a.value + b.value, 3);
}

TEST(EventThreads, ProducersAndConsumersLoseAndDuplicateNothing) {
  constexpr int kPerProducer = 2000;
  constexpr int kProducers = 2;
  constexpr int kConsumers = 3;
  OpenEvent<IntEvent> event;

  std::vector<std::future<std::vector<int>>> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.push_back(std::async(std::launch::async, [&event, c] {
      std::vector<int> got;
      // A mix of infinite and finite waits; a time-out just means trying again.
      const uint64_t timeout = c == 0 ? GENTL_INFINITE : 5;
      for (;;) {
        const Received received = Fetch(*event, timeout);
        if (received.status == GC_ERR_SUCCESS) {
          got.push_back(received.value);
        } else if (received.status != GC_ERR_TIMEOUT) {
          EXPECT_EQ(received.status, GC_ERR_ABORT);
          return got;
        }
      }
    }));
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&event, p] {
      for (int i = 0; i < kPerProducer; ++i) event->AddEventData(p * kPerProducer + i);
    });
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_TRUE(SpinUntil([&] { return event->GetNumDelivered() == kProducers * kPerProducer; }));
  event->Close();

  std::vector<int> all;
  for (auto& consumer : consumers) {
    std::vector<int> got = consumer.get();
    // Each producer's entries arrive in order at every single consumer.
    for (int p = 0; p < kProducers; ++p) {
      int last = -1;
      for (int value : got) {
        if (value / kPerProducer != p) continue;
        EXPECT_LT(last, value);
        last = value;
      }
    }
    all.insert(all.end(), got.begin(), got.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kProducers * kPerProducer));
  for (int i = 0; i < kProducers * kPerProducer; ++i) ASSERT_EQ(all[i], i);
  EXPECT_EQ(event->GetNumFired(), static_cast<uint64_t>(kProducers * kPerProducer));
}

}  // namespace
}  // namespace event_test
