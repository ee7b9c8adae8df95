// The in-memory camera register space and capture settings of one open device.
//
// One MorloDeviceState exists per open device: the local device builds it when the camera
// connects and shares it with the remote device port and the data stream. It answers the remote
// port's reads and writes by exact register address, keeps the consumer's settings as camera SDK
// settings, and gives the capture loop what it needs:
//
// - settings(mode): the SDK settings of one capture in SingleFrame or MultiAcquisitionFrame mode;
// - getAcquisitionMode(), acquisitionStarted(): the mode and the started flag that the
//   AcquisitionMode, AcquisitionStart and AcquisitionStop registers set;
// - capture(settings, frame, quiet): one SDK capture under the state lock (register accesses wait
//   for it), the camera mutex taken inside;
// - lost camera: a capture that fails because the camera is gone, or a register write that finds
//   it disconnected, marks the camera lost (isLost()); from then on every register access fails
//   with GC_ERR_IO, until the device is closed and opened again;
// - reportFailure(): a failure of the camera, for the device's error event (the device installs
//   the sink while it is open);
// - the start/stop/abort signal: raised by every AcquisitionStart and AcquisitionStop write and by
//   the stream's abort; the capture loop sleeps on it with
//   waitForAcquisitionStartStopOrAbortToBeCalled(), which does not clear it;
// - captureWidth(), captureHeight(), pixelSize(), getPayloadSize(): the fixed image geometry;
//
// TLParamsLocked is a value node of the camera XML kept by the consumer's GenApi; no register and
// nothing here stands behind it.
//
// Locks: the state lock (re-entrant) guards everything but the start/stop/abort signal, which has a
// mutex and condition of its own, taken under the state lock by the acquisition commands and never
// the other way round. Lock order: state lock, then the camera mutex.
#ifndef MORLO_GENTL_MORLO_DEVICE_STATE_H
#define MORLO_GENTL_MORLO_DEVICE_STATE_H

#include <Morlo/Morlo.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GenTLPort.h"
#include "MorloConcurrent.h"
#include "MorloGenTLCaptureSettings.h"
#include "MorloPayload.h"
#include "SyncObjects.h"

namespace MorloGenTL {

class MorloDeviceState {
 public:
  // Where the camera XML lies in the register space, and its file name in the port's URL.
  static constexpr uint64_t kXmlAddress = xml_port_address;
  static constexpr const char* kXmlFileName = "MorloGenICam.xml";
  // Bytes per point of the full payload (the PixelSize feature).
  static constexpr uint64_t kPixelSize = kPayloadBytesPerPoint;
  static constexpr uint64_t kCaptureHeight = 1200;

  // Copies the camera, reads the SDK defaults for it and its resolution. Throws on failure:
  // GCStandardException "No resolution for camera revision <revision>" for a camera of unknown
  // revision, SDK exceptions when its info cannot be read.
  explicit MorloDeviceState(const ConcurrentCamera& camera);
  MorloDeviceState(const MorloDeviceState&) = delete;
  MorloDeviceState& operator=(const MorloDeviceState&) = delete;

  // One whole register, by its start address. Numeric registers move exactly their length (the
  // size may be larger, never smaller); text registers fill the caller's `size` bytes with the
  // text and its NUL; the XML is read only with its exact length. An unknown address, a register
  // read or written in a direction it does not support, or too few bytes: GCException
  // GC_ERR_INVALID_ADDRESS "Unknown register address.". A text that does not fit, a refused
  // setting or a user set other than 0: a standard exception (GC_ERR_ERROR on the port). Nothing
  // is stored by a refused write.
  void readMemory(uint64_t address, void* buffer, size_t size);
  void writeMemory(uint64_t address, const void* buffer, size_t size);

  // One URL to the camera XML in this register space, built anew on every call.
  std::vector<URLInfo_> getManifestTable() const;

  uint64_t captureWidth() const { return width_; }
  uint64_t captureHeight() const { return kCaptureHeight; }
  uint64_t pixelSize() const { return kPixelSize; }
  // width × height × the bytes per point of the enabled components, in 32 bits.
  uint32_t getPayloadSize() const;

  // The components the payload holds (ComponentSelector and ComponentEnable); all by default and
  // after UserSetLoad. None may be enabled for a moment (a consumer enabling one component alone
  // disables every component first); the stream then refuses to start.
  ComponentMask components() const;
  // Set by the data stream while its capture engine runs: the components cannot change then.
  void setStreamActive(bool active);

  AcquisitionMode getAcquisitionMode() const;
  bool acquisitionStarted() const;

  // The SDK settings of one capture in `mode` (see CaptureSettings::build); throws GCException
  // GC_ERR_NOT_IMPLEMENTED for the modes that cannot capture.
  Morlo::Settings settings(AcquisitionMode mode) const;

  // Captures one frame with the SDK into `frame`, holding the state lock throughout. `quiet`
  // (the caller's abort flag) suppresses the closing Trace line. SDK failures propagate; one that
  // leaves the camera disconnected marks it lost first. A lost camera is not asked: GCException
  // GC_ERR_IO.
  void capture(const Morlo::Settings& settings, Morlo::Frame& frame,
               const std::atomic<bool>& quiet);

  // The camera is gone (unplugged or disconnected) since a capture or a write found it so.
  bool isLost() const { return lost_.load(); }
  // Whether the camera can capture now: not lost, and connected.
  bool isCameraReady() const;
  // Where failures of the camera are reported while the device is open; empty: nowhere.
  using FailureSink = std::function<void(GC_ERROR code, const std::string& text)>;
  void setFailureSink(FailureSink sink);
  void reportFailure(GC_ERROR code, const std::string& text);

  // The start/stop/abort signal of the capture loop.
  void setAcquisitionStartStopOrAbortHasBeenCalledAndNotify();
  void setAcquisitionStartStopOrAbortHasBeenCalled(bool called);
  void resetAcquisitionStartStopOrAbortHasBeenCalled();
  void waitForAcquisitionStartStopOrAbortToBeCalled();

 private:
  void readControlRegister(uint64_t address, unsigned char* out, size_t size);
  // GCException GC_ERR_IO when the camera is lost.
  void refuseIfLost() const;
  // GCException GC_ERR_BUSY naming `feature` while the data stream acquires.
  void refuseComponentChangeWhileAcquiring(const char* feature) const;
  // The smallest and largest value of coordinate A (0), B (1) or C (2), in millimetres.
  struct MeasuringRange {
    double min;
    double max;
  };
  MeasuringRange measuringRange(uint32_t coordinate) const;
  void writeControlRegister(uint64_t address, const unsigned char* in, size_t size);

  mutable SimpleLock lock_;
  ConcurrentCamera camera_;
  std::string serial_number_;
  std::string model_name_;
  uint64_t width_;
  CaptureSettings settings_;
  AcquisitionMode mode_ = AcquisitionMode::SingleFrame;
  uint32_t user_set_selector_ = 0;
  ComponentMask components_ = kAllComponents;
  uint32_t component_selector_ = 0;
  uint32_t coordinate_selector_ = 0;
  std::atomic<bool> stream_active_{false};
  bool acquisition_started_ = false;
  std::atomic<bool> lost_{false};
  std::mutex sink_mutex_;
  FailureSink failure_sink_;

  std::mutex signal_mutex_;
  std::condition_variable signal_condition_;
  bool signal_raised_ = false;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DEVICE_STATE_H
