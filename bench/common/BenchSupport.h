// Shared pieces of the benchmark suite: the baseline of the port benchmarks (an uncontended
// std::mutex lock and unlock), interleaved timing of two candidates, and the summary of ratios
// against their targets that every suite binary prints after its benchmarks.
//
// Absolute timings drift on a loaded machine, so every figure is a ratio against a baseline
// measured in the same run. Where the two sides are cheap, they are measured in alternating
// blocks and the ratio is that of the block medians, so that a burst of load hits both alike.
#ifndef MORLO_BENCH_COMMON_BENCH_SUPPORT_H
#define MORLO_BENCH_COMMON_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace morlo_bench {

inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(middle), values.end());
  return values[middle];
}

// CPU time of the whole process so far, every thread's, in seconds.
inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the calling thread so far, in seconds: unlike the time on the clock, it does not
// count the time slices the thread waits while other processes run.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Minor and major page faults of the process so far.
inline int64_t PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_minflt + usage.ru_majflt);
}

// One ratio of the suite and its target.
struct Verdict {
  double value = 0.0;
  std::string target;  // e.g. "< 20", ">= 0.95"
  bool met = false;
  std::string note;  // what the ratio compares, or why it could not be measured
};

// Ratios recorded by the benchmarks of this binary, printed by PrintSummary. A benchmark that runs
// more than once keeps its last figure.
inline std::map<std::string, Verdict>& Verdicts() {
  static std::map<std::string, Verdict> verdicts;
  return verdicts;
}

enum class Bound { Below, AtMost, AtLeast };

// Records `value` against a target and shows both as counters of the running benchmark.
inline void Report(benchmark::State& state, const std::string& name, double value, Bound bound,
                   double target, const std::string& note) {
  bool met = false;
  std::string text;
  char number[32];
  snprintf(number, sizeof number, "%g", target);
  switch (bound) {
    case Bound::Below:
      met = value < target;
      text = std::string("< ") + number;
      break;
    case Bound::AtMost:
      met = value <= target;
      text = std::string("<= ") + number;
      break;
    case Bound::AtLeast:
      met = value >= target;
      text = std::string(">= ") + number;
      break;
  }
  Verdicts()[name] = Verdict{value, text, met, note};
  state.counters[name] = value;
  state.counters[name + "_target"] = target;
}

// Records a figure that has no target of its own (shown for orientation).
inline void ReportFigure(benchmark::State& state, const std::string& name, double value,
                         const std::string& note) {
  Verdicts()[name] = Verdict{value, "none", true, note};
  state.counters[name] = value;
}

// Records a ratio that could not be measured; the summary shows it as such.
inline void ReportUnmeasured(const std::string& name, const std::string& target,
                             const std::string& why) {
  Verdicts()[name] = Verdict{0.0, target, false, why};
}

// One line per ratio: "RATIO <name> <value> target <target> met|MISSED  (<note>)". The suite
// script collects these lines from every binary.
inline void PrintSummary() {
  for (const auto& [name, verdict] : Verdicts()) {
    if (verdict.value == 0.0 && !verdict.met) {
      printf("RATIO %-34s %9s   target %-7s NOT MEASURED  (%s)\n", name.c_str(), "-",
             verdict.target.c_str(), verdict.note.c_str());
    } else {
      const char* outcome = verdict.target == "none" ? "" : verdict.met ? "met" : "MISSED";
      printf("RATIO %-34s %9.3f   target %-7s %-12s  (%s)\n", name.c_str(), verdict.value,
             verdict.target.c_str(), outcome, verdict.note.c_str());
    }
  }
  fflush(stdout);
}

// Nanoseconds per uncontended std::mutex lock and unlock pair, over `pairs` pairs.
inline double MutexPairBlockNs(std::mutex& mutex, int pairs) {
  const double start = NowSeconds();
  for (int i = 0; i < pairs; ++i) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
  return (NowSeconds() - start) * 1e9 / pairs;
}

// Times `candidate` (one call per operation, `per_block` calls a block) and the baseline
// (`baseline_block_ns(baseline_per_block)` gives nanoseconds per baseline operation) in
// alternating blocks; returns the median nanoseconds per operation of each.
struct Interleaved {
  double candidate_ns = 0.0;
  double baseline_ns = 0.0;
  double Ratio() const { return baseline_ns > 0 ? candidate_ns / baseline_ns : 0.0; }
};
inline Interleaved TimeInterleaved(const std::function<void()>& candidate, int per_block,
                                   const std::function<double(int)>& baseline_block_ns,
                                   int baseline_per_block, int blocks) {
  std::vector<double> candidate_ns;
  std::vector<double> baseline_ns;
  for (int block = 0; block < blocks; ++block) {
    baseline_ns.push_back(baseline_block_ns(baseline_per_block));
    const double start = NowSeconds();
    for (int i = 0; i < per_block; ++i) candidate();
    candidate_ns.push_back((NowSeconds() - start) * 1e9 / per_block);
  }
  return Interleaved{Median(candidate_ns), Median(baseline_ns)};
}

}  // namespace morlo_bench

// The main of a suite binary: the benchmarks, then the summary of ratios.
#define MORLO_BENCHMARK_MAIN_WITH_SUMMARY()                           \
  int main(int argc, char** argv) {                                   \
    benchmark::Initialize(&argc, argv);                               \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();                              \
    benchmark::Shutdown();                                            \
    morlo_bench::PrintSummary();                                      \
    return 0;                                                         \
  }

#endif  // MORLO_BENCH_COMMON_BENCH_SUPPORT_H
