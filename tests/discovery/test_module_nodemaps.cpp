// The System, Interface and Device descriptions loaded into Aravis' GenApi interpreter over the
// real modules' ports: every feature reachable from Root reads back what the module's info
// queries answer.
#include <arv.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "aravis_gentl_device.h"
#include "discovery_fixture.h"

namespace discovery_test {
namespace {

// Placeholders stored in place of a value where nothing can be read: kUnavailable when a feature's
// availability check fails, kCommand for an available command node, which has no value to compare.
const std::string kUnavailable = "<unavailable>";
const std::string kCommand = "<command>";

// The names of the DEVICE_ACCESS_STATUS entries of the descriptions, by value.
const char* AccessStatusEntry(int32_t status) {
  // The index is the status value itself, so 5 gives "OpenReadWrite"; any value outside 0 to 6
  // gives "?", which matches no entry name and so fails any comparison against a feature read.
  static const char* const kEntries[] = {"Unknown", "ReadWrite",     "ReadOnly",    "NoAccess",
                                         "Busy",    "OpenReadWrite", "OpenReadOnly"};
  return status >= 0 && status <= 6 ? kEntries[status] : "?";
}

// Keeps every ArvDevice built by Load in devices_ so that TearDown can drop them.
class ModuleNodemaps : public ProducerTest {
 protected:
  // Drops the reference each Load kept on its device before the base fixture's own TearDown runs.
  void TearDown() override {
    for (ArvDevice* device : devices_) g_object_unref(device);
    ProducerTest::TearDown();
  }

  // An Aravis device on the module port, built from the description the port's URL points at.
  ArvDevice* Load(void* port) {
    // A failed description read is only an EXPECT, so the device is still built from whatever text
    // came back, and the caller's ASSERT on a null device stops the test.
    GC_ERROR status = GC_ERR_SUCCESS;
    const std::string xml = ReadPortDescription(fn, port, &status);
    EXPECT_EQ(status, GC_ERR_SUCCESS);
    GError* error = nullptr;
    // The device reaches the module only through the producer's GCReadPort and GCWritePort on this
    // port, so every feature read below is a register access on the real module.
    ArvDevice* device = morlo_aravis_device_new(port, fn.GCReadPort, fn.GCWritePort, xml.data(),
                                                xml.size(), &error);
    // The GError message is streamed into the failure text, then cleared so it is not leaked.
    EXPECT_NE(device, nullptr) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_clear_error(&error);
    // Only a device that was built gets the last-error hook and is kept for TearDown; a null
    // device is returned to the caller as is.
    if (device != nullptr) {
      morlo_aravis_device_set_last_error_fn(device, fn.GCGetLastError);
      devices_.push_back(device);
    }
    return device;
  }

  // Every feature under Root with the text of its value: an integer in decimal, an enumeration as
  // its entry's name, a string as it is.
  std::map<std::string, std::string> ReadFeatures(ArvDevice* device) {
    std::map<std::string, std::string> values;
    Collect(device, "Root", values);
    return values;
  }

  // Walks categories depth first and records only leaf features, keyed by name; category nodes
  // themselves never enter the map, and a feature reached twice keeps its last reading.
  void Collect(ArvDevice* device, const char* name, std::map<std::string, std::string>& values) {
    ArvGcNode* node = arv_gc_get_node(arv_device_get_genicam(device), name);
    if (node == nullptr) {
      ADD_FAILURE() << "no node " << name;
      return;
    }
    if (ARV_IS_GC_CATEGORY(node)) {
      for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
           f = f->next) {
        Collect(device, static_cast<const char*>(f->data), values);
      }
      return;
    }
    GError* error = nullptr;
    std::string value;
    // Availability is checked first so that an unavailable feature is never read; commands come
    // next because they have no value to read.
    if (!arv_gc_feature_node_is_available(ARV_GC_FEATURE_NODE(node), &error)) {
      value = kUnavailable;
    } else if (ARV_IS_GC_COMMAND(node)) {
      value = kCommand;
    } else if (ARV_IS_GC_ENUMERATION(node)) {
      const char* entry = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(node), &error);
      value = entry != nullptr ? entry : "";
    } else if (ARV_IS_GC_STRING(node)) {
      const char* text = arv_gc_string_get_value(ARV_GC_STRING(node), &error);
      value = text != nullptr ? text : "";
    } else if (ARV_IS_GC_INTEGER(node)) {
      // Integers, selectors included, are printed in decimal, so a selector at 0 is recorded as
      // "0".
      value = std::to_string(arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error));
    } else {
      // An unexpected kind still gets an entry, with an empty value, so the map comparison also
      // reports it.
      ADD_FAILURE() << "unexpected node kind of " << name;
    }
    // Any GError from the availability check or the read fails the test, but the entry is still
    // stored below.
    if (error != nullptr) {
      ADD_FAILURE() << name << ": " << error->message;
      g_clear_error(&error);
    }
    values[name] = value;
  }

  // The helpers below fail the test on any GError and clear it; GetInteger still returns whatever
  // value Aravis gave.
  void Execute(ArvDevice* device, const char* command) {
    GError* error = nullptr;
    arv_device_execute_command(device, command, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    if (error != nullptr) g_clear_error(&error);
  }
  int64_t GetInteger(ArvDevice* device, const char* feature) {
    GError* error = nullptr;
    const int64_t value = arv_device_get_integer_feature_value(device, feature, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    if (error != nullptr) g_clear_error(&error);
    return value;
  }
  void SetInteger(ArvDevice* device, const char* feature, int64_t value) {
    GError* error = nullptr;
    arv_device_set_integer_feature_value(device, feature, value, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    if (error != nullptr) g_clear_error(&error);
  }

  // A string answer is returned as its text; any other type is read as uint32 and printed in
  // decimal, the same form Collect gives integer features.
  std::string SystemInfo(TL_HANDLE system, TL_INFO_CMD cmd) {
    const Info info = Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
      return fn.TLGetInfo(system, cmd, type, buffer, size);
    });
    EXPECT_EQ(info.status, GC_ERR_SUCCESS) << cmd;
    return info.type == INFO_DATATYPE_STRING ? info.Text() : std::to_string(info.As<uint32_t>());
  }
  // A device info string, or kUnavailable where the device does not offer it.
  std::string Available(const Info& info) {
    return info.status == GC_ERR_SUCCESS ? info.Text() : kUnavailable;
  }

  std::vector<ArvDevice*> devices_;
};

