/*
 * Exposes the SDK's cameras to GenTL as one interface and turns each listed camera into a device
 * tag and, on request, a MorloLocalDevice. Every hook runs inside the layer's guard, so a thrown
 * refusal becomes the guard's error code or fallback value rather than escaping to the consumer. A
 * device is created by looking its serial number up again in the application's current camera
 * list.
 */
#include "MorloGenTLInterface.h"

#include "ErrorHandling.h"
#include "MorloGenTLLocalDevice.h"

namespace MorloGenTL {
namespace {

constexpr const char* kChannel = "MorloInterface";

// Runs before the base class is constructed, so an empty tag is refused before any interface
// object exists.
const SharedPointer<MorloInterfaceTag>& CheckedTag(const SharedPointer<MorloInterfaceTag>& tag) {
  if (!tag) throw Morlo::Exceptions::GCStandardException("Interface tag is null pointer.");
  return tag;
}

}  // namespace

std::string MorloInterfaceTag::GetUniqueString() const {
  return GuardedHook<std::string>(kChannel, "GetUniqueString", std::string(),
                                  [this] { return unique_; });
}

std::string MorloInterfaceTag::GetInfoString() const {
  return GuardedHook<std::string>(kChannel, "GetInfoString", std::string(),
                                  [] { return std::string("USB interface for Morlo cameras"); });
}

bool MorloInterfaceTag::IsSameInterface(const SharedPointer<InterfaceTag>& other) const {
  return GuardedHook<bool>(kChannel, "IsSameInterface", false, [&other] {
    // Any MorloInterfaceTag compares equal. A null or foreign tag throws, and the guard turns that
    // into its fallback false.
    if (!DynamicPointerCast<MorloInterfaceTag>(other))
      throw Morlo::Exceptions::GCStandardException("Interface tag is null pointer");
    return true;
  });
}

MorloInterface::MorloInterface(const SharedPointer<MorloInterfaceTag>& tag,
                               const SharedPointer<ConcurrentApplication>& application)
    : GenTLInterface(CheckedTag(tag)), tag_(tag), application_(application) {}

GC_ERROR MorloInterface::ListCurrentDevices(std::vector<SharedPointer<DeviceTag>>& tags,
                                            uint64_t /*timeout_ms*/) {
  // The SDK's reason, when it cannot list its cameras, goes to the consumer with the refusal.
  return GuardedConsumerHook(kChannel, "ListCurrentDevices", [this, &tags]() -> GC_ERROR {
    // The caller must pass an empty list; a list that already holds tags is refused rather than
    // appended to.
    if (!tags.empty()) {
      throw Morlo::Exceptions::GCStandardException("The device list is not empty. Size: " +
                                                   std::to_string(tags.size()));
    }
    for (const ConcurrentCamera& camera : application_->cameras())
      tags.push_back(MakeSharedPointer<MorloDeviceTag>(camera));
    return GC_ERR_SUCCESS;
  });
}

SharedPointer<GenTLLocalDevice> MorloInterface::CreateDevice(const SharedPointer<DeviceTag>& tag) {
  return GuardedCreateHook<SharedPointer<GenTLLocalDevice>>(
      kChannel, "CreateDevice", SharedPointer<GenTLLocalDevice>(),
      [this, &tag]() -> SharedPointer<GenTLLocalDevice> {
        SharedPointer<MorloDeviceTag> morlo_tag = DynamicPointerCast<MorloDeviceTag>(tag);
        if (!morlo_tag) throw Morlo::Exceptions::GCStandardException("Device tag is null pointer.");
        const std::string serial = morlo_tag->GetSerialNumber();
        // The list is read afresh, so a camera unplugged since the listing is not found. The throw
        // below then leaves the guard's fallback, an empty pointer.
        for (const ConcurrentCamera& camera : application_->cameras()) {
          if (camera.serialNumber() == serial)
            return MakeSharedPointer<MorloLocalDevice>(morlo_tag, camera);
        }
        throw Morlo::Exceptions::GCStandardException("Camera with serial number " + serial +
                                                     " not found");
      });
}

}  // namespace MorloGenTL
