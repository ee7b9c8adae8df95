// The payload writer: one captured 1920 x 1200 cloud written into a consumer buffer as the three
// parts (with the copies the SDK makes on the way), against a memcpy of the same number of payload
// bytes between two buffers already in memory, measured in alternating blocks in the same run.
// Target: at most 2.0 times the memcpy, and in steady state no allocation and no page fault per
// frame (allocations counted by this binary's operator new, page faults by getrusage). The same
// for the Range component alone (coordinates only, 12 bytes a point), judged against its own floor
// rather than a memcpy: the SDK's copy of the coordinates straight into the part, which a writer of
// the Range alone cannot avoid (the SDK hands out coordinates only by copying them). Both run in
// alternating blocks timed in the thread's CPU time, so that the time slices a loaded machine gives
// to other processes count on neither side. Target: at most 2.0 times that copy (the writer's own
// work, one pass over the part that zeroes the points without a measurement, costs at most as much
// as the copy), as for the full payload; a writer that copied the coordinates once more would miss
// it. Its ratio to a memcpy of its bytes is shown beside it: that one moves with the machine's
// memory system, as the SDK's copy gathers 12 of every 16 bytes, and says little about the writer.
//
// Two other ways to write the same payload are timed beside the producer's writer, each checked to
// give the same bytes, so that a change of the writer can be judged by the same figures:
//   - "direct": the SDK copies the coordinates, SNRs and colours straight into the three parts,
//     then one pass zeroes the NaN points and turns RGBa into BGRa in place; no memory of its own;
//   - "scratch": the SDK copies the points into one array kept from frame to frame, the SNRs
//     straight into part 1, then one pass converts the array into parts 0 and 2;
//   - "floor": the copies the SDK's interface forces on a writer that converts out of an array of
//     its own (the points into that array, the SNRs into part 1) and a plain memcpy of the array
//     into parts 0 and 2, with no conversion at all. Its bytes are not the payload; it shows how
//     close to the target such a writer can come on this machine. The producer's writer converts
//     inside the buffer instead and can come in under it.
// And one other way to write the Range alone, against the same floor as the producer's:
//   - "range chunked": the SDK copies the coordinates into the part, then a pass looks for NaN
//     coordinates a block of 64 points at a time (a loop without branches that the compiler
//     vectorizes) and zeroes points only in the blocks that hold any.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/BenchSupport.h"
#include "CountingAllocator.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloPayload.h"

namespace {

using morlo_bench::Bound;

// One captured cloud of the simulator's default camera and two payload-sized buffers, faulted in.
struct Rig {
  Rig() {
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    Morlo::Application application("payload benchmark");
    for (Morlo::Camera& candidate : application.cameras()) {
      if (candidate.info().serialNumber().toString() == "20077B66") camera.emplace(candidate);
    }
    if (!camera) throw std::runtime_error("the simulator's default camera is missing");
    camera->connect();
    const Morlo::Settings settings =
        Morlo::Settings{Morlo::Detail::defaultValue<Morlo::Settings>(camera->info())}.set(
            Morlo::Settings::Acquisitions{
                Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera->info())});
    cloud = camera->capture(settings).pointCloud();
    camera->disconnect();
    bytes = MorloGenTL::PayloadBytes(cloud.width(), cloud.height());
    source.reset(new unsigned char[bytes]);
    buffer.reset(new unsigned char[bytes]);
    std::memset(source.get(), 1, bytes);
    std::memset(buffer.get(), 0, bytes);
  }

