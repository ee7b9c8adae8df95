// How many cameras one PC serves: N simulated cameras streaming at once through the exported GenTL
// functions of the built producer, with the simulator's realistic capture time (about 140 ms a
// frame with the default settings), against N direct SDK loops on N threads of the same process
// (each captures with the default settings on a camera of its own and copies the cloud out into
// the three planar arrays of the payload in user code), for N = 1, 2, 4 and 8 by default.
//   - per-camera frames/s with N cameras against one camera alone, divided by the same ratio of
//     the direct loops: how the producer scales against what the machine allows at all. Target: at
//     least 0.9 for each N. Beside it, the direct loops' own scaling: the machine's limit.
//   - process CPU time per delivered frame with N cameras against that of the N direct loops.
//     Target: at most 1.2.
// A block streams N cameras (Continuous, three buffers each, a consumer thread per camera that
// fetches the new-buffer events and queues each buffer again at once) or runs N direct loops, waits
// until every stream has delivered its first frame and then measures a window of at least 1.5 s
// holding at least four frames of every stream: a stream's frames/s from the times of its frames
// within the window, the process CPU time (CLOCK_PROCESS_CPUTIME_ID, every thread) over the window
// per frame delivered in it. In each of five rounds, every N runs a block of the producer and a
// block of the direct loops back to back, the order changing from round to round, so that a
// round's scaling figure, (producer N / direct N) / (producer 1 / direct 1), divides only blocks
// run seconds apart; each figure is the median over the rounds.
//
// MORLO_BENCH_SCALE_CAMERAS="1,2,4,8" selects the camera counts (one camera alone is always
// measured, as the reference). A count the machine cannot serve (not enough memory for its
// buffers and clouds, a camera that does not open, a stream that fails or delivers no frame within
// kFrameWaitMs) is reported with the reason, its figures as not measured.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../common/BenchSupport.h"
#include "../common/DirectSdkLoop.h"
#include "../common/GenTLConsumer.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"

namespace {

using morlo_bench::Bound;
using morlo_bench::BufferMemory;
using morlo_bench::CameraHandles;
using morlo_bench::Consumer;
using morlo_bench::DirectLoop;

constexpr const char* kCountsVariable = "MORLO_BENCH_SCALE_CAMERAS";
constexpr const char* kDefaultCounts = "1,2,4,8";
constexpr size_t kMaxCount = 9999;

constexpr size_t kBuffers = 3;
constexpr int kRounds = 5;
constexpr double kWindowSeconds = 1.5;
constexpr size_t kMinFramesInWindow = 4;
constexpr double kMaxWindowSeconds = 8.0;
// The longest wait for one frame of one stream: many times what a loaded machine needs.
constexpr uint64_t kFrameWaitMs = 10000;

constexpr uint64_t kRegAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");
constexpr uint16_t kContinuous = 1;

// The simulated camera model of every stream: 1920 x 1200 points.
const Morlo::CameraInfo::ModelName kModel{"Morlo M70"};
const Morlo::CameraInfo::Revision kRevision{0, 7};

Morlo::CameraInfo Camera(const std::string& serial) {
  return Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{serial}, kModel, kRevision};
}

// The capture time of the realistic latency model with the default settings, in milliseconds.
double CapturePeriodMs() {
  const Morlo::CameraInfo camera = Camera("any");
  const Morlo::Settings settings =
      Morlo::Settings{Morlo::Detail::defaultValue<Morlo::Settings>(camera)}.set(
          Morlo::Settings::Acquisitions{
              Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera)});
  return static_cast<double>(Morlo::Simulation::captureDuration(settings).count()) / 1e3;
}

// Serial numbers of the producer's cameras and of the direct loops' cameras.
std::string Serial(bool producer, size_t index) {
  char text[32];
  snprintf(text, sizeof text, "5CA1%c%04zX", producer ? 'E' : 'F', index);
  return text;
}

