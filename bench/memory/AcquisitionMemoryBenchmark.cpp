// Resident memory of an acquisition through the built producer's exports: K consumer buffers
// announced and queued, 1000 frames fetched and queued again, simulator in zero-latency mode.
// Targets: the peak stays under K payloads + one frame of working memory + 32 MB, and the peak of
// the second half of the run is not above that of the first (no growth with the frame count).
//
// Accounting. The baseline is the resident size with the library loaded, the camera and its
// stream open, and the simulator warmed up by one capture of another camera of the same kind: its
// scene model (a simulation artefact no real camera puts into the host) is then resident, and so
// is the SDK's storage for one cloud, which the SDK keeps for the next capture. That storage is
// the one frame of working memory (20 bytes a point, one payload), so the measured figure is
//   peak - baseline + one frame,
// compared with K payloads + one frame + 32 MB. Peaks are the kernel's high-water mark (VmHWM),
// reset through /proc/self/clear_refs, so that memory that lives only inside a frame counts.
// A process of its own, so that nothing of other benchmarks lies in the figures.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "../common/BenchSupport.h"
#include "../common/GenTLConsumer.h"
#include "Morlo/Morlo.h"

namespace {

using morlo_bench::Bound;

constexpr const char* kWarmUpSerial = "21104C40";
constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
int64_t StatusBytes(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t value = -1;
  const size_t length = strlen(field);
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, field, length) == 0 && line[length] == ':') {
      long long kib = 0;
      if (sscanf(line + length + 1, "%lld", &kib) == 1) value = kib * 1024;
      break;
    }
  }
  fclose(status);
  return value;
}

// Makes VmHWM start again from the present resident size.
bool ResetPeak() {
  FILE* clear_refs = fopen("/proc/self/clear_refs", "w");
  if (clear_refs == nullptr) return false;
  const bool ok = fputs("5", clear_refs) >= 0;
  return fclose(clear_refs) == 0 && ok;
}

// One capture on another camera: the SDK's scene model and cloud storage become resident.
void WarmUpSimulator() {
  Morlo::Application application("memory benchmark warm-up");
  for (Morlo::Camera& camera : application.cameras()) {
    if (camera.info().serialNumber().toString() != kWarmUpSerial) continue;
    camera.connect();
    const Morlo::Settings settings =
        Morlo::Settings{Morlo::Detail::defaultValue<Morlo::Settings>(camera.info())}.set(
            Morlo::Settings::Acquisitions{
                Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera.info())});
    benchmark::DoNotOptimize(camera.capture(settings).pointCloud().size());
    camera.disconnect();
  }
}

void BM_AcquisitionPeakMemory(benchmark::State& state) {
  const size_t buffers = static_cast<size_t>(state.range(0));
  const size_t frames = static_cast<size_t>(state.range(1));
  morlo_bench::ResetSimulation({kWarmUpSerial});
  WarmUpSimulator();

  int64_t baseline = 0;
  int64_t first_half = 0;
  int64_t second_half = 0;
  size_t payload = 0;
  std::unique_ptr<unsigned char[]> memory;  // released after the library is closed
  {
    morlo_bench::Consumer consumer;
    morlo_bench::CameraHandles camera;
    if (!consumer.Open() || !consumer.OpenCamera(morlo_bench::kDefaultSerial, &camera)) {
      state.SkipWithError(consumer.Error().c_str());
      return;
    }
    payload = camera.payload;
    baseline = StatusBytes("VmRSS");
    memory.reset(new unsigned char[buffers * payload]);
    std::memset(memory.get(), 0, buffers * payload);
    if (!consumer.AnnounceAndQueue(&camera, memory.get(), buffers)) {
      state.SkipWithError(consumer.Error().c_str());
      return;
    }
    if (!ResetPeak()) {
      state.SkipWithError("cannot reset the peak resident size (/proc/self/clear_refs)");
      return;
    }
    for (auto _ : state) {
      if (!consumer.Start(camera)) {
        state.SkipWithError(consumer.Error().c_str());
        return;
      }
      for (size_t frame = 1; frame <= frames; ++frame) {
        if (!consumer.NextAndRequeue(camera)) {
          state.SkipWithError(consumer.Error().c_str());
          return;
        }
        if (frame == frames / 2) {
          first_half = StatusBytes("VmHWM");
          ResetPeak();
        }
      }
      second_half = StatusBytes("VmHWM");
      if (!consumer.Stop(camera)) {
        state.SkipWithError(consumer.Error().c_str());
        return;
      }
    }
  }
  morlo_bench::ResetSimulation();

  const double peak = static_cast<double>(std::max(first_half, second_half));
  const double measured = peak - static_cast<double>(baseline) + static_cast<double>(payload);
  const double allowance =
      static_cast<double>(buffers * payload) + static_cast<double>(payload) + 32 * kMiB;
  const double growth = static_cast<double>(second_half - first_half) / kMiB;
  state.counters["baseline_MiB"] = static_cast<double>(baseline) / kMiB;
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["measured_MiB"] = measured / kMiB;
  state.counters["allowance_MiB"] = allowance / kMiB;
  const std::string k = std::to_string(buffers);
  morlo_bench::Report(
      state, "memory_peak_vs_allowance_k" + k, measured / allowance, Bound::AtMost, 1.0,
      "(peak - baseline + 1 frame) / (" + k +
          " payloads + 1 frame + 32 MiB) = " + std::to_string(static_cast<int>(measured / kMiB)) +
          " / " + std::to_string(static_cast<int>(allowance / kMiB)) + " MiB");
  morlo_bench::Report(state, "memory_growth_2nd_half_MiB_k" + k, growth, Bound::AtMost, 1.0,
                      "peak of frames " + std::to_string(frames / 2 + 1) + "-" +
                          std::to_string(frames) + " minus peak of frames 1-" +
                          std::to_string(frames / 2));
}
BENCHMARK(BM_AcquisitionPeakMemory)
    ->Args({3, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

MORLO_BENCHMARK_MAIN_WITH_SUMMARY()
