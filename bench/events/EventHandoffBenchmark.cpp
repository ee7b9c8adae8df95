// Hand-off latency of an event queue: the time from just before one thread adds an entry to the
// moment a GetData blocked in another thread returns with it.
//
// Two threads play ping-pong over two queues: the main thread stamps the time into an entry and
// adds it to the request queue, an echo thread blocked in GetData takes it, records the latency
// and sends the entry back over the reply queue. The baseline is the same ping-pong over a bare
// std::mutex + std::condition_variable + std::deque. The samples are one-way latencies; the
// benchmarks report their median and 99th percentile.
//
// BM_HandoffVsCondVar measures them in the same run, interleaved in blocks so that load changes on
// the machine hit all alike, and reports the ratios event / bare (1.0: as fast as the bare
// hand-off). BM_EventHandoff and BM_CondVarHandoff time each alone, one round trip per iteration.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLEvent.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An event kind over time stamps.
class StampEvent : public GenTLEventImpl<int64_t> {
 public:
  EVENT_TYPE GetEventType() const override { return EVENT_MODULE; }
  size_t GetMaxEventSize() const override { return sizeof(int64_t); }
  size_t GetMaxValueSize() const override { return sizeof(int64_t); }
  GC_ERROR GetDataInfo(const void*, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*,
                       size_t*) const override {
    return GC_ERR_NOT_IMPLEMENTED;
  }

 protected:
  GC_ERROR DoGetData(const int64_t& entry, void* buffer, size_t* size) override {
    if (*size < sizeof(entry)) return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, "too small");
    memcpy(buffer, &entry, sizeof(entry));
    *size = sizeof(entry);
    return RetOK();
  }
};

// A registered event: Push adds an entry, Pop blocks in GetData until one comes.
class EventChannel {
 public:
  EventChannel() {
    event_.PostConstruct();
    event_.Open();
  }
  ~EventChannel() { event_.Close(); }
  void Push(int64_t value) { event_.AddEventData(value); }
  int64_t Pop() {
    int64_t value = -1;
    size_t size = sizeof(value);
    if (event_.GetData(&value, &size, GENTL_INFINITE) != GC_ERR_SUCCESS) return -1;
    return value;
  }

 private:
  StampEvent event_;
};

// The baseline: the same over the standard library's primitives. The usual hand-off wakes the
// waiter after unlocking; the event queue signals while it holds its mutex (so that a waiter can
// never miss an entry whatever the caller does next), which the second variant copies to show
// what that alone costs.
template <bool kNotifyUnderLock>
class BareChannelT {
 public:
  void Push(int64_t value) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(value);
    if constexpr (kNotifyUnderLock) {
      cv_.notify_one();
    } else {
      lock.unlock();
      cv_.notify_one();
    }
  }
  int64_t Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty(); });
    const int64_t value = queue_.front();
    queue_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<int64_t> queue_;
};
using BareChannel = BareChannelT<false>;
using BareUnderLockChannel = BareChannelT<true>;

template <class Channel>
class PingPong {
 public:
  explicit PingPong(size_t expected_samples) {
    samples_.reserve(expected_samples);
    echo_ = std::thread([this] {
      for (;;) {
        const int64_t sent = request_.Pop();
        if (sent < 0) return;
        samples_.push_back(NowNs() - sent);
        reply_.Push(sent);
      }
    });
  }
  ~PingPong() { Stop(); }
  PingPong(const PingPong&) = delete;
  PingPong& operator=(const PingPong&) = delete;

  void RoundTrip() {
    request_.Push(NowNs());
    benchmark::DoNotOptimize(reply_.Pop());
  }
  // Ends the echo thread; the samples may be read afterwards.
  void Stop() {
    if (!echo_.joinable()) return;
    request_.Push(-1);
    echo_.join();
  }
  const std::vector<int64_t>& Samples() const { return samples_; }

 private:
  Channel request_;
  Channel reply_;
  std::vector<int64_t> samples_;  // written by the echo thread only, read after Stop
  std::thread echo_;
};

// The q-quantile of `samples` in microseconds (nearest rank).
double QuantileUs(std::vector<int64_t> samples, double q) {
  if (samples.empty()) return 0.0;
  const size_t rank = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
  std::nth_element(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(rank), samples.end());
  return static_cast<double>(samples[rank]) / 1e3;
}

template <class Channel>
void RunAlone(benchmark::State& state) {
  PingPong<Channel> ping_pong(1 << 20);
  for (auto _ : state) ping_pong.RoundTrip();
  ping_pong.Stop();
  state.counters["median_us"] = QuantileUs(ping_pong.Samples(), 0.5);
  state.counters["p99_us"] = QuantileUs(ping_pong.Samples(), 0.99);
}

void BM_EventHandoff(benchmark::State& state) {
  RunAlone<EventChannel>(state);
}
BENCHMARK(BM_EventHandoff)->UseRealTime();

void BM_CondVarHandoff(benchmark::State& state) {
  RunAlone<BareChannel>(state);
}
BENCHMARK(BM_CondVarHandoff)->UseRealTime();

void BM_HandoffVsCondVar(benchmark::State& state) {
  constexpr int kBlocks = 20;
  constexpr int kPerBlock = 1000;
  for (auto _ : state) {
    PingPong<EventChannel> event(kBlocks * kPerBlock);
    PingPong<BareChannel> bare(kBlocks * kPerBlock);
    PingPong<BareUnderLockChannel> bare_under_lock(kBlocks * kPerBlock);
    for (int block = 0; block < kBlocks; ++block) {
      // Rotate which one goes first.
      for (int turn = 0; turn < 3; ++turn) {
        switch ((block + turn) % 3) {
          case 0:
            for (int i = 0; i < kPerBlock; ++i) event.RoundTrip();
            break;
          case 1:
            for (int i = 0; i < kPerBlock; ++i) bare.RoundTrip();
            break;
          default:
            for (int i = 0; i < kPerBlock; ++i) bare_under_lock.RoundTrip();
            break;
        }
      }
    }
    event.Stop();
    bare.Stop();
    bare_under_lock.Stop();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double event_median = QuantileUs(event.Samples(), 0.5);
    const double event_p99 = QuantileUs(event.Samples(), 0.99);
    const double bare_median = QuantileUs(bare.Samples(), 0.5);
    const double bare_p99 = QuantileUs(bare.Samples(), 0.99);
    const double locked_median = QuantileUs(bare_under_lock.Samples(), 0.5);
    const double locked_p99 = QuantileUs(bare_under_lock.Samples(), 0.99);
    state.counters["event_median_us"] = event_median;
    state.counters["event_p99_us"] = event_p99;
    state.counters["bare_median_us"] = bare_median;
    state.counters["bare_p99_us"] = bare_p99;
    state.counters["median_ratio"] = ratio(event_median, bare_median);
    state.counters["p99_ratio"] = ratio(event_p99, bare_p99);
    // Against the bare hand-off that also signals under its lock.
    state.counters["median_ratio_ul"] = ratio(event_median, locked_median);
    state.counters["p99_ratio_ul"] = ratio(event_p99, locked_p99);
  }
}
BENCHMARK(BM_HandoffVsCondVar)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
