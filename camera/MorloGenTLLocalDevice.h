// The camera layer's Device module: one Morlo camera, its discovery record and its remote device
// event.
#ifndef MORLO_GENTL_MORLO_LOCAL_DEVICE_H
#define MORLO_GENTL_MORLO_LOCAL_DEVICE_H

#include <string>
#include <utility>
#include <vector>

#include "GenTLDeviceTag.h"
#include "GenTLLocalDevice.h"
#include "GenTLRemoteDeviceEvent.h"
#include "MorloConcurrent.h"
#include "MorloGenTLDeviceState.h"

namespace MorloGenTL {

// The discovery record of one camera: its camera, shared with the device and the camera state.
// Its unique string is the serial number.
class MorloDeviceTag : public DeviceTag {
 public:
  explicit MorloDeviceTag(const ConcurrentCamera& camera) : camera_(camera) {}
  MorloDeviceTag(const MorloDeviceTag& other) : DeviceTag(other), camera_(other.camera_) {}
  MorloDeviceTag& operator=(const MorloDeviceTag& other);

  std::string GetUniqueString() const override;
  // True when `other` is a record of the same physical camera.
  bool IsSameDevice(const SharedPointer<DeviceTag>& other) const override;
  std::string GetVendor() const override;
  std::string GetModel() const override;
  std::string GetVersion() const override;
  std::string GetSerialNumber() const override;
  bool SupportsUserID() const override;
  std::string GetUserID() const override;
  std::string GetManufacturerInfo() const override;
  bool IsMisconfigured() const override;
  bool IsControlReady() const override;
  bool IsMonitorReady() const override;
  // Takes over the camera handle of `other`, a newer record of the same camera.
  void UpdateTag(const SharedPointer<DeviceTag>& other) override;

 private:
  ConcurrentCamera camera_;
};

// A Morlo camera has no message channel: this event is offered but never registered or filled.
class MorloGenTLRemoteDeviceEvent : public GenTLRemoteDeviceEvent {
 public:
  size_t GetMaxEventSize() const override;
  size_t GetMaxValueSize() const override;

 protected:
  bool VerifyEventPacket(const uint8_t* packet, size_t size, bool single) const override;
  bool SplitMultiEventPacket(const uint8_t* packet, size_t size,
                             std::vector<Packet>& parts) const override;
  uint16_t ParseEventID(const uint8_t* packet, size_t size) const override;
  std::pair<size_t, size_t> ParseEventValue(const uint8_t* packet, size_t size) const override;

 private:
  uint64_t max_transfer_size_ = 0;
};

class MorloLocalDevice : public GenTLLocalDevice {
 public:
  // `tag` must not be empty (a GCStandardException otherwise); `camera` is the device's own copy
  // of the camera, used for connecting it.
  MorloLocalDevice(const SharedPointer<MorloDeviceTag>& tag, const ConcurrentCamera& camera);

 protected:
  SharedPointer<GenTLRemoteDeviceEvent> CreateRemoteDeviceEvent() override;
  SharedPointer<GenTLRemoteDevice> CreateRemoteDevice() override;
  std::vector<SharedPointer<GenTLDataStream>> CreateDataStreams() override;
  GC_ERROR Connect(DEVICE_ACCESS_FLAGS flags) override;
  void Disconnect(const SharedPointer<DeviceTag>& tag) override;
  bool HasStreamingInterface() override;
  bool HasEventInterface() override;
  GC_ERROR GetTimestampFrequency(uint64_t& frequency) override;
  std::string GetCurrentUserID() override;
  GC_ERROR StartEventEngine(const SharedPointer<GenTLRemoteDeviceEvent>& event) override;
  GC_ERROR StopEventEngine() override;
  bool IsConnectionLost() override;

 private:
  SharedPointer<MorloDeviceTag> tag_;
  // The camera state of the current open, shared with the remote device and the stream.
  SharedPointer<MorloDeviceState> device_state_;
  ConcurrentCamera camera_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_LOCAL_DEVICE_H
