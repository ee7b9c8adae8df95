// Port access through the built producer, each against one uncontended std::mutex lock and unlock
// pair measured in the same run:
//   - a 4-byte GCReadPort on a module register (the System's GenTLVersionMajor),
//   - a 4-byte GCReadPort on a camera register (Width, on the remote port from DevGetPort),
//   - a full read of every readable camera feature through Aravis' GenApi interpreter in front of
//     the remote port (register cache off, so that every feature read reaches the port).
// Target: a 4-byte read costs under 20 mutex pairs. The full read has no target of its own; it is
// shown in mutex pairs and split into the port reads it makes.
//
// Everything is measured after one thread has been started and joined. The C library makes a
// mutex cheaper while the process has never run a second thread, which would flatter the baseline;
// every consumer that acquires has run one, since the producer starts a thread for each acquiring
// stream.
#include <arv.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/BenchSupport.h"
#include "../common/GenTLConsumer.h"
#include "aravis_gentl_device.h"

namespace {

using morlo_bench::Bound;

constexpr double kTargetPairs = 20.0;
constexpr int kBlocks = 41;
constexpr int kPerBlock = 2000;

std::mutex baseline_mutex;

double MutexBlockNs(int pairs) {
  return morlo_bench::MutexPairBlockNs(baseline_mutex, pairs);
}

// The library with the default camera open, kept for the whole run, in a process that has run a
// thread.
struct Rig {
  Rig() {
    std::thread([] {}).join();
    morlo_bench::ResetSimulation();
    if (!consumer.Open() || !consumer.OpenCamera(morlo_bench::kDefaultSerial, &camera))
      error = consumer.Error();
  }
  morlo_bench::Consumer consumer;
  morlo_bench::CameraHandles camera;
  std::string error;  // empty when the rig is usable
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

// Port reads counted on their way from Aravis to the producer.
std::atomic<uint64_t> port_reads{0};
int32_t CountingReadPort(void* port, uint64_t address, void* buffer, size_t* size) {
  port_reads.fetch_add(1, std::memory_order_relaxed);
  return Cti().fn.GCReadPort(port, address, buffer, size);
}

void ReadRegisterVsMutex(benchmark::State& state, PORT_HANDLE port, uint64_t address,
                         const std::string& name, const std::string& note) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const CtiFunctions& fn = rig.consumer.fn;
  uint32_t value = 0;
  size_t size = sizeof value;
  if (fn.GCReadPort(port, address, &value, &size) != GC_ERR_SUCCESS) {
    state.SkipWithError(("GCReadPort failed: " + LastErrorText(fn)).c_str());
    return;
  }
  GC_ERROR status = GC_ERR_SUCCESS;
  const auto read = [&] {
    size_t bytes = sizeof value;
    status |= fn.GCReadPort(port, address, &value, &bytes);
    benchmark::DoNotOptimize(value);
  };
  morlo_bench::Interleaved timing{};
  for (auto _ : state)
    timing = morlo_bench::TimeInterleaved(read, kPerBlock, MutexBlockNs, kPerBlock, kBlocks);
  if (status != GC_ERR_SUCCESS) {
    state.SkipWithError("a GCReadPort failed during the run");
    return;
  }
  state.counters["read_ns"] = timing.candidate_ns;
  state.counters["mutex_pair_ns"] = timing.baseline_ns;
  morlo_bench::Report(state, name, timing.Ratio(), Bound::Below, kTargetPairs, note);
}

void BM_ReadPort_ModuleRegister_Threaded(benchmark::State& state) {
  ReadRegisterVsMutex(state, TheRig().consumer.system, morlo_bench::kRegGenTLVersionMajor,
                      "port_module_read4_in_mutex_pairs_threaded",
                      "4-byte GCReadPort on the System port / mutex lock+unlock, after a thread "
                      "has run, as in any acquiring consumer");
}
BENCHMARK(BM_ReadPort_ModuleRegister_Threaded)->Iterations(1)->UseRealTime();

void BM_ReadPort_CameraRegister_Threaded(benchmark::State& state) {
  ReadRegisterVsMutex(state, TheRig().camera.remote, morlo_bench::kRegWidth,
                      "port_camera_read4_in_mutex_pairs_threaded",
                      "4-byte GCReadPort on the remote port / mutex lock+unlock, after a thread "
                      "has run, as in any acquiring consumer");
}
BENCHMARK(BM_ReadPort_CameraRegister_Threaded)->Iterations(1)->UseRealTime();

// Every feature below `category`, depth first, in the order of the XML.
void CollectFeatures(ArvGc* gc, const char* category, std::vector<ArvGcFeatureNode*>* out) {
  ArvGcNode* node = arv_gc_get_node(gc, category);
  if (node == nullptr || !ARV_IS_GC_CATEGORY(node)) return;
  for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
       f = f->next) {
    const char* name = static_cast<const char*>(f->data);
    ArvGcNode* child = arv_gc_get_node(gc, name);
    if (child == nullptr) continue;
    if (ARV_IS_GC_CATEGORY(child)) {
      CollectFeatures(gc, name, out);
    } else if (ARV_IS_GC_FEATURE_NODE(child)) {
      out->push_back(ARV_GC_FEATURE_NODE(child));
    }
  }
}

