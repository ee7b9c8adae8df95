// Capture time of one 1920 x 1200 frame in zero-latency mode, and the throughput of copying a
// cloud out of the SDK, each against a memcpy of the same bytes measured in the same run (the
// counter vs_memcpy is the time ratio: 1.0 means as fast as memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"

namespace {

using Morlo::Settings;

// Members are initialised in their declared order (application, camera, settings, frame) before
// the constructor body runs, so settings can read the camera that was already chosen.
struct Rig {
  Rig() {
    // This runs after the camera lambda has picked or plugged a camera but before it connects, so
    // the single capture below already runs at zero latency.
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    camera.connect();
    // This one frame provides the point count for the capture benchmark and the cloud for every
    // copy benchmark.
    frame = camera.capture(settings);
  }
  ~Rig() { camera.disconnect(); }

  Morlo::Application application{"benchmark"};
  Morlo::Camera camera = [this] {
    for (const auto& candidate : application.cameras()) {
      const auto size = Morlo::Simulation::resolution(candidate.info().revision());
      if (size.width == 1920 && size.height == 1200) {
        return candidate;
      }
    }
    // No listed camera reports 1920 x 1200, so the simulator's default camera is plugged and the
    // last camera listed afterwards is returned without its resolution being checked again.
    Morlo::Simulation::plug(Morlo::Simulation::defaultCamera());
    return application.cameras().back();
  }();
  // The settings are the camera's defaults with one default acquisition, and the same settings
  // object is used for every timed capture.
  Settings settings = [this] {
    return Settings{Morlo::Detail::defaultValue<Settings>(camera.info())}.set(
        Settings::Acquisitions{Morlo::Detail::defaultValue<Settings::Acquisition>(camera.info())});
  }();
  Morlo::Frame frame;
};

// As a function-local static, the rig is built on first use by any benchmark, shared by all of
// them, and destroyed at exit, which disconnects the camera.
Rig& rig() {
  static Rig instance;
  return instance;
}

// Seconds per memcpy of `bytes` bytes between two buffers already faulted in.
double memcpySeconds(std::size_t bytes) {
  // Filling both vectors on construction touches their pages before the clock starts, so page
  // faults are not timed.
  std::vector<char> source(bytes, 1);
  std::vector<char> destination(bytes, 0);
  constexpr int kRepetitions = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepetitions; ++i) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         kRepetitions;
}

// vs_memcpy is the time per iteration divided by the time of one memcpy of the same size, measured
// anew after the loop; for example, 3 ms against 1.5 ms gives 2.0.
void reportAgainstMemcpy(benchmark::State& state, std::size_t bytes, double seconds) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["vs_memcpy"] = perIteration / memcpySeconds(bytes);
}

void BM_Capture1920x1200ZeroLatency(benchmark::State& state) {
  Rig& r = rig();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Morlo::Frame frame = r.camera.capture(r.settings);
    benchmark::DoNotOptimize(frame);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The count comes from the rig's frame, not from the frames captured in the timed loop.
  const std::size_t points = r.frame.pointCloud().size();
  state.counters["points"] = static_cast<double>(points);
  // The output of one capture: a point with colour (16 bytes) and an SNR (4 bytes) per point.
  reportAgainstMemcpy(state, points * 20, seconds);
}
// MinTime(2.0) keeps the benchmark running for at least two seconds of captures.
BENCHMARK(BM_Capture1920x1200ZeroLatency)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// T selects the layout that copyData writes; the destination is allocated once, outside the
// timing, so only the copy is measured.
template <typename T>
void BM_CopyDataIntoBuffer(benchmark::State& state) {
  const Morlo::PointCloud cloud = rig().frame.pointCloud();
  std::vector<T> destination(cloud.size());
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cloud.copyData(destination.data());
    benchmark::DoNotOptimize(destination.data());
    // ClobberMemory makes the compiler treat the copied data as read, so the copy cannot be
    // removed.
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportAgainstMemcpy(state, cloud.size() * sizeof(T), seconds);
}
BENCHMARK(BM_CopyDataIntoBuffer<Morlo::PointXYZColorRGBA>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDataIntoBuffer<Morlo::PointXYZ>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDataIntoBuffer<Morlo::ColorRGBA>)->Unit(benchmark::kMillisecond);

// copyData<T>() allocating its result array, as a consumer that keeps no buffer would call it.
void BM_CopyDataNewArray(benchmark::State& state) {
  const Morlo::PointCloud cloud = rig().frame.pointCloud();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The allocation is inside the timed region, unlike BM_CopyDataIntoBuffer, so vs_memcpy
    // includes its cost.
    auto array = cloud.copyData<Morlo::PointXYZColorRGBA>();
    benchmark::DoNotOptimize(array.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportAgainstMemcpy(state, cloud.size() * sizeof(Morlo::PointXYZColorRGBA), seconds);
}
BENCHMARK(BM_CopyDataNewArray)->Unit(benchmark::kMillisecond);

// This copies one float SNR per point into a buffer allocated once, and is compared with a memcpy
// of cloud.size() * 4 bytes.
void BM_CopySNRsIntoBuffer(benchmark::State& state) {
  const Morlo::PointCloud cloud = rig().frame.pointCloud();
  std::vector<float> destination(cloud.size());
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cloud.copySNRs(destination.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportAgainstMemcpy(state, cloud.size() * sizeof(float), seconds);
}
BENCHMARK(BM_CopySNRsIntoBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
