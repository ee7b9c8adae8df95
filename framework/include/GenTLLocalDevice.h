// The local Device module: the producer-side view of one camera (a DEV handle). Opening it
// connects the camera through the camera layer and creates the data streams and the remote device
// port; closing it drops them and disconnects. It answers the device info queries, enumerates its
// streams and serves the Device register map with its description.
//
// The device object outlives its opens: the Interface module keeps it while its camera is listed.
// A device marked dead (its camera disappeared) still answers info queries but refuses to open
// streams and the remote port.
//
// Everything camera-specific is behind the pure hooks below. Every operation except IsSameDevice,
// GetDisplayName and DeliverRemoteDeviceEvent takes the instance lock.
#ifndef MORLO_GENTL_LOCAL_DEVICE_H
#define MORLO_GENTL_LOCAL_DEVICE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLDeviceTag.h"
#include "GenTLModule.h"
#include "GenTLRemoteDeviceEvent.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

class GenTLRemoteDevice;
class GenTLDataStream;

class GenTLLocalDevice : public GenTLModule {
 public:
  // A device without a tag cannot be used: it is marked dead at once.
  explicit GenTLLocalDevice(const SharedPointer<DeviceTag>& tag);
  ~GenTLLocalDevice() override;

  std::string GetID() const override;
  std::string GetModuleName() const override { return "TLDevice"; }
  std::string GetPortName() const override { return "DevicePort"; }

  // The operations behind the device's GenTL functions (DevGetInfo and IFGetDeviceInfo, DevGetPort,
  // DevGetNumDataStreams, DevGetDataStreamID, DevOpenDataStream).
  virtual GC_ERROR GetDeviceInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                 size_t* size);
  // `remote` must be empty on entry.
  virtual GC_ERROR GetRemoteToOpen(SharedPointer<GenTLRemoteDevice>& remote);
  virtual GC_ERROR GetNumDataStreams(uint32_t* count);
  virtual GC_ERROR GetDataStreamID(uint32_t index, char* id, size_t* size);
  // `stream` must be empty on entry.
  virtual GC_ERROR GetStreamToOpen(const char* id, SharedPointer<GenTLDataStream>& stream);

  // DEVICE_ACCESS_STATUS: while open from the flags it was opened with (NOACCESS once the camera is
  // lost), while closed from its tag.
  DEVICE_ACCESS_STATUS GetAccessStatus();
  // The access flags of the next open, given by the Interface module before the handle opens.
  void SetNextOpenFlags(DEVICE_ACCESS_FLAGS flags);
  // Discovery: whether `tag` denotes this device's camera, and taking over the record of a new
  // listing of it.
  bool IsSameDevice(const SharedPointer<DeviceTag>& tag) const;
  void UpdateDeviceTag(const SharedPointer<DeviceTag>& tag);
  // The stream at the stream selector (clamped to the last stream); empty when there is none.
  SharedPointer<GenTLDataStream> GetSelectedStream();
  // Queues a raw event packet of the device on its remote device event. False unless the device
  // has an event interface and the event is registered.
  bool DeliverRemoteDeviceEvent(const void* packet, size_t size);

  std::string GetVendor();
  std::string GetModel();
  std::string GetVersion();
  std::string GetSerialNumber();
  std::string GetManufacturerInfo();
  bool SupportsUserID();
  std::string GetUserID();
  std::string GetDisplayName();

 protected:
  GC_ERROR DoRegisterEvent(EVENT_TYPE type) override;
  bool DoUnregisterEvent(EVENT_TYPE type) override;

  // Camera hooks. They run in the camera layer's guard: none of them throws.
  virtual SharedPointer<GenTLRemoteDeviceEvent> CreateRemoteDeviceEvent() = 0;
  // Called once the camera is connected. The device runs the post-construction of the objects.
  virtual SharedPointer<GenTLRemoteDevice> CreateRemoteDevice() = 0;
  virtual std::vector<SharedPointer<GenTLDataStream>> CreateDataStreams() = 0;
  // Info commands from 1000 on.
  virtual GC_ERROR GetDeviceInfoCustom(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size);
  // Takes control of the camera with the access flags of the open; a failure leaves the camera
  // as it was.
  virtual GC_ERROR Connect(DEVICE_ACCESS_FLAGS flags) = 0;
  virtual void Disconnect(const SharedPointer<DeviceTag>& tag) = 0;
  virtual bool HasStreamingInterface() = 0;
  virtual bool HasEventInterface() = 0;
  virtual GC_ERROR GetTimestampFrequency(uint64_t& frequency) = 0;
  virtual std::string GetCurrentUserID() = 0;
  virtual GC_ERROR StartEventEngine(const SharedPointer<GenTLRemoteDeviceEvent>& event) = 0;
  virtual GC_ERROR StopEventEngine() = 0;
  // True once the open device's camera is gone (unplugged or disconnected).
  virtual bool IsConnectionLost() { return false; }

  // Reports a failure of the device on its error event.
  void ReportDeviceError(GC_ERROR code, const std::string& text);

  GC_ERROR DoOpen() override;
  GC_ERROR DoClose() override;
  void DoMarkDead() override {}
  void DoPostConstruct() override;

  using GenTLRegMapPort::DoReadRegister;
  using GenTLRegMapPort::DoWriteRegister;
  GC_ERROR DoReadRegister(uint32_t id, std::string& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t value) override;

  const SharedPointer<DeviceTag>& GetDeviceTag() const { return device_tag_; }

 private:
  // Drops what an open created and disconnects the camera.
  void UndoOpen();
  // The stream selector clamped to the last stream (0 without streams).
  uint32_t ClampedStreamSelector();

  SharedPointer<DeviceTag> device_tag_;
  std::string device_id_;
  SharedPointer<GenTLErrorEvent> error_event_;
  SharedPointer<GenTLRemoteDeviceEvent> remote_device_event_;
  SharedPointer<GenTLRemoteDevice> remote_device_;
  std::vector<SharedPointer<GenTLDataStream>> all_streams_;
  DEVICE_ACCESS_FLAGS next_open_flags_ = 0;
  DEVICE_ACCESS_FLAGS current_open_flags_ = 0;
  uint32_t stream_selector_ = 0;
};

#endif  // MORLO_GENTL_LOCAL_DEVICE_H
