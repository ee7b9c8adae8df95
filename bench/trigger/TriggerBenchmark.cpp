// Software trigger and feature access during captures, through the exported GenTL functions of the
// built producer:
//   - feature-read latency while streaming with the realistic capture time: a thread streams
//     (Continuous, three buffers, each queued again as soon as it arrives) while another reads
//     Gain with GCReadPort on the remote port, one read about every millisecond, so that the reads
//     fall on every moment of the capture cycle. The 99th percentile of the read time against the
//     capture period, the mean interval between the frames delivered meanwhile. Target: at most
//     0.05 (a read never waits for the capture in progress).
//   - trigger-to-delivery time with the simulator in zero-latency mode: from the write of
//     TriggerSoftware (TriggerMode On, acquisition started, three buffers queued) until
//     EventGetData returns the frame, against a direct SDK loop in this process that captures
//     one cloud with the same settings on a camera of its own and copies it out into the same
//     three planar arrays in user code. Both sides run in alternating blocks; the figure is the
//     median over the pairs of blocks of the ratio of their medians. Target: at most 1.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchSupport.h"
#include "../common/DirectSdkLoop.h"
#include "../common/GenTLConsumer.h"
#include "Morlo/Morlo.h"

namespace {

using morlo_bench::Bound;
using morlo_bench::BufferMemory;
using morlo_bench::CameraHandles;
using morlo_bench::Consumer;
using morlo_bench::DirectLoop;
using morlo_bench::kDirectSerial;

constexpr size_t kBuffers = 3;

constexpr uint64_t kRegAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");
constexpr uint16_t kContinuous = 1;
constexpr uint64_t kRegGain = MorloGenTL::CameraRegisterAddress("Gain_Val");
constexpr uint64_t kRegTriggerMode = MorloGenTL::CameraRegisterAddress("TriggerMode_Val");
constexpr uint64_t kRegTriggerSoftware = MorloGenTL::CameraRegisterAddress("TriggerSoftware_Val");
constexpr uint32_t kTriggerModeOn = 1;

constexpr const char* kReadRatio = "feature_read_p99_vs_capture_period";
constexpr const char* kTriggerRatio = "trigger_to_delivery_vs_direct_sdk";

// The library open with the default camera, three buffers announced and queued.
struct Rig {
  Rig() {
    if (!consumer.Open() || !consumer.OpenCamera(morlo_bench::kDefaultSerial, &camera)) {
      error = consumer.Error();
      return;
    }
    memory.emplace(kBuffers * camera.payload);
    if (!consumer.AnnounceAndQueue(&camera, memory->data.get(), kBuffers)) error = consumer.Error();
  }
  std::optional<BufferMemory> memory;  // released only after the library is closed
  Consumer consumer;
  CameraHandles camera;
  std::string error;  // empty while the rig is usable
};

// The value at `fraction` (0 to 1) of the sorted values: the smallest value that at least that
// fraction of the values do not exceed.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// Skips the benchmark with what failed; the summary shows its ratio as not measured.
void Skip(benchmark::State& state, const char* ratio, const char* target, const std::string& why) {
  state.SkipWithError(why.c_str());
  morlo_bench::ReportUnmeasured(ratio, target, why);
}

void BM_FeatureReadWhileStreaming(benchmark::State& state) {
  // Frames delivered while the reads run (about five seconds at the default capture time).
  constexpr size_t kFrames = 36;
  constexpr auto kPauseBetweenReads = std::chrono::milliseconds(1);
  morlo_bench::ResetSimulation();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::realistic);
  std::vector<double> reads_s;
  double period_s = 0.0;
  std::string error;
  {
    Rig rig;
    if (!rig.error.empty()) {
      Skip(state, kReadRatio, "<= 0.05", "the producer cannot acquire: " + rig.error);
      return;
    }
    const CtiFunctions& fn = rig.consumer.fn;
    const GC_ERROR mode =
        rig.consumer.WritePort(rig.camera.remote, kRegAcquisitionMode, &kContinuous);
    if (mode != GC_ERR_SUCCESS) {
      Skip(state, kReadRatio, "<= 0.05",
           "AcquisitionMode Continuous failed with " + std::to_string(mode) + ": " +
               LastErrorText(fn));
      return;
    }
    for (auto _ : state) {
      reads_s.clear();
      // The first frame (the scene model, the buffers' first fill) comes before the reads.
      if (!rig.consumer.Start(rig.camera) || !rig.consumer.NextAndRequeue(rig.camera)) {
        error = rig.consumer.Error();
        break;
      }
      const double first_frame = morlo_bench::NowSeconds();
      std::atomic<bool> streaming{true};
      double last_frame = first_frame;
      std::string stream_error;
      std::thread streamer([&] {
        Consumer helper;  // the failures of this thread, through the same loaded library
        for (size_t f = 0; f < kFrames; ++f) {
          if (!helper.NextAndRequeue(rig.camera)) {
            stream_error = helper.Error();
            break;
          }
          last_frame = morlo_bench::NowSeconds();
        }
        streaming.store(false);
      });
      GC_ERROR status = GC_ERR_SUCCESS;
      while (streaming.load()) {
        double gain = 0.0;
        size_t size = sizeof gain;
        const double start = morlo_bench::NowSeconds();
        status = fn.GCReadPort(rig.camera.remote, kRegGain, &gain, &size);
        reads_s.push_back(morlo_bench::NowSeconds() - start);
        benchmark::DoNotOptimize(gain);
        if (status != GC_ERR_SUCCESS) {
          error =
              "GCReadPort of Gain failed with " + std::to_string(status) + ": " + LastErrorText(fn);
          break;
        }
        std::this_thread::sleep_for(kPauseBetweenReads);
      }
      streamer.join();
      if (error.empty() && !stream_error.empty()) error = stream_error;
      if (!rig.consumer.Stop(rig.camera) && error.empty()) error = rig.consumer.Error();
      if (!error.empty()) break;
      period_s = (last_frame - first_frame) / kFrames;
    }
  }
  morlo_bench::ResetSimulation();
  if (!error.empty()) {
    Skip(state, kReadRatio, "<= 0.05", error);
    return;
  }
  const double p99_s = Percentile(reads_s, 0.99);
  state.counters["reads"] = static_cast<double>(reads_s.size());
  state.counters["read_median_us"] = Percentile(reads_s, 0.5) * 1e6;
  state.counters["read_p99_us"] = p99_s * 1e6;
  state.counters["read_max_us"] = Percentile(reads_s, 1.0) * 1e6;
  state.counters["capture_period_ms"] = period_s * 1e3;
  morlo_bench::Report(state, kReadRatio, p99_s / period_s, Bound::AtMost, 0.05,
                      "99th percentile of a GCReadPort of Gain while streaming with the "
                      "realistic capture time / mean interval between its frames");
}
BENCHMARK(BM_FeatureReadWhileStreaming)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TriggerToDeliveryVsDirectSdk(benchmark::State& state) {
  // Many short pairs of blocks: each pair's ratio sees nearly the same load of the machine on both
  // sides. Every other pair runs the direct side first.
  constexpr int kRounds = 16;
  constexpr size_t kPerBlock = 6;
  morlo_bench::ResetSimulation({kDirectSerial});
  std::vector<double> producer_s;
  std::vector<double> direct_s;
  std::vector<double> ratios;
  std::string error;
  {
    Rig rig;
    if (!rig.error.empty()) {
      Skip(state, kTriggerRatio, "<= 1.1", "the producer cannot acquire: " + rig.error);
      return;
    }
    const CtiFunctions& fn = rig.consumer.fn;
    const auto fail = [&](GC_ERROR status, const char* what) {
      if (status == GC_ERR_SUCCESS) return false;
      error =
          std::string(what) + " failed with " + std::to_string(status) + ": " + LastErrorText(fn);
      return true;
    };
    // Seconds from the trigger until the frame's buffer is returned; the buffer is queued again
    // outside the time. 0 on a failure (see `error`).
    const auto triggered_frame = [&]() -> double {
      const uint32_t one = 1;
      S_EVENT_NEW_BUFFER data{};
      size_t size = sizeof data;
      const double start = morlo_bench::NowSeconds();
      if (fail(rig.consumer.WritePort(rig.camera.remote, kRegTriggerSoftware, &one),
               "TriggerSoftware") ||
          fail(fn.EventGetData(rig.camera.event, &data, &size, morlo_bench::kPatienceMs),
               "EventGetData")) {
        return 0.0;
      }
      const double seconds = morlo_bench::NowSeconds() - start;
      if (fail(fn.DSQueueBuffer(rig.camera.stream, data.BufferHandle), "DSQueueBuffer")) return 0.0;
      return seconds;
    };

    if (fail(rig.consumer.WritePort(rig.camera.remote, kRegTriggerMode, &kTriggerModeOn),
             "TriggerMode On")) {
      Skip(state, kTriggerRatio, "<= 1.1", error);
      return;
    }
    if (!rig.consumer.Start(rig.camera)) {
      Skip(state, kTriggerRatio, "<= 1.1", rig.consumer.Error());
      return;
    }
    DirectLoop direct(kDirectSerial);
    // Warm-up: the scene model, the SDK's cloud storage and the buffers' pages.
    direct.Frame();
    for (size_t i = 0; i < kBuffers && error.empty(); ++i) triggered_frame();

    const auto direct_block = [&] {
      std::vector<double> block;
      for (size_t f = 0; f < kPerBlock; ++f) {
        const double start = morlo_bench::NowSeconds();
        direct.Frame();
        block.push_back(morlo_bench::NowSeconds() - start);
      }
      direct_s.insert(direct_s.end(), block.begin(), block.end());
      return morlo_bench::Median(block);
    };
    const auto producer_block = [&] {
      std::vector<double> block;
      for (size_t f = 0; f < kPerBlock && error.empty(); ++f) block.push_back(triggered_frame());
      producer_s.insert(producer_s.end(), block.begin(), block.end());
      return morlo_bench::Median(block);
    };
    for (auto _ : state) {
      for (int round = 0; round < kRounds && error.empty(); ++round) {
        double direct_median = 0.0;
        if (round % 2 == 1) direct_median = direct_block();
        const double producer_median = producer_block();
        if (round % 2 == 0) direct_median = direct_block();
        ratios.push_back(producer_median / direct_median);
      }
    }
    if (!rig.consumer.Stop(rig.camera) && error.empty()) error = rig.consumer.Error();
  }
  morlo_bench::ResetSimulation();
  if (!error.empty()) {
    Skip(state, kTriggerRatio, "<= 1.1", error);
    return;
  }
  state.counters["triggers"] = static_cast<double>(producer_s.size());
  state.counters["trigger_to_delivery_ms"] = morlo_bench::Median(producer_s) * 1e3;
  state.counters["direct_capture_copy_ms"] = morlo_bench::Median(direct_s) * 1e3;
  morlo_bench::Report(state, kTriggerRatio, morlo_bench::Median(ratios), Bound::AtMost, 1.1,
                      "median over 16 pairs of blocks: TriggerSoftware to EventGetData / direct "
                      "SDK capture with planar copy");
}
BENCHMARK(BM_TriggerToDeliveryVsDirectSdk)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

MORLO_BENCHMARK_MAIN_WITH_SUMMARY()
