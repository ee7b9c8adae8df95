// The built producer driven the way a consumer drives it: loaded with dlopen, every call through
// its exported GenTL functions. Opens the library, the System and the Interface, and then any
// simulated camera with its remote port, data stream and new-buffer event.
#ifndef MORLO_BENCH_COMMON_GENTL_CONSUMER_H
#define MORLO_BENCH_COMMON_GENTL_CONSUMER_H

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "cti_loader.h"

namespace morlo_bench {

constexpr const char* kDefaultSerial = "20077B66";  // the simulator's default camera, 1920 x 1200
constexpr const char* kSecondSerial = "21104C3F";   // a second one of the same kind

// Camera registers on the remote port.
constexpr uint64_t kRegAcquisitionStart = MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val");
constexpr uint64_t kRegAcquisitionStop = MorloGenTL::CameraRegisterAddress("AcquisitionStop_Val");
constexpr uint64_t kRegWidth = MorloGenTL::CameraRegisterAddress("Width_Val");
constexpr uint64_t kRegPayloadSize = MorloGenTL::CameraRegisterAddress("PayloadSize_Val");
// A 4-byte register of the System module: GenTLVersionMajor.
constexpr uint64_t kRegGenTLVersionMajor = 0x490;

// An upper bound for anything a working producer does at once.
constexpr uint64_t kPatienceMs = 60000;

// The simulation with the given cameras attached (the default one first), captures without
// latency.
inline void ResetSimulation(const std::vector<std::string>& extra_serials = {}) {
  unsetenv(Morlo::Simulation::camerasVariable);
  unsetenv(Morlo::Simulation::latencyVariable);
  unsetenv(Morlo::Simulation::seedVariable);
  Morlo::Simulation::reset();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
  Morlo::Simulation::setSeed(1);
  for (const std::string& serial : extra_serials) {
    Morlo::Simulation::plug(Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{serial},
                                              Morlo::CameraInfo::ModelName{"Morlo M70"},
                                              Morlo::CameraInfo::Revision{0, 7}});
  }
}

// One opened camera: device, remote port, data stream, the stream's new-buffer event and the
// buffers announced to it.
struct CameraHandles {
  DEV_HANDLE device = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE stream = nullptr;
  EVENT_HANDLE event = nullptr;
  std::vector<BUFFER_HANDLE> buffers;
  size_t payload = 0;
};

// The library opened as a consumer opens it. Every operation answers false with `error` set to
// what failed and the producer's text, so that a benchmark can skip with a clear message.
class Consumer {
 public:
  Consumer() : fn(Cti().fn) {}
  ~Consumer() { Close(); }
  Consumer(const Consumer&) = delete;
  Consumer& operator=(const Consumer&) = delete;

  bool Open() {
    // The cameras start with their factory settings, whatever user sets the machine keeps.
    setenv("XDG_CONFIG_HOME", "/nonexistent/morlo-gentl-bench", 1);
    bool8_t changed = 0;
    if (!Check(fn.GCInitLib(), "GCInitLib")) return false;
    initialized_ = true;
    return Check(fn.TLOpen(&system), "TLOpen") &&
           Check(fn.TLUpdateInterfaceList(system, nullptr, 0), "TLUpdateInterfaceList") &&
           Check(fn.TLOpenInterface(system, "Morlo_ITF_main", &itf), "TLOpenInterface") &&
           Check(fn.IFUpdateDeviceList(itf, &changed, 1000), "IFUpdateDeviceList");
  }

  void Close() {
    if (initialized_) fn.GCCloseLib();
    initialized_ = false;
  }

