// Cost per call of the logged service with call logging off (log level below Info), against a
// direct call of the same service, measured in the same run. Prints the ratio per operation.
//
// Two pairs: the logged service over a service that does nothing (the bare cost of the wrapper),
// and the built producer as a consumer calls it, loaded twice from two copies, once with the
// direct service in front and once with the call-logging switch set and no log level.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "cti_loader.h"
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

// ---- The built producer, loaded twice ----

struct LoadedProducer {
  std::unique_ptr<CtiLibrary> cti;
  TL_HANDLE system = nullptr;
};
LoadedProducer producers[2];  // 0: direct service, 1: logged service with logging off
std::filesystem::path producer_copy;

// Loads the producer from `path` with the logging switch set or not, initializes it and opens the
// System. Returns false (and the producer benchmarks skip) when that fails.
bool LoadProducer(LoadedProducer& producer, const std::string& path, bool logging_switch) {
  unsetenv("MORLO_LOG_LEVEL");
  if (logging_switch) {
    setenv("MORLO_GENTL_LOGGING", "", 1);
  } else {
    unsetenv("MORLO_GENTL_LOGGING");
  }
  try {
    producer.cti = std::make_unique<CtiLibrary>(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), e.what());
    return false;
  }
  unsetenv("MORLO_GENTL_LOGGING");
  const CtiFunctions& fn = producer.cti->fn;
  return fn.GCInitLib() == GC_ERR_SUCCESS && fn.TLOpen(&producer.system) == GC_ERR_SUCCESS;
}

// The loader shares a library between two loads of one file, so the logged one is a copy.
void LoadProducers() {
  const std::filesystem::path built(MORLO_CTI_PATH);
  producer_copy = built.parent_path() /
                  ("bench-logged-" + std::to_string(getpid()) + "-" + built.filename().string());
  std::error_code error;
  std::filesystem::copy_file(built, producer_copy,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error || !LoadProducer(producers[0], built.string(), false) ||
      !LoadProducer(producers[1], producer_copy.string(), true)) {
    producers[0].system = producers[1].system = nullptr;
  }
}

void UnloadProducers() {
  for (LoadedProducer& producer : producers) {
    if (producer.cti && producer.system != nullptr) {
      producer.cti->fn.TLClose(producer.system);
      producer.cti->fn.GCCloseLib();
    }
  }
  std::error_code error;
  if (!producer_copy.empty()) std::filesystem::remove(producer_copy, error);
}

const LoadedProducer* Producer(benchmark::State& state) {
  const LoadedProducer& producer = producers[state.range(0) != 0 ? 1 : 0];
  if (producer.system == nullptr) {
    state.SkipWithError("the producer could not be loaded");
    return nullptr;
  }
  return &producer;
}

// A feature read as GenApi makes it: four bytes of the System's register space.
void BM_ProducerReadPort(benchmark::State& state) {
  const LoadedProducer* producer = Producer(state);
  if (producer == nullptr) return;
  unsigned char buffer[4];
  size_t size = sizeof buffer;
  for (auto _ : state) {
    size = sizeof buffer;
    benchmark::DoNotOptimize(
        producer->cti->fn.GCReadPort(producer->system, 0xf0000000, buffer, &size));
    benchmark::ClobberMemory();
  }
}

void BM_ProducerGetInfo(benchmark::State& state) {
  const LoadedProducer* producer = Producer(state);
  if (producer == nullptr) return;
  INFO_DATATYPE type = 0;
  uint32_t value = 0;
  size_t size = sizeof value;
  for (auto _ : state) {
    size = sizeof value;
    benchmark::DoNotOptimize(producer->cti->fn.TLGetInfo(producer->system, TL_INFO_GENTL_VER_MAJOR,
                                                         &type, &value, &size));
    benchmark::ClobberMemory();
  }
}

// range(0): 0 direct, 1 through the logged service.
BENCHMARK(BM_ProducerReadPort)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProducerGetInfo)
    ->ArgName("logged")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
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

// The console report, followed by the ratio logged/direct of the median CPU times per operation
// (CPU time rather than wall time: on a shared machine it is what the call itself costs).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
        continue;
      const std::string name = run.run_name.function_name;
      const bool through_logged = run.run_name.args.find("logged:1") != std::string::npos;
      (through_logged ? logged_ : direct_)[name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nLogged service with logging off against the direct call (median CPU time per call):\n");
    for (const auto& [name, direct] : direct_) {
      const auto found = logged_.find(name);
      if (found == logged_.end() || direct <= 0) continue;
      std::printf("  %-20s direct %7.2f ns  logged %7.2f ns  ratio %.2f\n", name.c_str(), direct,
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
  LoadProducers();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  UnloadProducers();
  return 0;
}