// "1,2,4,8" into sorted distinct counts, one camera always among them; false with `error` set for
// anything that is not a list of positive whole numbers.
bool ParseCounts(const char* text, std::vector<size_t>* counts, std::string* error) {
  const std::string list = text != nullptr ? text : kDefaultCounts;
  std::stringstream stream(list);
  std::string entry;
  counts->assign(1, 1);
  while (std::getline(stream, entry, ',')) {
    const size_t first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    const bool digits = entry.find_first_not_of("0123456789") == std::string::npos;
    const size_t count = digits && entry.size() <= 5 ? std::stoul(entry) : 0;
    if (count == 0 || count > kMaxCount) {
      *error = std::string(kCountsVariable) + "=\"" + list + "\": \"" + entry +
               "\" is not a camera count (a whole number from 1 to " + std::to_string(kMaxCount) +
               "); expected a list such as \"" + kDefaultCounts + "\"";
      return false;
    }
    counts->push_back(count);
  }
  std::sort(counts->begin(), counts->end());
  counts->erase(std::unique(counts->begin(), counts->end()), counts->end());
  return true;
}

// Bytes of memory available for new allocations (MemAvailable); 0 when unknown.
uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

// Memory one camera and its direct loop need: the producer's buffers and the SDK's clouds in
// flight, the direct loop's arrays (points, coordinates, SNRs, colours) and its cloud.
uint64_t MemoryPerCamera() {
  const Morlo::Simulation::Resolution size = Morlo::Simulation::resolution(kRevision);
  const uint64_t points = uint64_t{size.width} * size.height;
  constexpr uint64_t kPayloadPerPoint = 20;
  constexpr uint64_t kCloudPerPoint = 20;
  constexpr uint64_t kDirectArraysPerPoint = 16 + 12 + 4 + 4;
  return points * (kBuffers * kPayloadPerPoint + 2 * kCloudPerPoint + kDirectArraysPerPoint +
                   kCloudPerPoint);
}

// The producer with cameras open, each in Continuous mode with three buffers announced and queued.
class ProducerCameras {
 public:
  // Opens up to `count` cameras, stopping at the first failure (Error() says which and why).
  explicit ProducerCameras(size_t count) {
    if (!consumer_.Open()) {
      error_ = "the producer does not open: " + consumer_.Error();
      return;
    }
    cameras_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      CameraHandles camera;
      const std::string serial = Serial(true, i);
      if (!consumer_.OpenCamera(serial, &camera)) {
        error_ = "camera " + serial + " does not open: " + consumer_.Error();
        return;
      }
      const GC_ERROR mode = consumer_.WritePort(camera.remote, kRegAcquisitionMode, &kContinuous);
      if (mode != GC_ERR_SUCCESS) {
        error_ = "camera " + serial + ": AcquisitionMode Continuous failed with " +
                 std::to_string(mode) + ": " + LastErrorText(consumer_.fn);
        return;
      }
      try {
        memory_.emplace_back(kBuffers * camera.payload);
      } catch (const std::bad_alloc&) {
        error_ = "camera " + serial + ": no memory for " + std::to_string(kBuffers) +
                 " buffers of " + std::to_string(camera.payload) + " bytes";
        return;
      }
      if (!consumer_.AnnounceAndQueue(&camera, memory_.back().data.get(), kBuffers)) {
        error_ = "camera " + serial + ": " + consumer_.Error();
        return;
      }
      cameras_.push_back(camera);
    }
  }

  size_t Opened() const { return cameras_.size(); }
  const std::string& Error() const { return error_; }

  // Starts the first `count` cameras; false with `error` set when one fails (those started are
  // stopped again).
  bool Start(size_t count, std::string* error) {
    for (size_t i = 0; i < count; ++i) {
      if (!consumer_.Start(cameras_[i])) {
        *error = "camera " + Serial(true, i) + ": " + consumer_.Error();
        Stop(i, nullptr);
        return false;
      }
    }
    return true;
  }

  // Stops the first `count` cameras: AcquisitionStop on each first, so that their last captures
  // end together, then each stream's stop, which returns every buffer to the input pool. The first
  // failure goes to `error`, when given.
  bool Stop(size_t count, std::string* error) {
    bool ok = true;
    const auto check = [&](GC_ERROR status, size_t i, const char* what) {
      if (status == GC_ERR_SUCCESS) return;
      if (ok && error != nullptr) {
        *error = "camera " + Serial(true, i) + ": " + what + " failed with " +
                 std::to_string(status) + ": " + LastErrorText(consumer_.fn);
      }
      ok = false;
    };
    const uint32_t one = 1;
    for (size_t i = 0; i < count; ++i) {
      check(consumer_.WritePort(cameras_[i].remote, morlo_bench::kRegAcquisitionStop, &one), i,
            "AcquisitionStop");
    }
    for (size_t i = 0; i < count; ++i) {
      check(consumer_.fn.DSStopAcquisition(cameras_[i].stream, ACQ_STOP_FLAGS_DEFAULT), i,
            "DSStopAcquisition");
      check(consumer_.fn.DSFlushQueue(cameras_[i].stream, ACQ_QUEUE_ALL_TO_INPUT), i,
            "DSFlushQueue");
    }
    return ok;
  }

  // Waits for the next frame of camera `i` (at most kFrameWaitMs) and queues its buffer again.
  bool Next(size_t i, std::string* error) {
    const CtiFunctions& fn = consumer_.fn;
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    GC_ERROR status = fn.EventGetData(cameras_[i].event, &data, &size, kFrameWaitMs);
    const char* what = "EventGetData";
    if (status == GC_ERR_SUCCESS) {
      status = fn.DSQueueBuffer(cameras_[i].stream, data.BufferHandle);
      what = "DSQueueBuffer";
    }
    if (status == GC_ERR_SUCCESS) return true;
    *error = "camera " + Serial(true, i) +
             (status == GC_ERR_TIMEOUT
                  ? ": no frame within " + std::to_string(kFrameWaitMs / 1000) + " s"
                  : ": " + std::string(what) + " failed with " + std::to_string(status) + ": " +
                        LastErrorText(fn));
    return false;
  }

 private:
  std::vector<BufferMemory> memory_;  // released only after the library is closed
  Consumer consumer_;
  std::vector<CameraHandles> cameras_;
  std::string error_;
};

