// Acquisition through the exported GenTL functions of the built producer, with the simulator in
// zero-latency mode:
//   - end-to-end throughput (three buffers announced and queued, DSStartAcquisition,
//     AcquisitionStart on the camera, new-buffer events fetched and the buffers queued again)
//     against a direct SDK loop in this process that captures and converts each cloud into the
//     same three planar arrays (x/y/z floats, SNR floats, BGRa colours) in user code. Target: at
//     least 0.95 of the direct loop's frames per second.
//   - two cameras acquiring at once (two devices, two streams, a consumer thread each) against
//     one, divided by the same ratio of two direct SDK loops in two threads against one, measured
//     in the same rounds: how well the producer scales against what the machine allows at all.
//     Target: at least 0.9. Both scalings are shown beside it.
// Both sides of a ratio run in alternating blocks, so that the load of the machine hits both
// alike; a block of the producer's side runs from AcquisitionStart to the last event it waits for.
#include <benchmark/benchmark.h>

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
// The producer with `cameras` cameras open, each with three buffers announced and queued.
class ProducerRig {
 public:
  explicit ProducerRig(size_t cameras) : cameras_(cameras) {
    const std::vector<std::string> serials = {morlo_bench::kDefaultSerial,
                                              morlo_bench::kSecondSerial};
    if (!consumer_.Open()) {
      error_ = consumer_.Error();
      return;
    }
    for (size_t i = 0; i < cameras; ++i) {
      if (!consumer_.OpenCamera(serials[i], &cameras_[i])) {
        error_ = consumer_.Error();
        return;
      }
      memory_.emplace_back(kBuffers * cameras_[i].payload);
      if (!consumer_.AnnounceAndQueue(&cameras_[i], memory_.back().data.get(), kBuffers)) {
        error_ = consumer_.Error();
        return;
      }
    }
  }

  const std::string& Error() const { return error_; }

  // Seconds from AcquisitionStart until `frames` frames have arrived on each of the first
  // `active` cameras (each fetched by a thread of its own and queued again); the acquisitions are
  // stopped afterwards, outside the time. 0 when a call failed (see Error()).
  double Run(size_t active, size_t frames) {
    for (size_t i = 0; i < active; ++i) {
      if (!consumer_.Start(cameras_[i])) return Fail();
    }
    const double start = morlo_bench::NowSeconds();
    std::vector<std::thread> threads;
    std::vector<char> ok(active, 1);
    for (size_t i = 1; i < active; ++i) {
      threads.emplace_back([&, i] {
        for (size_t f = 0; f < frames && ok[i]; ++f) ok[i] = helper_.NextAndRequeue(cameras_[i]);
      });
    }
    for (size_t f = 0; f < frames && ok[0]; ++f) ok[0] = consumer_.NextAndRequeue(cameras_[0]);
    for (std::thread& thread : threads) thread.join();
    const double seconds = morlo_bench::NowSeconds() - start;
    for (size_t i = 0; i < active; ++i) {
      if (!consumer_.Stop(cameras_[i])) return Fail();
    }
    for (size_t i = 0; i < active; ++i) {
      if (!ok[i]) {
        error_ = i == 0 ? consumer_.Error() : helper_.Error();
        return 0.0;
      }
    }
    return seconds;
  }

 private:
  double Fail() {
    error_ = consumer_.Error();
    return 0.0;
  }

  std::vector<BufferMemory> memory_;  // released only after the library is closed
  Consumer consumer_;
  // The other cameras' threads report their failures through a consumer object of their own
  // (the calls go to the same loaded library).
  Consumer helper_;
  std::vector<CameraHandles> cameras_;
  std::string error_;
};

// Skips the benchmark when the producer cannot acquire yet, with what failed.
bool CheckRig(benchmark::State& state, const ProducerRig& rig) {
  if (rig.Error().empty()) return true;
  state.SkipWithError(("the producer cannot acquire: " + rig.Error()).c_str());
  return false;
}

