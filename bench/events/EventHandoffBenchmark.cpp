// Hand-off latency of an event queue: one thread adds an entry, another returns from a blocking
// GetData with it. Measured as a ping-pong between two threads over two event queues, so every
// iteration is one round trip (two hand-offs). The baseline is the same ping-pong over a bare
// std::mutex + std::condition_variable + std::deque, measured in the same run; the counter
// vs_condvar of the event benchmark is the time ratio (1.0: as fast as the bare hand-off).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "ErrorHandling.h"
#include "GenTLEvent.h"

namespace {

class IntEvent : public GenTLEventImpl<int> {
 public:
  EVENT_TYPE GetEventType() const override { return EVENT_MODULE; }
  size_t GetMaxEventSize() const override { return sizeof(int); }
  size_t GetMaxValueSize() const override { return sizeof(int); }
  GC_ERROR GetDataInfo(const void*, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*,
                       size_t*) const override {
    return GC_ERR_NOT_IMPLEMENTED;
  }

 protected:
  GC_ERROR DoGetData(const int& entry, void* buffer, size_t* size) override {
    if (*size < sizeof(int)) return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, "too small");
    memcpy(buffer, &entry, sizeof(int));
    *size = sizeof(int);
    return RetOK();
  }
};

// Two registered event queues and an echo thread that sends every request back as a reply.
class EventPingPong {
 public:
  EventPingPong() {
    for (IntEvent* event : {&request_, &reply_}) {
      event->PostConstruct();
      event->Open();
    }
    echo_ = std::thread([this] {
      for (;;) {
        int value = 0;
        size_t size = sizeof(value);
        if (request_.GetData(&value, &size, GENTL_INFINITE) != GC_ERR_SUCCESS) return;
        reply_.AddEventData(value);
      }
    });
  }
  ~EventPingPong() {
    request_.Kill();
    echo_.join();
    request_.Close();
    reply_.Close();
  }
  void RoundTrip(int value) {
    request_.AddEventData(value);
    int got = 0;
    size_t size = sizeof(got);
    reply_.GetData(&got, &size, GENTL_INFINITE);
    benchmark::DoNotOptimize(got);
  }

 private:
  IntEvent request_;
  IntEvent reply_;
  std::thread echo_;
};

// The same over the standard library's primitives.
class BareQueue {
 public:
  void Push(int value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(value);
    }
    cv_.notify_one();
  }
  // -1 ends the echo thread.
  int Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty(); });
    const int value = queue_.front();
    queue_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<int> queue_;
};

class BarePingPong {
 public:
  BarePingPong() {
    echo_ = std::thread([this] {
      for (;;) {
        const int value = request_.Pop();
        if (value < 0) return;
        reply_.Push(value);
      }
    });
  }
  ~BarePingPong() {
    request_.Push(-1);
    echo_.join();
  }
  void RoundTrip(int value) {
    request_.Push(value);
    benchmark::DoNotOptimize(reply_.Pop());
  }

 private:
  BareQueue request_;
  BareQueue reply_;
  std::thread echo_;
};

template <class PingPong>
double SecondsPerRoundTrip(int64_t round_trips) {
  PingPong ping_pong;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < round_trips; ++i) ping_pong.RoundTrip(static_cast<int>(i & 0xFFFF));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(round_trips);
}

void BM_EventHandoff(benchmark::State& state) {
  int64_t round_trips = 0;
  {
    EventPingPong ping_pong;
    for (auto _ : state) ping_pong.RoundTrip(static_cast<int>(round_trips++ & 0xFFFF));
  }
  // The ratio comes from a second, paired measurement: the bare and the event ping-pong with the
  // same number of round trips, one right after the other.
  const int64_t paired = std::max<int64_t>(round_trips, 1000);
  const double bare_s = SecondsPerRoundTrip<BarePingPong>(paired);
  const double event_s = SecondsPerRoundTrip<EventPingPong>(paired);
  state.counters["handoff_us"] = event_s / 2 * 1e6;
  state.counters["bare_handoff_us"] = bare_s / 2 * 1e6;
  state.counters["vs_condvar"] = event_s / bare_s;
}
BENCHMARK(BM_EventHandoff)->UseRealTime();

void BM_CondVarHandoff(benchmark::State& state) {
  BarePingPong ping_pong;
  int value = 0;
  for (auto _ : state) ping_pong.RoundTrip(value++ & 0xFFFF);
}
BENCHMARK(BM_CondVarHandoff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
