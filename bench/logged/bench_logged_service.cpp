// Cost per call of the logged service with call logging off (log level below Info), against a
// direct call of the same service, measured in the same run. Prints the ratio per operation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "GenTLSrvLogged.h"
#include "Logger.h"

namespace {

template <class... T>
void Unused(const T&...) {}

// The cheapest service there is: every operation succeeds at once; the reading ones write a value.
class NullService : public GenTLSrv {
 public:
#define MORLO_NULL_OP(name, params, args) \
  GC_ERROR name params override {         \
    Unused args;                          \
    return GC_ERR_SUCCESS;                \
  }
  MORLO_GENTL_FUNCTIONS(MORLO_NULL_OP)
#undef MORLO_NULL_OP
};

class ReadingService : public NullService {
 public:
  GC_ERROR GCReadPort(PORT_HANDLE, uint64_t, void* pBuffer, size_t* piSize) override {
    std::memset(pBuffer, 0x5a, *piSize);
    return GC_ERR_SUCCESS;
  }
  GC_ERROR GCGetInfo(TL_INFO_CMD, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override {
    const uint32_t value = 7;
    *piType = INFO_DATATYPE_UINT32;
    std::memcpy(pBuffer, &value, sizeof value);
    *piSize = sizeof value;
    return GC_ERR_SUCCESS;
  }
};

ReadingService service;
GenTLSrvLogged logged(&service);

// The service to call, hidden from the optimizer so that every call is a real virtual call, as
// from the exported functions.
GenTLSrv* Target(bool through_logged) {
  GenTLSrv* srv =
      through_logged ? static_cast<GenTLSrv*>(&logged) : static_cast<GenTLSrv*>(&service);
  benchmark::DoNotOptimize(srv);
  return srv;
}

// Logging switched on at load, level as the library leaves it without "MORLO_LOG_LEVEL".
struct LoggingOff {
  LoggingOff() { tllog_severity_level.store(TLLOG_CRITICAL); }
};

void BM_ReadPort(benchmark::State& state) {
  LoggingOff off;
  GenTLSrv* srv = Target(state.range(0) != 0);
  unsigned char buffer[4];
  size_t size = sizeof buffer;
  for (auto _ : state) {
    size = sizeof buffer;
    benchmark::DoNotOptimize(srv->GCReadPort(nullptr, 0x10000, buffer, &size));
    benchmark::ClobberMemory();
  }
}

void BM_GetInfo(benchmark::State& state) {
  LoggingOff off;
  GenTLSrv* srv = Target(state.range(0) != 0);
  INFO_DATATYPE type = 0;
  uint32_t value = 0;
  size_t size = sizeof value;
  for (auto _ : state) {
    size = sizeof value;
    benchmark::DoNotOptimize(srv->GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, &value, &size));
    benchmark::ClobberMemory();
  }
}

void BM_QueueBuffer(benchmark::State& state) {
  LoggingOff off;
  GenTLSrv* srv = Target(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(srv->DSQueueBuffer(nullptr, nullptr));
}

// range(0): 0 direct, 1 through the logged service.
BENCHMARK(BM_ReadPort)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GetInfo)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_QueueBuffer)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The console report, followed by the ratio logged/direct of the median times per operation.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
        continue;
      const std::string name = run.run_name.function_name;
      const bool through_logged = run.run_name.args.find("logged:1") != std::string::npos;
      (through_logged ? logged_ : direct_)[name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nLogged service with logging off against the direct call (median time per call):\n");
    for (const auto& [name, direct] : direct_) {
      const auto found = logged_.find(name);
      if (found == logged_.end() || direct <= 0) continue;
      std::printf("  %-16s direct %7.2f ns  logged %7.2f ns  ratio %.2f\n", name.c_str(), direct,
                  found->second, found->second / direct);
    }
  }

 private:
  std::map<std::string, double> direct_;
  std::map<std::string, double> logged_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