// What a block measured.
struct Block {
  double fps_per_camera = 0.0;  // mean over the streams of each one's frames/s
  double cpu_per_frame = 0.0;   // process CPU seconds per delivered frame
  std::string error;            // why the block could not be measured; empty when it was
};

// Runs `count` streams, one thread each calling frame(i, &error) for one frame at a time until told
// to stop, and measures a window once every stream has delivered its first frame.
Block MeasureStreams(size_t count, const std::function<bool(size_t, std::string*)>& frame,
                     double window_s, size_t min_frames) {
  std::vector<std::vector<double>> stamps(count);
  for (std::vector<double>& s : stamps) s.reserve(4096);
  std::vector<std::atomic<size_t>> delivered(count);
  std::vector<std::string> errors(count);
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  threads.reserve(count);
  Block block;
  const auto join = [&] {
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        while (!stop.load()) {
          if (!frame(i, &errors[i])) {
            failed.store(true);
            return;
          }
          stamps[i].push_back(morlo_bench::NowSeconds());
          delivered[i].fetch_add(1);
        }
      });
    }
  } catch (const std::system_error& e) {
    join();
    block.error = "cannot start " + std::to_string(count) + " threads: " + e.what();
    return block;
  }
  // Until every stream has at least `frames` frames more than in `base`, a stream fails, or
  // `limit_s` has passed since `since`; true in the first case.
  const auto wait_for = [&](size_t frames, const std::vector<size_t>& base, double since,
                            double min_s, double limit_s) {
    for (;;) {
      const double elapsed = morlo_bench::NowSeconds() - since;
      bool all = elapsed >= min_s;
      for (size_t i = 0; i < count && all; ++i) all = delivered[i].load() >= base[i] + frames;
      if (all) return true;
      if (failed.load() || elapsed >= limit_s) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const std::vector<size_t> none(count, 0);
  if (!wait_for(1, none, morlo_bench::NowSeconds(), 0.0, kFrameWaitMs / 1000.0)) {
    join();
    for (size_t i = 0; i < count && block.error.empty(); ++i) block.error = errors[i];
    if (block.error.empty()) {
      block.error =
          "not every stream delivered a frame within " + std::to_string(kFrameWaitMs / 1000) + " s";
    }
    return block;
  }
  std::vector<size_t> base(count);
  for (size_t i = 0; i < count; ++i) base[i] = delivered[i].load();
  const double start = morlo_bench::NowSeconds();
  const double cpu_start = morlo_bench::ProcessCpuSeconds();
  wait_for(min_frames, base, start, window_s, std::max(window_s, kMaxWindowSeconds));
  const double end = morlo_bench::NowSeconds();
  const double cpu_end = morlo_bench::ProcessCpuSeconds();
  join();
  for (size_t i = 0; i < count && block.error.empty(); ++i) block.error = errors[i];
  if (!block.error.empty()) return block;

  // A stream's rate from the times of its frames within the window: exact for evenly spaced frames
  // however the window falls on them.
  double rates = 0.0;
  for (size_t i = 0; i < count; ++i) {
    std::vector<double> in_window;
    for (double t : stamps[i]) {
      if (t >= start && t <= end) in_window.push_back(t);
    }
    if (in_window.empty()) {
      block.error = "stream " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " delivered no frame in a window of " + std::to_string(end - start) + " s";
      return block;
    }
    rates += in_window.size() >= 2
                 ? static_cast<double>(in_window.size() - 1) / (in_window.back() - in_window[0])
                 : 1.0 / (end - start);
  }
  block.fps_per_camera = rates / static_cast<double>(count);
  block.cpu_per_frame = (cpu_end - cpu_start) / (rates * (end - start));
  return block;
}

// The results of one camera count over the rounds.
struct CountResult {
  size_t cameras = 0;
  std::string unmeasured;  // why the count was not measured; empty when it was
  std::vector<Block> producer;
  std::vector<Block> direct;
};

// The median over the rounds of `value(round)`.
double MedianOverRounds(const CountResult& result,
                        const std::function<double(size_t round)>& value) {
  std::vector<double> values;
  for (size_t round = 0; round < result.producer.size(); ++round) values.push_back(value(round));
  return morlo_bench::Median(values);
}

// What the run measured, for the table after the summary.
struct TableRow {
  size_t cameras = 0;
  double producer_fps = 0.0;
  double direct_fps = 0.0;
  double producer_scaling = 0.0;
  double direct_scaling = 0.0;
  double producer_cpu_ms = 0.0;
  double direct_cpu_ms = 0.0;
  std::string unmeasured;
};

std::vector<size_t>& Counts() {
  static std::vector<size_t> counts;
  return counts;
}

std::vector<TableRow>& Table() {
  static std::vector<TableRow> rows;
  return rows;
}

std::string Prefix(size_t cameras) {
  return "scale_" + std::to_string(cameras) + "cam_";
}

void ReportCount(benchmark::State& state, const CountResult& n, const CountResult& one) {
  const std::string prefix = Prefix(n.cameras);
  const std::string cameras = std::to_string(n.cameras);
  if (!n.unmeasured.empty()) {
    const std::string why = cameras + (n.cameras > 1 ? " cameras: " : " camera: ") + n.unmeasured;
    if (n.cameras > 1) morlo_bench::ReportUnmeasured(prefix + "fps_scaling_vs_sdk", ">= 0.9", why);
    morlo_bench::ReportUnmeasured(prefix + "cpu_per_frame_vs_sdk", "<= 1.2", why);
    TableRow row;
    row.cameras = n.cameras;
    row.unmeasured = n.unmeasured;
    Table().push_back(row);
    return;
  }
  TableRow row;
  row.cameras = n.cameras;
  const auto producer_scaling = [&](size_t r) {
    return n.producer[r].fps_per_camera / one.producer[r].fps_per_camera;
  };
  const auto direct_scaling = [&](size_t r) {
    return n.direct[r].fps_per_camera / one.direct[r].fps_per_camera;
  };
  row.producer_fps = MedianOverRounds(n, [&](size_t r) { return n.producer[r].fps_per_camera; });
  row.direct_fps = MedianOverRounds(n, [&](size_t r) { return n.direct[r].fps_per_camera; });
  row.producer_scaling = MedianOverRounds(n, producer_scaling);
  row.direct_scaling = MedianOverRounds(n, direct_scaling);
  row.producer_cpu_ms =
      MedianOverRounds(n, [&](size_t r) { return n.producer[r].cpu_per_frame * 1e3; });
  row.direct_cpu_ms =
      MedianOverRounds(n, [&](size_t r) { return n.direct[r].cpu_per_frame * 1e3; });
  Table().push_back(row);
  state.counters[prefix + "producer_fps_per_camera"] = row.producer_fps;
  state.counters[prefix + "sdk_fps_per_loop"] = row.direct_fps;
  state.counters[prefix + "producer_cpu_ms_per_frame"] = row.producer_cpu_ms;
  state.counters[prefix + "sdk_cpu_ms_per_frame"] = row.direct_cpu_ms;
  if (n.cameras > 1) {
    morlo_bench::Report(
        state, prefix + "fps_scaling_vs_sdk",
        MedianOverRounds(n, [&](size_t r) { return producer_scaling(r) / direct_scaling(r); }),
        Bound::AtLeast, 0.9,
        "(per-camera frames/s, " + cameras + " cameras / one) / (the same, " + cameras +
            " direct SDK loops / one); realistic capture time");
    morlo_bench::ReportFigure(
        state, prefix + "sdk_loops_fps_scaling", row.direct_scaling,
        "the machine's limit: per-loop frames/s, " + cameras + " direct SDK loops at once / one");
  }
  morlo_bench::Report(
      state, prefix + "cpu_per_frame_vs_sdk",
      MedianOverRounds(
          n, [&](size_t r) { return n.producer[r].cpu_per_frame / n.direct[r].cpu_per_frame; }),
      Bound::AtMost, 1.2,
      "process CPU time per delivered frame, " + cameras + " camera(s) through the producer / " +
          cameras + " direct SDK loop(s)");
}

void BM_CamerasPerPc(benchmark::State& state) {
  const std::vector<size_t>& counts = Counts();
  std::vector<CountResult> results(counts.size());
  for (size_t c = 0; c < counts.size(); ++c) results[c].cameras = counts[c];

  // The counts this machine's memory can hold; the others are not attempted.
  const uint64_t per_camera = MemoryPerCamera();
  const uint64_t available = AvailableMemory();
  constexpr uint64_t kMiB = 1024 * 1024;
  size_t largest = 0;
  for (CountResult& result : results) {
    if (available != 0 && result.cameras * per_camera > available) {
      result.unmeasured = "more than this machine can hold: the buffers and clouds of " +
                          std::to_string(result.cameras) + " cameras and direct loops need about " +
                          std::to_string(result.cameras * per_camera / kMiB) + " MiB, " +
                          std::to_string(available / kMiB) + " MiB are available";
    } else {
      largest = result.cameras;
    }
  }

  morlo_bench::ResetSimulation();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::realistic);
  {
    std::string setup_error;
    try {
      for (size_t i = 0; i < largest; ++i) {
        Morlo::Simulation::plug(Camera(Serial(true, i)));
        Morlo::Simulation::plug(Camera(Serial(false, i)));
      }
    } catch (const std::exception& e) {
      setup_error = std::string("the simulator cannot attach the cameras: ") + e.what();
    }
    std::optional<ProducerCameras> producer;
    std::vector<std::unique_ptr<DirectLoop>> direct;
    if (setup_error.empty()) {
      producer.emplace(largest);
      for (size_t i = 0; i < largest; ++i) {
        try {
          direct.push_back(std::make_unique<DirectLoop>(Serial(false, i)));
        } catch (const std::exception& e) {
          setup_error = "direct loop on camera " + Serial(false, i) + ": " + e.what();
          break;
        }
      }
    }
    const size_t usable = producer ? std::min(producer->Opened(), direct.size()) : 0;
    for (CountResult& result : results) {
      if (result.unmeasured.empty() && result.cameras > usable) {
        result.unmeasured = producer && producer->Opened() < result.cameras
                                ? "through the producer: " + producer->Error()
                                : setup_error;
      }
    }

    const auto producer_block = [&](size_t count, double window_s, size_t min_frames) {
      Block block;
      if (!producer->Start(count, &block.error)) return block;
      block = MeasureStreams(
          count, [&](size_t i, std::string* error) { return producer->Next(i, error); }, window_s,
          min_frames);
      producer->Stop(count, block.error.empty() ? &block.error : nullptr);
      return block;
    };
    const auto direct_block = [&](size_t count, double window_s, size_t min_frames) {
      return MeasureStreams(
          count,
          [&](size_t i, std::string* error) {
            try {
              direct[i]->Frame();
              return true;
            } catch (const std::exception& e) {
              *error = "direct loop on camera " + Serial(false, i) + ": " + e.what();
              return false;
            }
          },
          window_s, min_frames);
    };

    // Warm-up: the scene model, the SDK's cloud storage, the direct loops' arrays.
    size_t warm = 0;
    for (const CountResult& result : results) {
      if (result.unmeasured.empty()) warm = result.cameras;
    }
    if (warm > 0) {
      producer_block(warm, 0.0, 1);
      direct_block(warm, 0.0, 1);
    }

    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        for (CountResult& result : results) {
          if (!result.unmeasured.empty()) continue;
          const size_t n = result.cameras;
          Block p;
          Block d;
          if (round % 2 == 0) {
            p = producer_block(n, kWindowSeconds, kMinFramesInWindow);
            if (p.error.empty()) d = direct_block(n, kWindowSeconds, kMinFramesInWindow);
          } else {
            d = direct_block(n, kWindowSeconds, kMinFramesInWindow);
            if (d.error.empty()) p = producer_block(n, kWindowSeconds, kMinFramesInWindow);
          }
          if (!p.error.empty()) {
            result.unmeasured = "through the producer: " + p.error;
          } else if (!d.error.empty()) {
            result.unmeasured = "direct SDK loops: " + d.error;
          } else {
            result.producer.push_back(p);
            result.direct.push_back(d);
          }
        }
        if (!results[0].unmeasured.empty()) break;  // without the reference nothing is measured
      }
    }
  }
  morlo_bench::ResetSimulation();

  for (CountResult& result : results) {
    if (result.unmeasured.empty() && !results[0].unmeasured.empty()) {
      result.unmeasured = "one camera alone, the reference, was not measured";
    }
    ReportCount(state, result, results[0]);
  }
}
BENCHMARK(BM_CamerasPerPc)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The run's figures as a table in Markdown, and how many cameras get their full frame rate.
void PrintTable() {
  if (Table().empty()) return;
  double load[1] = {0.0};
  if (getloadavg(load, 1) != 1) load[0] = 0.0;
  printf("\nCameras per PC (%u cores, load average %.2f; capture time %.0f ms):\n\n",
         std::thread::hardware_concurrency(), load[0], CapturePeriodMs());
  printf(
      "| Cameras | Frames/s per camera | Direct SDK loops: frames/s per loop | Per-camera "
      "frames/s vs one: producer / loops | CPU ms per frame: producer / loops |\n");
  printf("|---:|---:|---:|---:|---:|\n");
  size_t producer_full = 0;
  size_t direct_full = 0;
  bool measured = false;
  for (const TableRow& row : Table()) {
    if (!row.unmeasured.empty()) {
      printf("| %zu | not measured: %s | | | |\n", row.cameras, row.unmeasured.c_str());
      continue;
    }
    printf("| %zu | %.2f | %.2f | %.2f / %.2f | %.1f / %.1f |\n", row.cameras, row.producer_fps,
           row.direct_fps, row.producer_scaling, row.direct_scaling, row.producer_cpu_ms,
           row.direct_cpu_ms);
    measured = true;
    if (row.producer_scaling >= 0.9) producer_full = std::max(producer_full, row.cameras);
    if (row.direct_scaling >= 0.9) direct_full = std::max(direct_full, row.cameras);
  }
  if (measured) {
    printf(
        "\nAt full rate (every camera at least 0.9 of one camera's frames/s): %zu camera(s) "
        "through the producer, %zu direct SDK loop(s), of the counts measured.\n",
        producer_full, direct_full);
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!ParseCounts(getenv(kCountsVariable), &Counts(), &error)) {
    fprintf(stderr, "ScaleBenchmark: %s\n", error.c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  morlo_bench::PrintSummary();
  PrintTable();
  return 0;
}
