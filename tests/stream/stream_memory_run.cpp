// A long acquisition with re-queued buffers, measuring that the process's memory stays flat.
// Not a CTest test (it runs for minutes); build and run it by hand, outside the sanitizer builds:
//
//   cmake --build build/release --target stream_memory_run && build/release/bin/stream_memory_run
//
// Optional argument: the number of frames (default 1000). Exit status 0 when the resident set size
// after the run is within the allowance of the one measured after the warm-up.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "cti_loader.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"

namespace {

// The same whole-frame size as the stream tests: 1920 × 1200 points × 20 bytes = 46,080,000 bytes.
constexpr size_t kPayload = 1920 * 1200 * 20;
// Four buffers circulate, each queued again as soon as it is delivered.
constexpr size_t kBuffers = 4;
// Memory is taken as the baseline at frame 100, and the peak is tracked from then on.
constexpr size_t kWarmUp = 100;
// One leaked buffer or point cloud per 30 frames would exceed this.
constexpr long kAllowanceKiB = 64 * 1024;

// The second field of /proc/self/statm is the resident set in pages; with 4096-byte pages each
// page counts 4 KiB. Returns -1 when the file cannot be opened or the two fields cannot be read.
long ResidentKiB() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long pages = 0;
  long resident = 0;
  const int read = fscanf(statm, "%ld %ld", &pages, &resident);
  fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Exit status 2 marks a failed call, apart from 1 for memory growth.
int Fail(const char* what) {
  fprintf(stderr, "stream_memory_run: %s failed\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // std::stoul throws on an argument that is not a number, which ends the program.
  const size_t frames = argc > 1 ? std::stoul(argv[1]) : 1000;
  // No latency and a fixed seed are set before the library is loaded and opened.
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
  Morlo::Simulation::setSeed(1);
  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE device = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE stream = nullptr;
  EVENT_HANDLE event = nullptr;
  bool8_t changed = 0;
  // `||` short-circuits, so the chain stops at the first call that fails.
  if (fn.GCInitLib() != GC_ERR_SUCCESS || fn.TLOpen(&system) != GC_ERR_SUCCESS ||
      fn.TLUpdateInterfaceList(system, nullptr, 0) != GC_ERR_SUCCESS ||
      fn.TLOpenInterface(system, "Morlo_ITF_main", &itf) != GC_ERR_SUCCESS ||
      fn.IFUpdateDeviceList(itf, &changed, 1000) != GC_ERR_SUCCESS ||
      fn.IFOpenDevice(itf, "Morlo_DEV_20077B66", DEVICE_ACCESS_CONTROL, &device) !=
          GC_ERR_SUCCESS ||
      fn.DevGetPort(device, &remote) != GC_ERR_SUCCESS) {
    return Fail("opening the device");
  }
  char stream_id[256] = {};
  size_t size = sizeof stream_id;
  if (fn.DevGetDataStreamID(device, 0, stream_id, &size) != GC_ERR_SUCCESS ||
      fn.DevOpenDataStream(device, stream_id, &stream) != GC_ERR_SUCCESS ||
      fn.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event) != GC_ERR_SUCCESS) {
    return Fail("opening the stream");
  }
  for (size_t i = 0; i < kBuffers; ++i) {
    BUFFER_HANDLE buffer = nullptr;
    // A buffer that fails to announce is not queued, and the program stops.
    if (fn.DSAllocAndAnnounceBuffer(stream, kPayload, nullptr, &buffer) != GC_ERR_SUCCESS ||
        fn.DSQueueBuffer(stream, buffer) != GC_ERR_SUCCESS) {
      return Fail("announcing buffers");
    }
  }
  // The stream is started before AcquisitionStart is written, so that the first frames have queued
  // buffers to fill.
  if (fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS)
    return Fail("DSStartAcquisition");
  uint32_t command = 1;
  size = sizeof command;
  if (fn.GCWritePort(remote, MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val"), &command,
                     &size) != GC_ERR_SUCCESS)
    return Fail("AcquisitionStart");

  long after_warm_up = 0;
  long peak = 0;
  for (size_t frame = 1; frame <= frames; ++frame) {
    S_EVENT_NEW_BUFFER data{};
    size = sizeof data;
    // Waits up to 60 s per frame; a missing frame ends the run with status 2.
    if (fn.EventGetData(event, &data, &size, 60000) != GC_ERR_SUCCESS) return Fail("EventGetData");
    // Gives the buffer straight back, so the four buffers keep circulating.
    if (fn.DSQueueBuffer(stream, data.BufferHandle) != GC_ERR_SUCCESS) return Fail("DSQueueBuffer");
    const long resident = ResidentKiB();
    if (frame == kWarmUp) after_warm_up = resident;
    // Reads before the warm-up ends are ignored, so the allocations made while the stream starts
    // are not counted as growth.
    if (frame >= kWarmUp) peak = std::max(peak, resident);
    // Prints every hundredth frame, such as frame 100, 200, and so on.
    if (frame % 100 == 0) printf("frame %zu: resident %ld KiB\n", frame, resident);
  }
  if (fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT) != GC_ERR_SUCCESS)
    return Fail("DSStopAcquisition");
  // Measured while the stream is still open, before the library is closed.
  const long final_resident = ResidentKiB();
  fn.GCCloseLib();
  printf("after warm-up %ld KiB, peak %ld KiB, at the end %ld KiB, allowance %ld KiB\n",
         after_warm_up, peak, final_resident, kAllowanceKiB);
  // With at most 100 frames there is no baseline, and the run passes. For example, a baseline of
  // 500,000 KiB and a peak of 570,000 KiB grow by 70,000 KiB, which is more than 65,536 KiB, so
  // the exit status is 1.
  if (frames > kWarmUp && peak - after_warm_up > kAllowanceKiB) {
    fprintf(stderr, "stream_memory_run: memory grew by %ld KiB\n", peak - after_warm_up);
    return 1;
  }
  return 0;
}