  std::optional<Morlo::Camera> camera;
  Morlo::PointCloud cloud;
  size_t bytes = 0;
  std::unique_ptr<unsigned char[]> source;
  std::unique_ptr<unsigned char[]> buffer;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void Memcpy(Rig& rig, size_t bytes) {
  std::memcpy(rig.buffer.get(), rig.source.get(), bytes);
  benchmark::DoNotOptimize(rig.buffer.get());
  benchmark::ClobberMemory();
}

// Zeroes the coordinates of NaN points and swaps red and blue, in place.
void FixUp(unsigned char* base, size_t count) {
  float* xyz = reinterpret_cast<float*>(base);
  uint32_t* colour = reinterpret_cast<uint32_t*>(base + 16 * count);
  for (size_t i = 0; i < count; ++i) {
    float* p = xyz + 3 * i;
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) p[0] = p[1] = p[2] = 0.0f;
    const uint32_t v = colour[i];
    colour[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
  }
}

size_t DirectWriter(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  cloud.copyData(reinterpret_cast<Morlo::PointXYZ*>(base));
  cloud.copySNRs(reinterpret_cast<float*>(base + 12 * count));
  cloud.copyData(reinterpret_cast<Morlo::ColorRGBA*>(base + 16 * count));
  FixUp(base, count);
  return 20 * count;
}

std::vector<Morlo::PointXYZColorRGBA> scratch;

size_t ScratchWriter(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  if (scratch.size() != count) scratch.resize(count);
  cloud.copyData(scratch.data());
  cloud.copySNRs(reinterpret_cast<float*>(base + 12 * count));
  float* xyz = reinterpret_cast<float*>(base);
  uint32_t* colour = reinterpret_cast<uint32_t*>(base + 16 * count);
  for (size_t i = 0; i < count; ++i) {
    const Morlo::PointXYZColorRGBA& p = scratch[i];
    const bool nan = p.point.isNaN();
    xyz[3 * i] = nan ? 0.0f : p.point.x;
    xyz[3 * i + 1] = nan ? 0.0f : p.point.y;
    xyz[3 * i + 2] = nan ? 0.0f : p.point.z;
    colour[i] = uint32_t{p.color.a} << 24 | uint32_t{p.color.r} << 16 | uint32_t{p.color.g} << 8 |
                uint32_t{p.color.b};
  }
  return 20 * count;
}

size_t CopyFloor(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  if (scratch.size() != count) scratch.resize(count);
  cloud.copyData(scratch.data());
  cloud.copySNRs(reinterpret_cast<float*>(base + 12 * count));
  std::memcpy(base, scratch.data(), 12 * count);
  std::memcpy(base + 16 * count,
              reinterpret_cast<const unsigned char*>(scratch.data()) + 12 * count, 4 * count);
  return 20 * count;
}

// The floor of a writer of the Range component alone: the SDK copies the coordinates into the part,
// and nothing else happens (the points without a measurement keep their NaN coordinates).
size_t RangeSdkCopy(const Morlo::PointCloud& cloud, unsigned char* base) {
  cloud.copyData(reinterpret_cast<Morlo::PointXYZ*>(base));
  return 12 * cloud.size();
}

size_t RangeChunkedWriter(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  cloud.copyData(reinterpret_cast<Morlo::PointXYZ*>(base));
  uint32_t* words = reinterpret_cast<uint32_t*>(base);
  const auto nan = [](uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; };
  const auto fix = [&](uint32_t* point) {
    if (nan(point[0]) || nan(point[1]) || nan(point[2])) point[0] = point[1] = point[2] = 0u;
  };
  constexpr size_t kChunk = 64;
  size_t i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    uint32_t* chunk = words + 3 * i;
    // The top bit of (bits & 0x7FFFFFFF) + 0x7FFFFF is set exactly for a NaN.
    uint32_t any = 0;
    for (size_t k = 0; k < 3 * kChunk; ++k) any |= (chunk[k] & 0x7FFFFFFFu) + 0x007FFFFFu;
    if ((any & 0x80000000u) == 0) continue;
    for (size_t k = 0; k < kChunk; ++k) fix(chunk + 3 * k);
  }
  for (; i < count; ++i) fix(words + 3 * i);
  return 12 * count;
}

using Writer = size_t (*)(const Morlo::PointCloud&, unsigned char*);