void BM_EndToEndVsDirectSdk(benchmark::State& state) {
  // Many short pairs of blocks rather than a few long ones: the load of a shared machine drifts
  // over seconds, and each pair's ratio sees nearly the same load on both sides. Every other pair
  // runs the direct loop first, so that neither side always follows the other's stop.
  constexpr int kRounds = 16;
  constexpr size_t kFramesPerBlock = 6;
  morlo_bench::ResetSimulation({morlo_bench::kSecondSerial, kDirectSerial});
  double producer_fps = 0.0;
  double direct_fps = 0.0;
  double ratio = 0.0;
  {
    ProducerRig rig(1);
    if (!CheckRig(state, rig)) return;
    DirectLoop direct(kDirectSerial);
    // Warm-up: the scene model, the SDK's cloud storage and the buffers' pages.
    direct.Frame();
    if (rig.Run(1, kBuffers) == 0.0) return (void)CheckRig(state, rig);

    std::vector<double> producer;
    std::vector<double> sdk;
    std::vector<double> ratios;
    const auto direct_block = [&] {
      const double start = morlo_bench::NowSeconds();
      for (size_t f = 0; f < kFramesPerBlock; ++f) direct.Frame();
      sdk.push_back(kFramesPerBlock / (morlo_bench::NowSeconds() - start));
    };
    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 1) direct_block();
        const double seconds = rig.Run(1, kFramesPerBlock);
        if (seconds == 0.0) return (void)CheckRig(state, rig);
        producer.push_back(kFramesPerBlock / seconds);
        if (round % 2 == 0) direct_block();
        ratios.push_back(producer.back() / sdk.back());
      }
    }
    producer_fps = morlo_bench::Median(producer);
    direct_fps = morlo_bench::Median(sdk);
    ratio = morlo_bench::Median(ratios);
  }
  morlo_bench::ResetSimulation();
  state.counters["producer_fps"] = producer_fps;
  state.counters["direct_fps"] = direct_fps;
  morlo_bench::Report(state, "end_to_end_fps_vs_direct_sdk", ratio, Bound::AtLeast, 0.95,
                      "median over 16 pairs of blocks: frames/s through the exports / direct SDK "
                      "loop with planar conversion");
}
BENCHMARK(BM_EndToEndVsDirectSdk)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TwoCamerasVsOne(benchmark::State& state) {
  // Each round: one camera, two cameras, one direct loop, two direct loops (the producer's pair
  // first in even rounds, the direct loops' in odd ones); the round's figure compares the two
  // scalings measured within seconds of each other.
  constexpr int kRounds = 10;
  constexpr size_t kFramesPerBlock = 8;
  morlo_bench::ResetSimulation(
      {morlo_bench::kSecondSerial, kDirectSerial, morlo_bench::kSecondDirectSerial});
  std::vector<double> producer_scaling;
  std::vector<double> direct_scaling;
  std::vector<double> ratios;
  {
    ProducerRig rig(2);
    if (!CheckRig(state, rig)) return;
    DirectLoop first(kDirectSerial);
    DirectLoop second(morlo_bench::kSecondDirectSerial);
    // Warm-up: the scene model, the SDK's cloud storage and the buffers' pages.
    first.Frame();
    second.Frame();
    if (rig.Run(2, kBuffers) == 0.0) return (void)CheckRig(state, rig);

    // Total frames/s of one direct loop, or of two in two threads.
    const auto direct_block = [&](bool both) {
      const double start = morlo_bench::NowSeconds();
      std::optional<std::thread> other;
      if (both) {
        other.emplace([&] {
          for (size_t f = 0; f < kFramesPerBlock; ++f) second.Frame();
        });
      }
      for (size_t f = 0; f < kFramesPerBlock; ++f) first.Frame();
      if (other) other->join();
      return (both ? 2 : 1) * kFramesPerBlock / (morlo_bench::NowSeconds() - start);
    };
    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        double direct_one = 0.0;
        double direct_two = 0.0;
        if (round % 2 == 1) {
          direct_one = direct_block(false);
          direct_two = direct_block(true);
        }
        const double one_seconds = rig.Run(1, kFramesPerBlock);
        const double two_seconds = rig.Run(2, kFramesPerBlock);
        if (one_seconds == 0.0 || two_seconds == 0.0) return (void)CheckRig(state, rig);
        if (round % 2 == 0) {
          direct_one = direct_block(false);
          direct_two = direct_block(true);
        }
        producer_scaling.push_back((2 * kFramesPerBlock / two_seconds) /
                                   (kFramesPerBlock / one_seconds));
        direct_scaling.push_back(direct_two / direct_one);
        ratios.push_back(producer_scaling.back() / direct_scaling.back());
      }
    }
  }
  morlo_bench::ResetSimulation();
  morlo_bench::Report(state, "two_cameras_scaling_vs_direct_sdk", morlo_bench::Median(ratios),
                      Bound::AtLeast, 0.9,
                      "median over 10 rounds: (total frames/s, two cameras at once / one) / (the "
                      "same for two direct SDK loops in two threads / one)");
  morlo_bench::ReportFigure(state, "two_cameras_vs_one", morlo_bench::Median(producer_scaling),
                            "total frames/s of two cameras at once / one camera");
  morlo_bench::ReportFigure(state, "two_direct_sdk_loops_vs_one",
                            morlo_bench::Median(direct_scaling),
                            "the machine's own limit: two direct SDK loops at once / one");
}
BENCHMARK(BM_TwoCamerasVsOne)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

MORLO_BENCHMARK_MAIN_WITH_SUMMARY()