TEST_F(ModuleNodemaps, SystemFeaturesReadWhatTheSystemInfoAnswers) {
  TL_HANDLE system = OpenSystem();
  ArvDevice* device = Load(system);
  ASSERT_NE(device, nullptr);
  // ReadFeatures must return exactly these keys, so a feature added under Root in the description
  // has to be added here too; the three SFNC version features are fixed literals, not info
  // queries.
  std::map<std::string, std::string> expected = {
      {"TLID", SystemInfo(system, TL_INFO_ID)},
      {"TLVendorName", SystemInfo(system, TL_INFO_VENDOR)},
      {"TLModelName", SystemInfo(system, TL_INFO_MODEL)},
      {"TLVersion", SystemInfo(system, TL_INFO_VERSION)},
      {"TLFileName", SystemInfo(system, TL_INFO_NAME)},
      {"TLPath", SystemInfo(system, TL_INFO_PATHNAME)},
      {"TLType", SystemInfo(system, TL_INFO_TLTYPE)},
      {"GenTLVersionMajor", SystemInfo(system, TL_INFO_GENTL_VER_MAJOR)},
      {"GenTLVersionMinor", SystemInfo(system, TL_INFO_GENTL_VER_MINOR)},
      {"GenTLSFNCVersionMajor", "1"},
      {"GenTLSFNCVersionMinor", "0"},
      {"GenTLSFNCVersionSubMinor", "0"},
      {"InterfaceUpdateList", kCommand},
      {"InterfaceSelector", kUnavailable},
      {"InterfaceID", kUnavailable},
  };
  EXPECT_EQ(ReadFeatures(device), expected);
  // With nothing to select, the selector reads the harmless zero of the empty-selector register.
  EXPECT_EQ(GetInteger(device, "InterfaceSelector"), 0);

  // The update command publishes the interface; the selector then selects it.
  Execute(device, "InterfaceUpdateList");
  // The update must have published exactly one interface, the one the selector at 0 now names.
  uint32_t count = 0;
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 1u);
  // With an interface published, the selector and the ID become available, and the ID must match
  // what TLGetInterfaceID answers for index 0.
  expected["InterfaceSelector"] = "0";
  expected["InterfaceID"] = QueryID(
      [&](char* buffer, size_t* size) { return fn.TLGetInterfaceID(system, 0, buffer, size); });
  EXPECT_EQ(ReadFeatures(device), expected);
}