constexpr int kBlocks = 9;
constexpr int kPerBlock = 2;
constexpr int kFloorBlocks = 15;

// Nanoseconds of this thread's CPU time per call of `write` (one frame) over `count` calls.
double WriterBlockCpuNs(Rig& rig, Writer write, int count) {
  const double start = morlo_bench::ThreadCpuSeconds();
  for (int i = 0; i < count; ++i) {
    write(rig.cloud, rig.buffer.get());
    benchmark::ClobberMemory();
  }
  return (morlo_bench::ThreadCpuSeconds() - start) * 1e9 / count;
}

// `write` and `floor` in alternating blocks, each timed in this thread's CPU time.
morlo_bench::Interleaved TimeAgainstFloor(Rig& rig, Writer write, Writer floor) {
  std::vector<double> write_ns;
  std::vector<double> floor_ns;
  for (int block = 0; block < kFloorBlocks; ++block) {
    floor_ns.push_back(WriterBlockCpuNs(rig, floor, kPerBlock));
    write_ns.push_back(WriterBlockCpuNs(rig, write, kPerBlock));
  }
  return morlo_bench::Interleaved{morlo_bench::Median(write_ns), morlo_bench::Median(floor_ns)};
}

// A writer's own floor and the target against it.
struct Floor {
  Writer copy = nullptr;
  const char* name = "";  // the figure's suffix
  double target = 0.0;
  const char* note = "";
};

// The floor of every writer of the Range alone, and its target.
const Floor kRangeFloor{RangeSdkCopy, "sdk_copy", 2.0,
                        "write of the Range alone / the SDK's copy of the coordinates into the "
                        "part, its floor"};

// Times `write` against the memcpy and reports the ratio, with allocations and page faults per
// frame in steady state (after two frames of warm-up). With a floor, the target applies to the
// ratio against the floor, and the ratio against the memcpy is shown for comparison; a writer
// without a target shows both ratios.
void WriterVsMemcpy(benchmark::State& state, Writer write, const std::string& name,
                    bool with_target, bool same_bytes = true,
                    MorloGenTL::ComponentMask components = MorloGenTL::kAllComponents,
                    const Floor& floor = {}) {
  Rig& rig = TheRig();
  const size_t bytes = MorloGenTL::PayloadBytes(rig.cloud.width(), rig.cloud.height(), components);
  // The written bytes must be the producer's.
  std::vector<unsigned char> expected(bytes);
  MorloGenTL::WritePointCloudPayload(rig.cloud, expected.data(), components);
  write(rig.cloud, rig.buffer.get());
  if (same_bytes && std::memcmp(expected.data(), rig.buffer.get(), bytes) != 0) {
    state.SkipWithError("this writer's bytes differ from the producer's");
    return;
  }
  write(rig.cloud, rig.buffer.get());

  constexpr int kFrames = 10;
  const uint64_t allocations_before = morlo_bench::AllocationCount();
  const int64_t faults_before = morlo_bench::PageFaults();
  for (int i = 0; i < kFrames; ++i) write(rig.cloud, rig.buffer.get());
  const double faults = static_cast<double>(morlo_bench::PageFaults() - faults_before) / kFrames;
  const double allocs =
      static_cast<double>(morlo_bench::AllocationCount() - allocations_before) / kFrames;

  morlo_bench::Interleaved timing{};
  morlo_bench::Interleaved against_floor{};
  const auto candidate = [&] {
    write(rig.cloud, rig.buffer.get());
    benchmark::ClobberMemory();
  };
  for (auto _ : state) {
    timing = morlo_bench::TimeInterleaved(
        candidate, kPerBlock,
        [&](int count) {
          const double start = morlo_bench::NowSeconds();
          for (int i = 0; i < count; ++i) Memcpy(rig, bytes);
          return (morlo_bench::NowSeconds() - start) * 1e9 / count;
        },
        kPerBlock, kBlocks);
    if (floor.copy != nullptr) {
      against_floor = TimeAgainstFloor(rig, write, floor.copy);
    }
  }
  state.counters["write_ms"] = timing.candidate_ns / 1e6;
  state.counters["memcpy_ms"] = timing.baseline_ns / 1e6;
  state.counters["page_faults_per_frame"] = faults;
  state.counters["allocations_per_frame"] = allocs;
  if (floor.copy != nullptr) {
    state.counters[std::string(floor.name) + "_ms"] = against_floor.baseline_ns / 1e6;
  }
  if (!with_target) {
    if (floor.copy != nullptr) {
      morlo_bench::ReportFigure(state, name + "_vs_" + floor.name, against_floor.Ratio(),
                                std::string("for comparison: ") + floor.note);
    }
    morlo_bench::ReportFigure(state, name + "_vs_memcpy", timing.Ratio(),
                              "for comparison; " + std::to_string(static_cast<int>(faults)) +
                                  " page faults, " + std::to_string(static_cast<int>(allocs)) +
                                  " allocations per frame");
    return;
  }
  if (floor.copy != nullptr) {
    morlo_bench::Report(state, name + "_vs_" + floor.name, against_floor.Ratio(), Bound::AtMost,
                        floor.target, floor.note);
    morlo_bench::ReportFigure(state, name + "_vs_memcpy", timing.Ratio(),
                              "for comparison: write / memcpy of its payload bytes");
  } else {
    morlo_bench::Report(state, name + "_vs_memcpy", timing.Ratio(), Bound::AtMost, 2.0,
                        "write of one 1920x1200 cloud / memcpy of its payload bytes");
  }
  morlo_bench::Report(state, name + "_page_faults_per_frame", faults, Bound::AtMost, 0.0,
                      "minor+major faults per frame in steady state (getrusage)");
  morlo_bench::Report(state, name + "_allocations_per_frame", allocs, Bound::AtMost, 0.0,
                      "operator new calls per frame in steady state");
}

