// The Aravis device in front of a GenTL port, driven against a fake port.
#include <arv.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aravis_gentl_device.h"
#include "fake_port.h"

namespace {

// A small description for the bridge. Width, Label and Serial are backed by registers at 0x100,
// 0x200 and 0x300, which the fixture maps on the fake port. Missing_Val at 0x900 gets no region,
// so every access to the Missing feature fails at the port.
constexpr char kXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Bridge" VendorName="Morlo_Labs" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="5C1E3A40-2B44-4F0B-9C55-1E2A3B4C5D6E" VersionGuid="7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>Label</pFeature>
    <pFeature>Serial</pFeature>
    <pFeature>Missing</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Custom">
    <pValue>Width_Val</pValue>
  </Integer>
  <String Name="Label" NameSpace="Custom">
    <pValue>Label_Val</pValue>
  </String>
  <Integer Name="Serial" NameSpace="Custom">
    <pValue>Serial_Val</pValue>
  </Integer>
  <Integer Name="Missing" NameSpace="Custom">
    <pValue>Missing_Val</pValue>
  </Integer>
  <IntReg Name="Width_Val" NameSpace="Custom">
    <Address>0x100</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <StringReg Name="Label_Val" NameSpace="Custom">
    <Address>0x200</Address>
    <Length>16</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
  </StringReg>
  <IntReg Name="Serial_Val" NameSpace="Custom">
    <Address>0x300</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Missing_Val" NameSpace="Custom">
    <Address>0x900</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";

// The text the fake last-error function hands out. The refused-write case expects to find it
// inside the GError message.
constexpr char kLastErrorText[] = "The write request contains unwritable register(s).";

// Has the shape of a GenTL last-error query. It reports GC_ERR_ACCESS_DENIED, copies at most *size
// bytes of the text into the caller's buffer, and sets *size to the full text length including its
// terminating zero.
GC_ERROR FakeLastError(GC_ERROR* code, char* text, size_t* size) {
  *code = GC_ERR_ACCESS_DENIED;
  std::strncpy(text, kLastErrorText, *size);
  *size = sizeof kLastErrorText;
  return GC_ERR_SUCCESS;
}

// Each test gets a fresh FakePort and a bridge device built over it from kXml. Port contents and
// the recorded last error therefore never carry over between tests.
class AravisBridge : public testing::Test {
 protected:
  void SetUp() override {
    // The two regions match the Width_Val and Label_Val registers. No region is added for 0x900.
    port_.AddRegion(0x100, 4);
    port_.AddRegion(0x200, 16);
    port_.AddRegion(0x300, 4, /*readable=*/true, /*writable=*/false);  // refuses writes
    GError* error = nullptr;
    // Given with its terminating zero, which the device leaves out of the description it serves.
    device_ =
        morlo_aravis_device_new(&port_, FakePort::Read, FakePort::Write, kXml, sizeof kXml, &error);
    // If this assertion fails, the test stops with device_ still null, which is why TearDown
    // checks it.
    ASSERT_NE(device_, nullptr) << (error != nullptr ? error->message : "");
  }
  void TearDown() override {
    if (device_ != nullptr) g_object_unref(device_);
  }