// The features a consumer can read: implemented, available, readable, not commands.
std::vector<ArvGcFeatureNode*> ReadableFeatures(ArvGc* gc) {
  std::vector<ArvGcFeatureNode*> all;
  CollectFeatures(gc, "Root", &all);
  std::vector<ArvGcFeatureNode*> readable;
  for (ArvGcFeatureNode* feature : all) {
    if (ARV_IS_GC_COMMAND(feature)) continue;
    GError* error = nullptr;
    const bool usable = arv_gc_feature_node_is_implemented(feature, &error) &&
                        arv_gc_feature_node_is_available(feature, &error);
    g_clear_error(&error);
    if (!usable) continue;
    const ArvGcAccessMode access = arv_gc_feature_node_get_actual_access_mode(feature);
    if (access == ARV_GC_ACCESS_MODE_RO || access == ARV_GC_ACCESS_MODE_RW)
      readable.push_back(feature);
  }
  return readable;
}

void BM_Aravis_ReadAllCameraFeatures(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const CtiFunctions& fn = rig.consumer.fn;
  PORT_HANDLE port = rig.camera.remote;
  INFO_DATATYPE type = 0;
  uint64_t address = 0;
  uint64_t length = 0;
  size_t size = sizeof address;
  fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size);
  size = sizeof length;
  fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size);
  std::string xml(length, '\0');
  size = xml.size();
  if (length == 0 || fn.GCReadPort(port, address, xml.data(), &size) != GC_ERR_SUCCESS) {
    state.SkipWithError("reading the camera XML failed");
    return;
  }
  GError* error = nullptr;
  ArvDevice* device = morlo_aravis_device_new(port, CountingReadPort, fn.GCWritePort, xml.data(),
                                              xml.size(), &error);
  if (device == nullptr) {
    state.SkipWithError(error != nullptr ? error->message : "morlo_aravis_device_new failed");
    g_clear_error(&error);
    return;
  }
  ArvGc* gc = arv_device_get_genicam(device);
  arv_gc_set_register_cache_policy(gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
  const std::vector<ArvGcFeatureNode*> features = ReadableFeatures(gc);

  size_t failures = 0;
  const auto read_all = [&] {
    for (ArvGcFeatureNode* feature : features) {
      GError* read_error = nullptr;
      benchmark::DoNotOptimize(arv_gc_feature_node_get_value_as_string(feature, &read_error));
      if (read_error != nullptr) {
        ++failures;
        g_clear_error(&read_error);
      }
    }
  };
  read_all();
  port_reads = 0;
  read_all();
  const uint64_t reads_per_pass = port_reads.load();

  // A full read is some microseconds; the mutex block is sized to last about as long.
  constexpr int kPasses = 20;
  morlo_bench::Interleaved timing{};
  for (auto _ : state) {
    timing = morlo_bench::TimeInterleaved(read_all, kPasses, MutexBlockNs, 20000, 21);
  }
  g_object_unref(device);
  if (failures != 0) {
    state.SkipWithError((std::to_string(failures) + " feature reads failed").c_str());
    return;
  }
  const double pairs = timing.Ratio();
  state.counters["features"] = static_cast<double>(features.size());
  state.counters["port_reads"] = static_cast<double>(reads_per_pass);
  state.counters["full_read_us"] = timing.candidate_ns / 1e3;
  state.counters["mutex_pair_ns"] = timing.baseline_ns;
  morlo_bench::ReportFigure(state, "aravis_full_read_in_mutex_pairs", pairs,
                            std::to_string(features.size()) + " features, " +
                                std::to_string(reads_per_pass) +
                                " port reads per pass, through Aravis");
  if (!features.empty()) {
    morlo_bench::ReportFigure(state, "aravis_feature_read_in_mutex_pairs",
                              pairs / static_cast<double>(features.size()), "the same per feature");
  }
}
BENCHMARK(BM_Aravis_ReadAllCameraFeatures)->Iterations(1)->UseRealTime();

}  // namespace

MORLO_BENCHMARK_MAIN_WITH_SUMMARY()