size_t AllComponents(const Morlo::PointCloud& cloud, unsigned char* base) {
  return MorloGenTL::WritePointCloudPayload(cloud, base);
}

size_t RangeAlone(const Morlo::PointCloud& cloud, unsigned char* base) {
  return MorloGenTL::WritePointCloudPayload(cloud, base, MorloGenTL::MaskOf(MorloGenTL::kRange));
}

void BM_PayloadWriter(benchmark::State& state) {
  WriterVsMemcpy(state, AllComponents, "payload_writer", true);
}
BENCHMARK(BM_PayloadWriter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PayloadWriterRangeAlone(benchmark::State& state) {
  WriterVsMemcpy(state, RangeAlone, "payload_writer_range_alone", true, true,
                 MorloGenTL::MaskOf(MorloGenTL::kRange), kRangeFloor);
}
BENCHMARK(BM_PayloadWriterRangeAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CandidateDirectWriter(benchmark::State& state) {
  WriterVsMemcpy(state, DirectWriter, "candidate_direct_writer", false);
}
BENCHMARK(BM_CandidateDirectWriter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CandidateScratchWriter(benchmark::State& state) {
  WriterVsMemcpy(state, ScratchWriter, "candidate_scratch_writer", false);
}
BENCHMARK(BM_CandidateScratchWriter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CandidateRangeChunkedWriter(benchmark::State& state) {
  WriterVsMemcpy(state, RangeChunkedWriter, "candidate_range_chunked_writer", false, true,
                 MorloGenTL::MaskOf(MorloGenTL::kRange), kRangeFloor);
}
BENCHMARK(BM_CandidateRangeChunkedWriter)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SdkCopyFloor(benchmark::State& state) {
  WriterVsMemcpy(state, CopyFloor, "sdk_copy_floor", false, false);
}
BENCHMARK(BM_SdkCopyFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

MORLO_BENCHMARK_MAIN_WITH_SUMMARY()