  FakePort port_;
  ArvDevice* device_ = nullptr;
};

// Reading back the value that SetU32 stored shows that the description's byte order agrees with
// how FakePort stores it. The last log entry shows the read covered the whole 4-byte register at
// 0x100.
TEST_F(AravisBridge, FeaturesReadAndWriteThePortLittleEndian) {
  port_.SetU32(0x100, 0x0A0B0C0D);
  GError* error = nullptr;
  EXPECT_EQ(arv_device_get_integer_feature_value(device_, "Width", &error), 0x0A0B0C0D);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_FALSE(port_.Log().empty());
  EXPECT_EQ(port_.Log().back().address, 0x100u);
  EXPECT_EQ(port_.Log().back().size, 4u);

  arv_device_set_integer_feature_value(device_, "Width", 0x01020304, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(port_.GetU32(0x100), 0x01020304u);

  // Label's register is 16 bytes long. Both a short name and a shorter one written over it must
  // read back exactly.
  port_.SetString(0x200, "morlo");
  EXPECT_STREQ(arv_device_get_string_feature_value(device_, "Label", &error), "morlo");
  ASSERT_EQ(error, nullptr) << error->message;
  arv_device_set_string_feature_value(device_, "Label", "cam", &error);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_STREQ(arv_device_get_string_feature_value(device_, "Label", &error), "cam");
  // After a run of successful accesses, the recorded port error is GC_ERR_SUCCESS.
  EXPECT_EQ(morlo_aravis_device_get_last_port_error(device_), GC_ERR_SUCCESS);
}

TEST_F(AravisBridge, ServesTheDescriptionItWasGiven) {
  size_t size = 0;
  const char* xml = arv_device_get_genicam_xml(device_, &size);
  ASSERT_NE(xml, nullptr);
  // The served text is compared byte for byte with kXml without its terminator. The parsed ArvGc
  // must also resolve Width.
  EXPECT_EQ(std::string(xml, size), std::string(kXml, sizeof kXml - 1));
  ArvGc* gc = arv_device_get_genicam(device_);
  ASSERT_NE(gc, nullptr);
  EXPECT_NE(arv_gc_get_node(gc, "Width"), nullptr);
}

TEST_F(AravisBridge, PortFailuresSurfaceAsErrorsWithTheirGenTLCode) {
  // With this function installed, the refused write's error message carries kLastErrorText instead
  // of only the code name.
  morlo_aravis_device_set_last_error_fn(device_, FakeLastError);
  struct {
    const char* what;
    const char* feature;
    size_t short_by;
    GC_ERROR port_error;
    const char* message_part;
  } cases[] = {
      {"write refused", "Serial", 0, GC_ERR_ACCESS_DENIED, kLastErrorText},
      {"unmapped address", "Missing", 0, GC_ERR_INVALID_ADDRESS, "GC_ERR_INVALID_ADDRESS"},
      {"short transfer", "Width", 1, GC_ERR_SUCCESS, "transferred 3 of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ShortTransfers(1) makes the port move one byte less than asked. A 4-byte write of Width
    // therefore reports "transferred 3 of 4", while the recorded port error stays GC_ERR_SUCCESS.
    port_.ShortTransfers(c.short_by);
    GError* error = nullptr;
    arv_device_set_integer_feature_value(device_, c.feature, 5, &error);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find(c.message_part), std::string::npos)
        << error->message;
    g_clear_error(&error);
    EXPECT_EQ(morlo_aravis_device_get_last_port_error(device_), c.port_error);
    // Resets the port so the next case and the final read get full transfers.
    port_.ShortTransfers(0);
  }
  // A later success clears the recorded failure.
  GError* error = nullptr;
  arv_device_get_integer_feature_value(device_, "Width", &error);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(morlo_aravis_device_get_last_port_error(device_), GC_ERR_SUCCESS);
}

// Each case breaks exactly one input. Construction must return null and set an error in the
// ARV_DEVICE_ERROR domain.
TEST(AravisBridgeConstruction, RefusesMissingPortsAndBrokenDescriptions) {
  FakePort port;
  // Cut off inside an attribute, so this text does not parse.
  const std::string broken = "<RegisterDescription><Integer Name=";
  struct {
    const char* what;
    MorloReadPortFn read;
    const char* xml;
    size_t size;
  } cases[] = {
      {"no read function", nullptr, kXml, sizeof kXml - 1},
      {"empty description", FakePort::Read, kXml, 0},
      {"not XML at all", FakePort::Read, broken.c_str(), broken.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GError* error = nullptr;
    ArvDevice* device =
        morlo_aravis_device_new(&port, c.read, FakePort::Write, c.xml, c.size, &error);
    EXPECT_EQ(device, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, ARV_DEVICE_ERROR);
    g_clear_error(&error);
    // Reached with a device only if a case was wrongly accepted; unref'ing it keeps that failure
    // from leaking the object.
    if (device != nullptr) g_object_unref(device);
  }
}

}  // namespace