TEST_F(ModuleNodemaps, InterfaceFeaturesFollowTheDeviceSelector) {
  IF_HANDLE itf = OpenInterface();
  ArvDevice* device = Load(itf);
  ASSERT_NE(device, nullptr);
  // Reads one interface info answer as text through IFGetInfo on the interface handle.
  const auto interface_info = [&](INTERFACE_INFO_CMD cmd) {
    return Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
             return fn.IFGetInfo(itf, cmd, type, buffer, size);
           })
        .Text();
  };
  // Before any device update, every device feature behind the selector is unavailable, and the
  // selector itself reads 0.
  std::map<std::string, std::string> expected = {
      {"InterfaceID", interface_info(INTERFACE_INFO_ID)},
      {"InterfaceType", interface_info(INTERFACE_INFO_TLTYPE)},
      {"DeviceUpdateList", kCommand},
      {"DeviceSelector", kUnavailable},
      {"DeviceID", kUnavailable},
      {"DeviceVendorName", kUnavailable},
      {"DeviceModelName", kUnavailable},
      {"DeviceAccessStatus", kUnavailable},
      {"DeviceSerialNumber", kUnavailable},
      {"DeviceUserID", kUnavailable},
  };
  EXPECT_EQ(ReadFeatures(device), expected);
  EXPECT_EQ(GetInteger(device, "DeviceSelector"), 0);

  Morlo::Simulation::plug(CameraOf("A1"));
  Morlo::Simulation::plug(CameraOf("B2", "Morlo L110", 4, 1));
  Execute(device, "DeviceUpdateList");
  // Both plugged cameras must appear after the update command, giving indices 0 and 1.
  ASSERT_EQ(NumDevices(itf), 2u);
  DEV_HANDLE opened = nullptr;
  ASSERT_EQ(OpenDevice(itf, "B2", &opened), GC_ERR_SUCCESS);  // statuses differ by device
  // For each index, the expected values are recomputed from the interface's info for that index's
  // device ID, so every device feature has to follow the selector and not keep the first device's
  // answers.
  for (uint32_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    SetInteger(device, "DeviceSelector", index);
    const std::string id = QueryID(
        [&](char* buffer, size_t* size) { return fn.IFGetDeviceID(itf, index, buffer, size); });
    expected["DeviceSelector"] = std::to_string(index);
    expected["DeviceID"] = id;
    expected["DeviceVendorName"] = ItfDeviceInfo(itf, id, DEVICE_INFO_VENDOR).Text();
    expected["DeviceModelName"] = ItfDeviceInfo(itf, id, DEVICE_INFO_MODEL).Text();
    expected["DeviceSerialNumber"] = ItfDeviceInfo(itf, id, DEVICE_INFO_SERIAL_NUMBER).Text();
    expected["DeviceAccessStatus"] =
        AccessStatusEntry(ItfDeviceInfo(itf, id, DEVICE_INFO_ACCESS_STATUS).As<int32_t>());
    expected["DeviceUserID"] = Available(ItfDeviceInfo(itf, id, DEVICE_INFO_USER_DEFINED_NAME));
    EXPECT_EQ(ReadFeatures(device), expected);
  }
  // After the loop the map holds index 1's values, so these check that index 1 is B2, the device
  // opened above.
  EXPECT_EQ(expected["DeviceSerialNumber"], "B2");
  EXPECT_EQ(expected["DeviceAccessStatus"], "OpenReadWrite");
}

TEST_F(ModuleNodemaps, DeviceFeaturesReadWhatTheDeviceInfoAnswers) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_TRUE(Update(itf));
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &dev), GC_ERR_SUCCESS);
  ArvDevice* device = Load(dev);
  ASSERT_NE(device, nullptr);
  // The device must have exactly one stream, so StreamSelector reads "0" and StreamID must match
  // the ID of stream 0.
  uint32_t streams = 0;
  ASSERT_EQ(fn.DevGetNumDataStreams(dev, &streams), GC_ERR_SUCCESS);
  ASSERT_EQ(streams, 1u);
  const auto info = [&](DEVICE_INFO_CMD cmd) { return DevInfo(dev, cmd).Text(); };
  const std::map<std::string, std::string> expected = {
      {"DeviceID", info(DEVICE_INFO_ID)},
      {"DeviceSerialNumber", info(DEVICE_INFO_SERIAL_NUMBER)},
      {"DeviceUserID", Available(DevInfo(dev, DEVICE_INFO_USER_DEFINED_NAME))},
      {"DeviceVendorName", info(DEVICE_INFO_VENDOR)},
      {"DeviceModelName", info(DEVICE_INFO_MODEL)},
      {"DeviceVersion", info(DEVICE_INFO_VERSION)},
      {"DeviceManufacturerInfo", "Morlo"},
      {"DeviceType", info(DEVICE_INFO_TLTYPE)},
      {"DeviceAccessStatus",
       AccessStatusEntry(DevInfo(dev, DEVICE_INFO_ACCESS_STATUS).As<int32_t>())},
      {"StreamSelector", "0"},
      {"StreamID", QueryID([&](char* buffer, size_t* size) {
         return fn.DevGetDataStreamID(dev, 0, buffer, size);
       })},
  };
  EXPECT_EQ(ReadFeatures(device), expected);
  // The device was opened above, so its access status must read as the open read-write entry.
  EXPECT_EQ(expected.at("DeviceAccessStatus"), "OpenReadWrite");
}

}  // namespace
}  // namespace discovery_test
