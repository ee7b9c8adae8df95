// The in-memory camera register space and capture settings of one open device.
//
// One MorloDeviceState exists per open device: the local device builds it when the camera
// connects and shares it with the remote device port and the data stream. It is the one lock in
// front of the register space, made of parts that are units of their own:
//
// - the capture settings (CaptureSettings): the settings registers and the SDK settings of one
//   capture in a given mode (settings(mode): a copy, taken when the capture begins, so that a
//   setting written during a capture applies from the next one);
// - the device controls (DeviceControls): the acquisition, trigger, identity, geometry, user-set
//   and component registers;
// - the acquisition state machine (AcquisitionControl, acquisition()): what the acquisition and
//   trigger features ask for, which the data stream's capture loop follows; it has its own lock;
// - the camera (ConcurrentCamera): capture(settings, frame, quiet) captures one frame under the
//   camera mutex alone. No register access waits for a capture: the state lock is not held during
//   it, and the connection check of a write skips the camera while a capture uses it.
//
// Itself it keeps what concerns the camera as a whole: the camera description at kXmlAddress and
// the lost camera. A capture that fails because the camera is gone, or a register write that finds
// it disconnected, marks the camera lost (isLost()); from then on every register access fails with
// GC_ERR_IO, until the device is closed and opened again. reportFailure() hands a failure of the
// camera to the device's error event (the device installs the sink while it is open).
//
// TLParamsLocked is a value node of the camera XML kept by the consumer's GenApi; no register and
// nothing here stands behind it.
//
// Locks: the state lock (re-entrant) guards the settings and controls; the acquisition state
// machine's mutex is a leaf taken under it by the acquisition and trigger registers. Lock order:
// state lock, then the camera mutex (which a register access only ever tries).
#ifndef MORLO_GENTL_MORLO_DEVICE_STATE_H
#define MORLO_GENTL_MORLO_DEVICE_STATE_H

#include <Morlo/Morlo.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GenTLPort.h"
#include "MorloAcquisitionControl.h"
#include "MorloConcurrent.h"
#include "MorloGenTLCaptureSettings.h"
#include "MorloGenTLDeviceControls.h"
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
  static constexpr uint64_t kCaptureHeight = DeviceControls::kHeight;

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

  uint64_t captureWidth() const { return controls_.width(); }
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

  // The acquisition and trigger features, followed by the data stream's capture loop.
  AcquisitionControl& acquisition() { return acquisition_; }
  AcquisitionMode getAcquisitionMode() const { return acquisition_.mode(); }

  // The SDK settings of one capture in `mode` (see CaptureSettings::build), a copy.
  Morlo::Settings settings(AcquisitionMode mode) const;

  // Captures one frame with the SDK into `frame`, under the camera mutex only. `quiet` (the
  // caller's abort flag) suppresses the closing Trace line. SDK failures propagate; one that
  // leaves the camera disconnected marks it lost first. A lost camera is not asked: GCException
  // GC_ERR_IO.
  void capture(const Morlo::Settings& settings, Morlo::Frame& frame,
               const std::atomic<bool>& quiet);

  // The camera is gone (unplugged or disconnected) since a capture, a write or a check found it so.
  bool isLost() const { return lost_.load(); }
  // Whether the camera can capture now: not lost, and connected.
  bool isCameraReady() const;
  // Asks the camera whether it is still connected (when no capture uses it) and marks it lost if
  // not; true while it is not lost.
  bool checkCamera();
  // The text of every refusal and failure for a lost camera: names the camera.
  std::string lostText() const;
  // Where failures of the camera are reported while the device is open; empty: nowhere.
  using FailureSink = std::function<void(GC_ERROR code, const std::string& text)>;
  void setFailureSink(FailureSink sink);
  void reportFailure(GC_ERROR code, const std::string& text);

 private:
  // GCException GC_ERR_IO when the camera is lost.
  void refuseIfLost() const;
  // From now on the camera is lost; the acquisition learns of it.
  void markLost();

  mutable SimpleLock lock_;
  ConcurrentCamera camera_;
  std::string serial_number_;
  CaptureSettings settings_;
  AcquisitionControl acquisition_;
  DeviceControls controls_;
  std::atomic<bool> lost_{false};
  std::mutex sink_mutex_;
  FailureSink failure_sink_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DEVICE_STATE_H
