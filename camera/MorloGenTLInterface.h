// The camera layer's interface: the cameras the SDK lists, each made a Device module.
#ifndef MORLO_GENTL_MORLO_INTERFACE_H
#define MORLO_GENTL_MORLO_INTERFACE_H

#include <string>
#include <vector>

#include "GenTLDeviceTag.h"
#include "GenTLInterface.h"
#include "MorloConcurrent.h"

namespace MorloGenTL {

// The record of the one interface: its unique string ("main").
class MorloInterfaceTag : public InterfaceTag {
 public:
  explicit MorloInterfaceTag(std::string unique) : unique_(std::move(unique)) {}

  std::string GetUniqueString() const override;
  std::string GetInfoString() const override;
  // Every Morlo interface record denotes the same interface; a null or foreign record none.
  bool IsSameInterface(const SharedPointer<InterfaceTag>& other) const override;

 private:
  std::string unique_;
};

class MorloInterface : public GenTLInterface {
 public:
  // `tag` must not be empty (a GCStandardException otherwise).
  MorloInterface(const SharedPointer<MorloInterfaceTag>& tag,
                 const SharedPointer<ConcurrentApplication>& application);

 protected:
  // One MorloDeviceTag per camera the SDK lists, in the SDK's order.
  GC_ERROR ListCurrentDevices(std::vector<SharedPointer<DeviceTag>>& tags,
                              uint64_t timeout_ms) override;
  // A MorloLocalDevice on the camera with the record's serial number, looked up anew; empty when
  // that camera is no longer listed.
  SharedPointer<GenTLLocalDevice> CreateDevice(const SharedPointer<DeviceTag>& tag) override;

 private:
  SharedPointer<MorloInterfaceTag> tag_;
  SharedPointer<ConcurrentApplication> application_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_INTERFACE_H
