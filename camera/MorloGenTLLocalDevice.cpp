/*
 * Implements the Device module for one Morlo camera: a discovery tag that reports identity from a
 * shared camera handle, a remote device event that accepts no packet, and the local device that
 * opens and closes the camera. Connect checks the access flags, connects the camera and builds a
 * MorloDeviceState. CreateRemoteDevice and CreateDataStreams refuse to run without that state, and
 * they share it with the remote device and the single data stream. Disconnect detaches and drops
 * the state. Each override runs its body through a guarded hook given this file's channel, the
 * call's name and, where it returns a value, a default result.
 */
#include "MorloGenTLLocalDevice.h"

#include <exception>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLDataStream.h"
#include "Logger.h"
#include "MorloGenTLBranding.h"
#include "MorloGenTLBuffer.h"
#include "MorloGenTLDataStream.h"
#include "MorloGenTLDeviceRemote.h"

namespace MorloGenTL {
namespace {

// The log channel passed to every hook and TLLOG call in this file.
constexpr const char* kChannel = "MorloLocalDevice";

using Morlo::Exceptions::GCException;
using Morlo::Exceptions::GCStandardException;

// Binds this file's channel to GuardedConsumerHook. Connect and GetTimestampFrequency use it,
// while the event-engine calls use GuardedCodeHook instead.
template <class Body>
GC_ERROR ConsumerFacingHook(const char* name, Body&& body) {
  return GuardedConsumerHook(kChannel, name, std::forward<Body>(body));
}

// Needed because the check must run inside the constructor's initializer list, before the
// GenTLLocalDevice base receives the tag. It hands back the same reference unchanged.
const SharedPointer<MorloDeviceTag>& CheckedTag(const SharedPointer<MorloDeviceTag>& tag) {
  if (!tag) throw GCStandardException("Device tag is null pointer.");
  return tag;
}

}  // namespace

// ---- MorloDeviceTag ----

MorloDeviceTag& MorloDeviceTag::operator=(const MorloDeviceTag& other) {
  camera_ = other.camera_;
  return *this;
}

// GetSerialNumber returns the same value, so the unique string and the serial number of a tag
// always agree.
std::string MorloDeviceTag::GetUniqueString() const {
  return GuardedHook<std::string>(kChannel, "GetUniqueString", std::string(),
                                  [this] { return camera_.serialNumber(); });
}

bool MorloDeviceTag::IsSameDevice(const SharedPointer<DeviceTag>& other) const {
  // A null tag, or one that is not a MorloDeviceTag, throws inside the hook rather than answering
  // false itself. Deciding whether two cameras are the same is left to isSameCamera.
  return GuardedHook<bool>(kChannel, "IsSameDevice", false, [this, &other] {
    if (!other) throw GCStandardException("Device tag is null pointer.");
    const MorloDeviceTag* morlo_other = dynamic_cast<const MorloDeviceTag*>(other.get());
    if (morlo_other == nullptr) throw GCStandardException("Morlo device tag is null pointer.");
    return camera_.isSameCamera(morlo_other->camera_);
  });
}

// Reports the producer's branding vendor name, not a value read from the camera.
// GetManufacturerInfo reports the same.
std::string MorloDeviceTag::GetVendor() const {
  return GuardedHook<std::string>(kChannel, "GetVendor", std::string(),
                                  [] { return GetBranding()->TLVendorName(); });
}

std::string MorloDeviceTag::GetModel() const {
  return GuardedHook<std::string>(kChannel, "GetModel", std::string(),
                                  [this] { return camera_.modelName(); });
}

// Reports the producer version constant, identical for every camera.
std::string MorloDeviceTag::GetVersion() const {
  return GuardedHook<std::string>(kChannel, "GetVersion", std::string(),
                                  [] { return std::string(kProducerVersion); });
}

std::string MorloDeviceTag::GetSerialNumber() const {
  return GuardedHook<std::string>(kChannel, "GetSerialNumber", std::string(),
                                  [this] { return camera_.serialNumber(); });
}

// No user ID is supported, so GetUserID and the device's GetCurrentUserID both return an empty
// string.
bool MorloDeviceTag::SupportsUserID() const {
  return GuardedHook<bool>(kChannel, "SupportsUserID", false, [] { return false; });
}

std::string MorloDeviceTag::GetUserID() const {
  return GuardedHook<std::string>(kChannel, "GetUserID", std::string(),
                                  [] { return std::string(); });
}

std::string MorloDeviceTag::GetManufacturerInfo() const {
  return GuardedHook<std::string>(kChannel, "GetManufacturerInfo", std::string(),
                                  [] { return GetBranding()->TLVendorName(); });
}

bool MorloDeviceTag::IsMisconfigured() const {
  return GuardedHook<bool>(kChannel, "IsMisconfigured", false, [] { return false; });
}

// These answers are fixed: the tag is never misconfigured and always ready for control and
// monitoring, whatever the camera's state.
bool MorloDeviceTag::IsControlReady() const {
  return GuardedHook<bool>(kChannel, "IsControlReady", false, [] { return true; });
}

bool MorloDeviceTag::IsMonitorReady() const {
  return GuardedHook<bool>(kChannel, "IsMonitorReady", false, [] { return true; });
}

// A null tag throws. Updating from itself is skipped, which avoids self-assignment of the handle.
// A tag of another type clears the camera handle rather than keeping the old one.
void MorloDeviceTag::UpdateTag(const SharedPointer<DeviceTag>& other) {
  GuardedVoidHook(kChannel, "UpdateTag", [this, &other] {
    if (!other) throw GCStandardException("Device tag is null pointer.");
    if (other.get() == this) return;
    const MorloDeviceTag* morlo_other = dynamic_cast<const MorloDeviceTag*>(other.get());
    if (morlo_other == nullptr) {
      camera_.clear();
      return;
    }
    camera_ = morlo_other->camera_;
  });
}

// ---- MorloGenTLRemoteDeviceEvent ----

size_t MorloGenTLRemoteDeviceEvent::GetMaxEventSize() const {
  // Converts the stored transfer size directly. With the member at its initial 0, this reports 0.
  return static_cast<size_t>(max_transfer_size_);
}

size_t MorloGenTLRemoteDeviceEvent::GetMaxValueSize() const {
  // Subtracts 12 from the transfer size. Sizes below 13 give 0, which also keeps the unsigned
  // subtraction from wrapping: 100 gives 88, and 12 gives 0.
  return max_transfer_size_ < 13 ? 0 : static_cast<size_t>(max_transfer_size_ - 12);
}

// Without a message channel no packet is ever valid.
bool MorloGenTLRemoteDeviceEvent::VerifyEventPacket(const uint8_t* /*packet*/, size_t /*size*/,
                                                    bool /*single*/) const {
  return GuardedHook<bool>(kChannel, "VerifyEventPacket", false, [] { return false; });
}

// Like VerifyEventPacket, the splitting and parsing hooks leave their outputs untouched and answer
// with failure or zeros: no parts, event ID 0, value range (0, 0).
bool MorloGenTLRemoteDeviceEvent::SplitMultiEventPacket(const uint8_t* /*packet*/, size_t /*size*/,
                                                        std::vector<Packet>& /*parts*/) const {
  return GuardedHook<bool>(kChannel, "SplitMultiEventPacket", false, [] { return false; });
}

uint16_t MorloGenTLRemoteDeviceEvent::ParseEventID(const uint8_t* /*packet*/,
                                                   size_t /*size*/) const {
  return GuardedHook<uint16_t>(kChannel, "ParseEventID", 0, [] { return uint16_t{0}; });
}

std::pair<size_t, size_t> MorloGenTLRemoteDeviceEvent::ParseEventValue(const uint8_t* /*packet*/,
                                                                       size_t /*size*/) const {
  using Range = std::pair<size_t, size_t>;
  return GuardedHook<Range>(kChannel, "ParseEventValue", Range(0, 0), [] { return Range(0, 0); });
}

// ---- MorloLocalDevice ----

MorloLocalDevice::MorloLocalDevice(const SharedPointer<MorloDeviceTag>& tag,
                                   const ConcurrentCamera& camera)
    : GenTLLocalDevice(CheckedTag(tag)), tag_(tag), camera_(camera) {}

// Unlike the next two factories, this one needs no connection, so it works before Connect.
SharedPointer<GenTLRemoteDeviceEvent> MorloLocalDevice::CreateRemoteDeviceEvent() {
  return GuardedHook<SharedPointer<GenTLRemoteDeviceEvent>>(
      kChannel, "CreateRemoteDeviceEvent", SharedPointer<GenTLRemoteDeviceEvent>(),
      []() -> SharedPointer<GenTLRemoteDeviceEvent> {
        return MakeSharedPointer<MorloGenTLRemoteDeviceEvent>();
      });
}

SharedPointer<GenTLRemoteDevice> MorloLocalDevice::CreateRemoteDevice() {
  return GuardedHook<SharedPointer<GenTLRemoteDevice>>(
      kChannel, "CreateRemoteDevice", SharedPointer<GenTLRemoteDevice>(),
      [this]() -> SharedPointer<GenTLRemoteDevice> {
        // Connect must have succeeded first. The remote device shares this device's tag and camera
        // state.
        if (!device_state_) throw GCStandardException("The device is not connected.");
        return MakeSharedPointer<MorloDeviceRemote>(GetDeviceTag(), device_state_);
      });
}

std::vector<SharedPointer<GenTLDataStream>> MorloLocalDevice::CreateDataStreams() {
  using Streams = std::vector<SharedPointer<GenTLDataStream>>;
  return GuardedHook<Streams>(kChannel, "CreateDataStreams", Streams(), [this] {
    // Exactly one stream is made. Its tag carries the device's unique string (the serial number),
    // and it shares the same camera state as the remote device.
    if (!device_state_) throw GCStandardException("The device is not connected.");
    SharedPointer<MorloStreamTag> stream_tag =
        MakeSharedPointer<MorloStreamTag>(GetDeviceTag()->GetUniqueString());
    Streams streams;
    streams.push_back(MakeSharedPointer<MorloDataStream>(stream_tag, device_state_));
    return streams;
  });
}

GC_ERROR MorloLocalDevice::Connect(DEVICE_ACCESS_FLAGS flags) {
  return ConsumerFacingHook("Connect", [this, flags]() -> GC_ERROR {
    // Only Control and Exclusive access are accepted. The other named flags give
    // GC_ERR_NOT_IMPLEMENTED, and any other value gives GC_ERR_INVALID_PARAMETER, all before the
    // camera is touched.
    switch (flags) {
      case DEVICE_ACCESS_UNKNOWN:
        throw GCException(GC_ERR_NOT_IMPLEMENTED, "Device access 'Unknown' not implemented");
      case DEVICE_ACCESS_NONE:
        throw GCException(GC_ERR_NOT_IMPLEMENTED, "Device access 'None' not implemented");
      case DEVICE_ACCESS_READONLY:
        throw GCException(GC_ERR_NOT_IMPLEMENTED, "Device access 'Read-only' not implemented");
      case DEVICE_ACCESS_CUSTOM_ID:
        throw GCException(GC_ERR_NOT_IMPLEMENTED, "Device access 'Custom' not implemented");
      case DEVICE_ACCESS_CONTROL:
      case DEVICE_ACCESS_EXCLUSIVE:
        break;
      default:
        throw GCException(GC_ERR_INVALID_PARAMETER, "Invalid device-open access flag requested");
    }
    TLLOG(kChannel, TLLOG_INFO, "Connecting to device...");
    // The camera is connected before the state is built, so the state is constructed from an
    // already connected camera_.
    camera_.withCamera([](Morlo::Camera& camera) { camera.connect(); });
    TLLOG(kChannel, TLLOG_INFO, "Connected.");
    try {
      device_state_ = MakeSharedPointer<MorloDeviceState>(camera_);
      // The device outlives the sink: Disconnect removes it before the device lets the state go.
      device_state_->setFailureSink(
          [this](GC_ERROR code, const std::string& text) { ReportDeviceError(code, text); });
    } catch (...) {
      // A device that failed to open holds no camera: give the connection up again.
      camera_.withCamera([](Morlo::Camera& camera) { camera.disconnect(); });
      // Rethrowing lets the hook see the original error after the camera has been disconnected
      // again.
      throw;
    }
    return GC_ERR_SUCCESS;
  });
}

void MorloLocalDevice::Disconnect(const SharedPointer<DeviceTag>& /*tag*/) {
  GuardedVoidHook(kChannel, "Disconnect", [this] {
    // Without a prior Connect, device_state_ is empty, and only the camera's disconnect and the
    // reset run.
    camera_.withCamera([](Morlo::Camera& camera) { camera.disconnect(); });
    if (device_state_) device_state_->setFailureSink({});
    device_state_.reset();
  });
}

// Streaming is offered but events are not, which is why StartEventEngine only throws.
bool MorloLocalDevice::HasStreamingInterface() {
  return GuardedHook<bool>(kChannel, "HasStreamingInterface", false, [] { return true; });
}

bool MorloLocalDevice::HasEventInterface() {
  return GuardedHook<bool>(kChannel, "HasEventInterface", false, [] { return false; });
}

// Buffer timestamps count nanoseconds of the wall clock (see MorloBuffer).
GC_ERROR MorloLocalDevice::GetTimestampFrequency(uint64_t& frequency) {
  // The value is MorloBuffer's constant, so it matches the timestamps written into buffers.
  return ConsumerFacingHook("GetTimestampFrequency", [&frequency]() -> GC_ERROR {
    frequency = MorloBuffer::kTimestampFrequency;
    return GC_ERR_SUCCESS;
  });
}

bool MorloLocalDevice::IsConnectionLost() {
  // Without an open state this reports false. Only a live state can report that the connection was
  // lost.
  return GuardedHook<bool>(kChannel, "IsConnectionLost", false,
                           [this] { return device_state_ && device_state_->isLost(); });
}

std::string MorloLocalDevice::GetCurrentUserID() {
  return GuardedHook<std::string>(kChannel, "GetCurrentUserID", std::string(),
                                  [] { return std::string(); });
}

// Reached only through a registration the device agreed to, which a device without an event
// interface never does.
GC_ERROR MorloLocalDevice::StartEventEngine(
    const SharedPointer<GenTLRemoteDeviceEvent>& /*event*/) {
  return GuardedCodeHook(kChannel, "StartEventEngine", []() -> GC_ERROR {
    throw GCException(GC_ERR_NOT_AVAILABLE, "The camera has no message channel.");
  });
}

// Nothing was started (see StartEventEngine).
GC_ERROR MorloLocalDevice::StopEventEngine() {
  return GuardedCodeHook(kChannel, "StopEventEngine", []() -> GC_ERROR { return GC_ERR_SUCCESS; });
}

}  // namespace MorloGenTL
