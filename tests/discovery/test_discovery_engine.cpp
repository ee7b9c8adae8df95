// Device discovery of the framework's Interface module with a scripted discovery engine: listed
// candidates that cannot become devices (a camera that left between the listing and the creation,
// a record without identity, a device that could not be built) are skipped, and the rest of the
// list is published as usual.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLDataStream.h"
#include "GenTLInterface.h"
#include "GenTLLocalDevice.h"
#include "GenTLRemoteDevice.h"
#include "SmartPointers.h"

namespace {

class ScriptedInterfaceTag : public InterfaceTag {
 public:
  std::string GetUniqueString() const override { return "scripted"; }
  std::string GetInfoString() const override { return "scripted interface"; }
  bool IsSameInterface(const SharedPointer<InterfaceTag>& other) const override {
    return static_cast<bool>(other);
  }
};

// A record whose identity is its unique string.
class ScriptedDeviceTag : public DeviceTag {
 public:
  explicit ScriptedDeviceTag(std::string unique) : unique_(std::move(unique)) {}
  std::string GetUniqueString() const override { return unique_; }
  bool IsSameDevice(const SharedPointer<DeviceTag>& other) const override {
    return other && !unique_.empty() && other->GetUniqueString() == unique_;
  }
  std::string GetVendor() const override { return "vendor"; }
  std::string GetModel() const override { return "model"; }
  std::string GetVersion() const override { return "1"; }
  std::string GetSerialNumber() const override { return unique_; }
  bool SupportsUserID() const override { return false; }
  std::string GetUserID() const override { return std::string(); }
  std::string GetManufacturerInfo() const override { return "vendor"; }
  bool IsMisconfigured() const override { return false; }
  bool IsControlReady() const override { return true; }
  bool IsMonitorReady() const override { return true; }
  void UpdateTag(const SharedPointer<DeviceTag>& /*other*/) override {}

 private:
  std::string unique_;
};

// A device whose camera always connects and which never builds a stream: it counts its
// connections.
class ScriptedDevice : public GenTLLocalDevice {
 public:
  using GenTLLocalDevice::GenTLLocalDevice;
  int connected = 0;

 protected:
  SharedPointer<GenTLRemoteDeviceEvent> CreateRemoteDeviceEvent() override { return {}; }
  SharedPointer<GenTLRemoteDevice> CreateRemoteDevice() override { return {}; }
  std::vector<SharedPointer<GenTLDataStream>> CreateDataStreams() override { return {}; }
  GC_ERROR Connect(DEVICE_ACCESS_FLAGS /*flags*/) override {
    ++connected;
    return GC_ERR_SUCCESS;
  }
  void Disconnect(const SharedPointer<DeviceTag>& /*tag*/) override { --connected; }
  bool HasStreamingInterface() override { return true; }
  bool HasEventInterface() override { return false; }
  GC_ERROR GetTimestampFrequency(uint64_t& /*frequency*/) override { return GC_ERR_NOT_AVAILABLE; }
  std::string GetCurrentUserID() override { return std::string(); }
  GC_ERROR StartEventEngine(const SharedPointer<GenTLRemoteDeviceEvent>& /*event*/) override {
    return GC_ERR_NOT_AVAILABLE;
  }
  GC_ERROR StopEventEngine() override { return GC_ERR_SUCCESS; }
};

// Lists the records in `listed`; creating the device of a record in `vanished` yields nothing, one
// in `untagged` yields a device built without a record (dead from the start). A null entry in
// `listed` is a null record.
class ScriptedInterface : public GenTLInterface {
 public:
  ScriptedInterface() : GenTLInterface(MakeSharedPointer<ScriptedInterfaceTag>()) {}

  std::vector<std::string> listed;
  std::set<std::string> vanished;
  std::set<std::string> untagged;
  static constexpr const char* kNullRecord = "<null>";

 protected:
  GC_ERROR ListCurrentDevices(std::vector<SharedPointer<DeviceTag>>& tags,
                              uint64_t /*timeout_ms*/) override {
    for (const std::string& unique : listed) {
      if (unique == kNullRecord) {
        tags.emplace_back();
      } else {
        tags.push_back(MakeSharedPointer<ScriptedDeviceTag>(unique));
      }
    }
    return GC_ERR_SUCCESS;
  }
  SharedPointer<GenTLLocalDevice> CreateDevice(const SharedPointer<DeviceTag>& tag) override {
    const std::string unique = tag->GetUniqueString();
    if (vanished.count(unique) != 0) return {};
    if (untagged.count(unique) != 0)
      return MakeSharedPointer<ScriptedDevice>(SharedPointer<DeviceTag>());
    return MakeSharedPointer<ScriptedDevice>(tag);
  }
};

std::vector<std::string> PublishedIDs(ScriptedInterface& itf) {
  uint32_t count = 0;
  EXPECT_EQ(itf.GetNumDevices(&count), GC_ERR_SUCCESS);
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < count; ++i) {
    char id[64] = {};
    size_t size = sizeof id;
    EXPECT_EQ(itf.GetDeviceID(i, id, &size), GC_ERR_SUCCESS);
    ids.emplace_back(id);
  }
  return ids;
}

TEST(DiscoveryEngine, CandidatesThatCannotBecomeDevicesAreSkipped) {
  SharedPointer<ScriptedInterface> itf = MakeSharedPointer<ScriptedInterface>();
  itf->PostConstruct();
  // Identifiers are built from the default branding here: an empty prefix.
  itf->listed = {"A", "gone", "", ScriptedInterface::kNullRecord, "broken", "B"};
  itf->vanished = {"gone"};
  itf->untagged = {"broken"};
  bool8_t changed = 0;
  ASSERT_EQ(itf->UpdateDeviceList(&changed, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  EXPECT_EQ(PublishedIDs(*itf), (std::vector<std::string>{"_DEV_A", "_DEV_B"}));

  // The camera is back for the creation: the next update adds it after the others.
  itf->vanished.clear();
  ASSERT_EQ(itf->UpdateDeviceList(&changed, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  EXPECT_EQ(PublishedIDs(*itf), (std::vector<std::string>{"_DEV_A", "_DEV_B", "_DEV_gone"}));

  // Opening by the ID of a candidate that vanishes again finds nothing, and says so.
  itf->listed = {"A", "B", "late"};
  itf->vanished = {"late"};
  SharedPointer<GenTLLocalDevice> device;
  EXPECT_EQ(itf->GetDeviceToOpen("_DEV_late", DEVICE_ACCESS_CONTROL, device), GC_ERR_INVALID_ID);
  EXPECT_FALSE(device);
}

// A streaming device whose stream could not be built does not open, and gives its camera up.
TEST(DiscoveryEngine, ADeviceWithoutItsStreamDoesNotOpen) {
  SharedPointer<ScriptedDevice> device =
      MakeSharedPointer<ScriptedDevice>(MakeSharedPointer<ScriptedDeviceTag>("A"));
  device->PostConstruct();
  device->SetNextOpenFlags(DEVICE_ACCESS_CONTROL);
  EXPECT_EQ(device->Open(), GC_ERR_ERROR);
  ErrorInfo error;
  ASSERT_TRUE(GetTLErrorInfo(error));
  EXPECT_EQ(error.text, "DeviceOpen: a data stream could not be created");
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->connected, 0);
  uint32_t count = 7;
  ASSERT_EQ(device->GetNumDataStreams(&count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
}

}  // namespace