  // Opens the device with that serial number, its remote port, its stream and the new-buffer
  // event; reads the payload size from the camera.
  bool OpenCamera(const std::string& serial, CameraHandles* camera) {
    const std::string id = "Morlo_DEV_" + serial;
    if (!Check(fn.IFOpenDevice(itf, id.c_str(), DEVICE_ACCESS_CONTROL, &camera->device),
               "IFOpenDevice") ||
        !Check(fn.DevGetPort(camera->device, &camera->remote), "DevGetPort")) {
      return false;
    }
    char stream_id[256] = {};
    size_t size = sizeof stream_id;
    if (!Check(fn.DevGetDataStreamID(camera->device, 0, stream_id, &size), "DevGetDataStreamID") ||
        !Check(fn.DevOpenDataStream(camera->device, stream_id, &camera->stream),
               "DevOpenDataStream") ||
        !Check(fn.GCRegisterEvent(camera->stream, EVENT_NEW_BUFFER, &camera->event),
               "GCRegisterEvent")) {
      return false;
    }
    uint32_t payload = 0;
    if (!Check(ReadPort(camera->remote, kRegPayloadSize, &payload), "reading PayloadSize"))
      return false;
    camera->payload = payload;
    return true;
  }

  // Announces `count` buffers of the payload size from `memory` (consumer memory, which must hold
  // count × payload bytes) and queues them.
  bool AnnounceAndQueue(CameraHandles* camera, unsigned char* memory, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      BUFFER_HANDLE buffer = nullptr;
      if (!Check(fn.DSAnnounceBuffer(camera->stream, memory + i * camera->payload, camera->payload,
                                     nullptr, &buffer),
                 "DSAnnounceBuffer") ||
          !Check(fn.DSQueueBuffer(camera->stream, buffer), "DSQueueBuffer")) {
        return false;
      }
      camera->buffers.push_back(buffer);
    }
    return true;
  }

  // DSStartAcquisition, then the AcquisitionStart command on the camera.
  bool Start(const CameraHandles& camera) {
    uint32_t one = 1;
    return Check(fn.DSStartAcquisition(camera.stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
                 "DSStartAcquisition") &&
           Check(WritePort(camera.remote, kRegAcquisitionStart, &one), "AcquisitionStart");
  }

  // AcquisitionStop, then DSStopAcquisition, and every buffer queued again.
  bool Stop(const CameraHandles& camera) {
    uint32_t one = 1;
    return Check(WritePort(camera.remote, kRegAcquisitionStop, &one), "AcquisitionStop") &&
           Check(fn.DSStopAcquisition(camera.stream, ACQ_STOP_FLAGS_DEFAULT),
                 "DSStopAcquisition") &&
           Check(fn.DSFlushQueue(camera.stream, ACQ_QUEUE_ALL_TO_INPUT), "DSFlushQueue");
  }

  // Waits for the next filled buffer and queues it again.
  bool NextAndRequeue(const CameraHandles& camera) {
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    return Check(fn.EventGetData(camera.event, &data, &size, kPatienceMs), "EventGetData") &&
           Check(fn.DSQueueBuffer(camera.stream, data.BufferHandle), "DSQueueBuffer");
  }

  template <class T>
  GC_ERROR ReadPort(PORT_HANDLE port, uint64_t address, T* value) {
    size_t size = sizeof *value;
    return fn.GCReadPort(port, address, value, &size);
  }
  template <class T>
  GC_ERROR WritePort(PORT_HANDLE port, uint64_t address, const T* value) {
    size_t size = sizeof *value;
    return fn.GCWritePort(port, address, value, &size);
  }

  // What failed last, with the producer's text.
  const std::string& Error() const { return error_; }

  const CtiFunctions& fn;
  TL_HANDLE system = nullptr;
  IF_HANDLE itf = nullptr;

 private:
  bool Check(GC_ERROR status, const char* what) {
    if (status == GC_ERR_SUCCESS) return true;
    error_ =
        std::string(what) + " failed with " + std::to_string(status) + ": " + LastErrorText(fn);
    return false;
  }

  bool initialized_ = false;
  std::string error_;
};

}  // namespace morlo_bench

#endif  // MORLO_BENCH_COMMON_GENTL_CONSUMER_H
