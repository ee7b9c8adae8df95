// Opening a camera and acquiring point clouds from it, in the standard GenTL sequence.
#ifndef MORLO_TOOLS_CAPTURE_ACQUISITION_H
#define MORLO_TOOLS_CAPTURE_ACQUISITION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CameraFeatures.h"
#include "CommandLine.h"
#include "GenTLProducer.h"
#include "PointCloudFiles.h"

namespace morlo_capture {

// A producer with its system open and the device that a command works on.
struct LocatedDevice {
  std::unique_ptr<Producer> producer;
  std::unique_ptr<System> system;  // released before the producer
  std::string interface_id;
  DeviceEntry device;
};

// Loads the producers of `producer_files` in order and returns the first device whose ID or
// serial number is `device_id` (the first device at all when it is empty). Throws
// std::runtime_error when no producer loads or no such camera exists, naming what was found.
LocatedDevice LocateDevice(const std::vector<std::string>& producer_files,
                           const std::string& device_id);

// An open device with its remote port and the camera's features on it.
class OpenDevice {
 public:
  explicit OpenDevice(LocatedDevice& located);
  ~OpenDevice();
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  const Producer& producer() const { return producer_; }
  DEV_HANDLE handle() const { return device_.get(); }
  CameraFeatures& features() { return *features_; }

 private:
  const Producer& producer_;
  ScopedHandle device_;
  std::unique_ptr<CameraFeatures> features_;  // released before the device closes
};

// The device's first data stream, with buffers announced to it and its new-buffer event. The
// destructor takes everything down in the standard order (stop, flush, unregister, revoke,
// close) even after a failure; Close() does the same and reports the first failing call.
class DataStream {
 public:
  DataStream(const Producer& producer, DEV_HANDLE device);
  ~DataStream();
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  DS_HANDLE handle() const { return stream_.get(); }

  // The payload size: the stream's own when it defines one, else the remote device's.
  size_t PayloadSize(CameraFeatures& features) const;

  void AnnounceBuffers(size_t size, uint32_t count);  // producer-allocated memory
  void QueueAllBuffers();
  void Queue(BUFFER_HANDLE buffer);
  void RegisterNewBufferEvent();
  void Start();
  void Stop();
  // The next delivered buffer. Throws GenTLError when none arrives within `timeout_ms`.
  BUFFER_HANDLE WaitForBuffer(uint64_t timeout_ms);

  // The parts of a delivered buffer as a point cloud, each found by its data format and checked
  // against the buffer's own bounds; parts the buffer does not hold stay null. Throws
  // std::runtime_error for anything but a complete multi-part buffer with at least one of
  // coordinates, signal-to-noise ratio and colour.
  PointCloudView PointCloudOf(BUFFER_HANDLE buffer, uint64_t* frame_id) const;

  void Close();

 private:
  void Teardown(bool report);

  const Producer& producer_;
  ScopedHandle stream_;
  std::vector<BUFFER_HANDLE> buffers_;
  EVENT_HANDLE new_buffer_event_ = nullptr;
  bool started_ = false;
};

struct CaptureSummary {
  uint32_t frames = 0;
  uint64_t valid_points = 0;
  bool coordinates = false;  // some frame held coordinates, so valid_points means something
  double seconds = 0;
};

// Enables the chosen components and disables the others through ComponentSelector and
// ComponentEnable; does nothing when --components was not given. Throws std::runtime_error when
// the camera has no such features or refuses a value.
void SelectComponents(CameraFeatures& features, const ComponentChoice& choice,
                      std::ostream& progress);

// Loads the camera's user set `name` (UserSetSelector, then UserSetLoad); does nothing when `name`
// is empty. Throws std::runtime_error when the camera has no user sets, does not offer the name
// (naming the entries it offers) or refuses the load (with the GenTL code and the producer's text).
void LoadUserSet(CameraFeatures& features, const std::string& name, std::ostream& progress);

// Loads the options' user set, selects their components and sets their features, then acquires
// options.frames frames and writes the files of each into options.out_dir; progress lines go to
// `progress`.
CaptureSummary RunCapture(OpenDevice& device, const Options& options, std::ostream& progress);

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_ACQUISITION_H
