// The simulated camera driven through Aravis 0.9's GenTL support and its C API, as an Aravis
// application drives it: features through the camera's own description, streaming through Aravis'
// GenTL stream, and the consumer mistakes that Aravis passes on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Morlo/Simulation.h"
#include "aravis_consumer.h"

namespace consumer_test {
namespace {

const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConsumerEnvironment(SimEntry(kM70)));

constexpr uint64_t kSeed = 4711;
const size_t kPoints = kM70.width * kM70.height;
const size_t kPayload = 20 * kPoints;
// PFNC Confidence32f, which Aravis has no name for.
constexpr ArvPixelFormat kConfidence32f = 0x012000C8u;

// ---------------------------------------------------------------------------------------------
// Features

// Every feature below Root that is not a category, once each, in the order Aravis lists them.
void CollectFeatures(ArvGc* gc, const char* name, std::vector<ArvGcFeatureNode*>* features) {
  ArvGcNode* node = arv_gc_get_node(gc, name);
  ASSERT_NE(node, nullptr) << name;
  if (ARV_IS_GC_CATEGORY(node)) {
    for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
         f = f->next)
      CollectFeatures(gc, static_cast<const char*>(f->data), features);
    return;
  }
  ASSERT_TRUE(ARV_IS_GC_FEATURE_NODE(node)) << name;
  for (ArvGcFeatureNode* seen : *features)
    if (seen == ARV_GC_FEATURE_NODE(node)) return;
  features->push_back(ARV_GC_FEATURE_NODE(node));
}

std::string Name(ArvGcFeatureNode* feature) {
  return arv_gc_feature_node_get_name(feature);
}

// A feature's value as text, or the reason it could not be read.
std::string Read(ArvGcFeatureNode* feature, bool* ok = nullptr) {
  GError* error = nullptr;
  const char* value = arv_gc_feature_node_get_value_as_string(feature, &error);
  if (ok != nullptr) *ok = error == nullptr;
  if (error != nullptr) return BracketedMessage(error);
  return value != nullptr ? value : "";
}

bool Readable(ArvGcFeatureNode* feature) {
  return !ARV_IS_GC_COMMAND(feature) &&
         arv_gc_feature_node_get_actual_access_mode(feature) != ARV_GC_ACCESS_MODE_WO;
}
bool Writable(ArvGcFeatureNode* feature) {
  return !ARV_IS_GC_COMMAND(feature) &&
         arv_gc_feature_node_get_actual_access_mode(feature) == ARV_GC_ACCESS_MODE_RW;
}

// Every readable feature's value as text.
std::map<std::string, std::string> ReadAll(const std::vector<ArvGcFeatureNode*>& features) {
  std::map<std::string, std::string> values;
  for (ArvGcFeatureNode* feature : features)
    if (Readable(feature)) values[Name(feature)] = Read(feature);
  return values;
}

// Writes through the camera's description; returns Aravis' error text, empty on success.
template <class Set>
std::string Write(Set set) {
  GError* error = nullptr;
  set(&error);
  return error != nullptr ? TakeMessage(error) : std::string();
}

// A float without limits in the description: Aravis gives the range of the register's type.
bool Unlimited(double min, double max) {
  return min <= -FLT_MAX || max >= FLT_MAX;
}

class AravisFeatures : public NoGLibMessages {
 protected:
  void SetUp() override {
    NoGLibMessages::SetUp();
    ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
    // Aravis passes every value on: the refusals below are the camera's own.
    arv_camera_set_range_check_policy(camera_.camera(), ARV_RANGE_CHECK_POLICY_DISABLE);
    gc_ = arv_device_get_genicam(camera_.device());
    ASSERT_NO_FATAL_FAILURE(CollectFeatures(gc_, "Root", &features_));
  }
  void TearDown() override {
    camera_.Close();
    NoGLibMessages::TearDown();
  }

  AravisCamera camera_;
  ArvGc* gc_ = nullptr;
  std::vector<ArvGcFeatureNode*> features_;
};

TEST_F(AravisFeatures, EveryFeatureReadsThroughTheGenTLPort) {
  // The camera description's features, as many as it lists.
  EXPECT_GE(features_.size(), 60u);
  size_t read = 0;
  for (ArvGcFeatureNode* feature : features_) {
    if (!Readable(feature)) continue;
    SCOPED_TRACE(Name(feature));
    bool ok = false;
    const std::string value = Read(feature, &ok);
    EXPECT_TRUE(ok) << value;
    ++read;
  }
  EXPECT_GE(read, 55u);
  const std::map<std::string, std::string> values = ReadAll(features_);
  EXPECT_EQ(values.at("DeviceVendorName"), "Morlo");
  EXPECT_EQ(values.at("DeviceModelName"), kM70.model);
  EXPECT_EQ(values.at("DeviceSerialNumber"), kM70.serial);
  EXPECT_EQ(values.at("Width"), std::to_string(kM70.width));
  EXPECT_EQ(values.at("Height"), std::to_string(kM70.height));
  EXPECT_EQ(values.at("PayloadSize"), std::to_string(kPayload));
}

// Each writable number accepts its minimum and maximum and refuses one step beyond either; each
// enumeration accepts every entry, and its register refuses the value after the last entry.
TEST_F(AravisFeatures, WritesAtTheBoundsSucceedAndJustOutsideAreRefused) {
  size_t bounded = 0;
  for (ArvGcFeatureNode* feature : features_) {
    const std::string name = Name(feature);
    // UserSetDefault keeps its choice in a file: the user-set tests write it.
    if (!Writable(feature) || name == "UserSetDefault") continue;
    SCOPED_TRACE(name);
    const std::string before = Read(feature);
    GError* error = nullptr;
    if (ARV_IS_GC_INTEGER(feature) && !ARV_IS_GC_ENUMERATION(feature)) {
      ArvGcInteger* node = ARV_GC_INTEGER(feature);
      const gint64 min = arv_gc_integer_get_min(node, &error);
      const gint64 max = arv_gc_integer_get_max(node, &error);
      const gint64 inc = std::max<gint64>(1, arv_gc_integer_get_inc(node, &error));
      ASSERT_EQ(error, nullptr) << TakeMessage(error);
      if (min == G_MININT64 || max == G_MAXINT64) continue;  // no limits in the description
      ++bounded;
      for (gint64 value : {min, max}) {
        EXPECT_EQ(Write([&](GError** e) { arv_gc_integer_set_value(node, value, e); }), "")
            << value;
        EXPECT_EQ(arv_gc_integer_get_value(node, &error), value);
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
      }
      for (gint64 value : {min - inc, max + inc}) {
        EXPECT_NE(Write([&](GError** e) { arv_gc_integer_set_value(node, value, e); }), "")
            << value << " was accepted";
        EXPECT_EQ(arv_gc_integer_get_value(node, &error), max) << "a refused write changed it";
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
      }
    } else if (ARV_IS_GC_FLOAT(feature)) {
      ArvGcFloat* node = ARV_GC_FLOAT(feature);
      const double min = arv_gc_float_get_min(node, &error);
      const double max = arv_gc_float_get_max(node, &error);
      if (error != nullptr || Unlimited(min, max)) {
        g_clear_error(&error);
        continue;
      }
      ++bounded;
      const double inc = arv_gc_float_get_inc(node, &error);
      ASSERT_EQ(error, nullptr) << TakeMessage(error);
      const double step = std::max(inc, 1e-6 * std::max(1.0, std::fabs(max)));
      for (double value : {min, max}) {
        EXPECT_EQ(Write([&](GError** e) { arv_gc_float_set_value(node, value, e); }), "") << value;
        EXPECT_DOUBLE_EQ(arv_gc_float_get_value(node, &error), value);
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
      }
      for (double value : {min - step, max + step}) {
        EXPECT_NE(Write([&](GError** e) { arv_gc_float_set_value(node, value, e); }), "")
            << value << " was accepted";
        EXPECT_DOUBLE_EQ(arv_gc_float_get_value(node, &error), max) << "a refused write changed it";
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
      }
    } else if (ARV_IS_GC_ENUMERATION(feature)) {
      ArvGcEnumeration* node = ARV_GC_ENUMERATION(feature);
      guint count = 0;
      gint64* values = arv_gc_enumeration_dup_available_int_values(node, &count, &error);
      ASSERT_EQ(error, nullptr) << TakeMessage(error);
      ASSERT_GT(count, 0u);
      gint64 last = values[0];
      for (guint i = 0; i < count; ++i) {
        EXPECT_EQ(Write([&](GError** e) { arv_gc_enumeration_set_int_value(node, values[i], e); }),
                  "")
            << values[i];
        EXPECT_EQ(arv_gc_enumeration_get_int_value(node, &error), values[i]);
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
        last = std::max(last, values[i]);
      }
      g_free(values);
      // Aravis refuses a value that is no entry itself; the register behind must refuse it too.
      // The user set selector stores any value: the load of an unknown user set fails instead.
      ArvGcNode* value_node = arv_gc_get_node(gc_, (name + "_Val").c_str());
      ASSERT_NE(value_node, nullptr);
      if (name != "UserSetSelector") {
        ++bounded;
        EXPECT_NE(Write([&](GError** e) {
                    arv_gc_integer_set_value(ARV_GC_INTEGER(value_node), last + 1, e);
                  }),
                  "")
            << last + 1 << " was accepted";
      }
    } else if (ARV_IS_GC_BOOLEAN(feature)) {
      for (gboolean value : {gboolean{TRUE}, gboolean{FALSE}, gboolean{TRUE}}) {
        EXPECT_EQ(
            Write([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(feature), value, e); }),
            "");
        EXPECT_EQ(arv_gc_boolean_get_value(ARV_GC_BOOLEAN(feature), &error), value);
        ASSERT_EQ(error, nullptr) << TakeMessage(error);
      }
    }
    // Back to where it was, so that the next feature starts from the camera's defaults.
    EXPECT_EQ(Write([&](GError** e) {
                arv_gc_feature_node_set_value_from_string(feature, before.c_str(), e);
              }),
              "");
    EXPECT_EQ(Read(feature), before);
  }
  EXPECT_GE(bounded, 20u);
}

// A value of each setting other than its current one: the other bound of a limited number, a
// step away for the region of interest (whose numbers have no limits), the first other entry,
// the other truth value.
std::string ChangeSetting(ArvGcFeatureNode* feature) {
  GError* error = nullptr;
  if (ARV_IS_GC_ENUMERATION(feature)) {
    ArvGcEnumeration* node = ARV_GC_ENUMERATION(feature);
    const gint64 current = arv_gc_enumeration_get_int_value(node, &error);
    guint count = 0;
    gint64* values = arv_gc_enumeration_dup_available_int_values(node, &count, &error);
    std::string result = "no other entry";
    for (guint i = 0; i < count && error == nullptr; ++i) {
      if (values[i] == current) continue;
      arv_gc_enumeration_set_int_value(node, values[i], &error);
      result.clear();
      break;
    }
    g_free(values);
    return error != nullptr ? TakeMessage(error) : result;
  }
  if (ARV_IS_GC_INTEGER(feature)) {
    ArvGcInteger* node = ARV_GC_INTEGER(feature);
    const gint64 current = arv_gc_integer_get_value(node, &error);
    const gint64 max = arv_gc_integer_get_max(node, &error);
    arv_gc_integer_set_value(node, current != max ? max : arv_gc_integer_get_min(node, &error),
                             &error);
  } else if (ARV_IS_GC_FLOAT(feature)) {
    ArvGcFloat* node = ARV_GC_FLOAT(feature);
    const double current = arv_gc_float_get_value(node, &error);
    GError* no_limits = nullptr;
    const double min = arv_gc_float_get_min(node, &no_limits);
    const double max = arv_gc_float_get_max(node, &no_limits);
    if (no_limits == nullptr && !Unlimited(min, max)) {
      arv_gc_float_set_value(node, current != max ? max : min, &error);
    } else {
      g_clear_error(&no_limits);
      // A lower bound may go down and an upper bound up; one of the two is always accepted.
      arv_gc_float_set_value(node, current - 1.0, &error);
      if (error != nullptr) {
        g_clear_error(&error);
        arv_gc_float_set_value(node, current + 1.0, &error);
      }
    }
  } else if (ARV_IS_GC_BOOLEAN(feature)) {
    ArvGcBoolean* node = ARV_GC_BOOLEAN(feature);
    arv_gc_boolean_set_value(node, !arv_gc_boolean_get_value(node, &error), &error);
  }
  return error != nullptr ? TakeMessage(error) : std::string();
}

TEST_F(AravisFeatures, UserSetLoadRestoresTheDefaults) {
  const std::map<std::string, std::string> defaults = ReadAll(features_);
  // Every capture setting changed; the acquisition and trigger features are not what a load of
  // Default restores, and the user-set features choose sets.
  const std::set<std::string> kept = {"AcquisitionMode", "AcquisitionFrameCount", "TriggerSelector",
                                      "TriggerMode",     "TriggerSource",         "UserSetSelector",
                                      "UserSetDefault"};
  std::vector<std::string> changed;
  for (ArvGcFeatureNode* feature : features_) {
    const std::string name = Name(feature);
    if (!Writable(feature) || kept.count(name) != 0) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(ChangeSetting(feature), "");
    EXPECT_NE(Read(feature), defaults.at(name)) << "the change did not take";
    changed.push_back(name);
  }
  EXPECT_GE(changed.size(), 40u);

  GError* error = nullptr;
  ASSERT_TRUE(arv_camera_execute_command(camera_.camera(), "UserSetLoad", &error))
      << TakeMessage(error);
  const std::map<std::string, std::string> loaded = ReadAll(features_);
  for (const auto& [name, value] : defaults) EXPECT_EQ(loaded.at(name), value) << name;
}

// ---------------------------------------------------------------------------------------------
// Streaming

class AravisStreaming : public NoGLibMessages {
 protected:
  void TearDown() override {
    for (ArvBuffer* buffer : popped_) g_object_unref(buffer);
    camera_.Close();
    NoGLibMessages::TearDown();
  }

  AravisCamera camera_;
  std::vector<ArvBuffer*> popped_;
};

// Ten buffers of three parts with their formats and sizes, in the order the frames were begun,
// each holding the simulator's cloud for the same seed and the capture of its frame id.
TEST_F(AravisStreaming, TenBuffersCarryTheSimulatorsCloudsInThreeParts) {
  constexpr unsigned kFrames = 10;
  // Frame N is then the simulator's N-th capture after the seed.
  Morlo::Simulation::setSeed(kSeed);
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera_.CreateStream(kFrames), "");
  ASSERT_EQ(camera_.StartWithAllBuffersQueued(), "");
  for (unsigned i = 0; i < kFrames; ++i) {
    ArvBuffer* buffer = camera_.Pop();
    ASSERT_NE(buffer, nullptr) << "no buffer " << i;
    popped_.push_back(buffer);
  }
  ASSERT_EQ(camera_.Stop(), "");
  EXPECT_EQ(camera_.StreamInfo("n_completed_buffers"), kFrames);
  EXPECT_EQ(camera_.StreamInfo("n_failures"), 0u);

  struct Part {
    ArvBufferPartDataType type;
    ArvPixelFormat format;
    size_t offset;
    size_t size;
  };
  const Part parts[3] = {
      {ARV_BUFFER_PART_DATA_TYPE_3D_IMAGE, ARV_PIXEL_FORMAT_COORD3D_ABC_32F, 0, 12 * kPoints},
      {ARV_BUFFER_PART_DATA_TYPE_CONFIDENCE_MAP, kConfidence32f, 12 * kPoints, 4 * kPoints},
      {ARV_BUFFER_PART_DATA_TYPE_2D_IMAGE, ARV_PIXEL_FORMAT_BGRA_8_PACKED, 16 * kPoints,
       4 * kPoints}};
  std::vector<DeliveredFrame> frames;
  for (ArvBuffer* buffer : popped_) {
    SCOPED_TRACE(FrameOf(buffer));
    frames.push_back(Delivered(buffer));
    EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
    EXPECT_EQ(arv_buffer_get_payload_type(buffer), ARV_BUFFER_PAYLOAD_TYPE_MULTIPART);
    size_t size = 0;
    const auto* data = static_cast<const unsigned char*>(arv_buffer_get_data(buffer, &size));
    EXPECT_EQ(size, kPayload);
    ASSERT_EQ(arv_buffer_get_n_parts(buffer), 3u);
    for (guint p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(arv_buffer_get_part_data_type(buffer, p), parts[p].type);
      EXPECT_EQ(arv_buffer_get_part_pixel_format(buffer, p), parts[p].format);
      EXPECT_EQ(arv_buffer_get_part_width(buffer, p), static_cast<gint>(kM70.width));
      EXPECT_EQ(arv_buffer_get_part_height(buffer, p), static_cast<gint>(kM70.height));
      size_t part_size = 0;
      EXPECT_EQ(arv_buffer_get_part_data(buffer, p, &part_size), data + parts[p].offset);
      EXPECT_EQ(part_size, parts[p].size);
    }
  }
  // The simulator's own captures, once the producer has let the camera go.
  for (ArvBuffer* buffer : popped_) g_object_unref(buffer);
  popped_.clear();
  camera_.Close();
  ExpectSimulatorCaptures(kM70, kSeed, frames);
}

// Start and stop twenty times on one stream, a buffer each time, re-queued.
TEST_F(AravisStreaming, TwentyStartStopCycles) {
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera_.CreateStream(2), "");
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(camera_.Start(), "");
    ArvBuffer* buffer = camera_.Pop();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
    EXPECT_EQ(arv_buffer_get_n_parts(buffer), 3u);
    ASSERT_EQ(camera_.Stop(), "");
    // Buffers still queued at the stop come back to Aravis' output queue: gather them all.
    camera_.Push(buffer);
    while (ArvBuffer* left = arv_stream_try_pop_buffer(camera_.stream())) camera_.Push(left);
  }
  EXPECT_EQ(camera_.StreamInfo("n_failures"), 0u);
  EXPECT_GE(camera_.StreamInfo("n_completed_buffers"), 20u);
}

// Dropping the camera and its stream while frames flow: the producer stops and closes everything,
// and opening the camera again streams as before.
TEST_F(AravisStreaming, ClosingTheCameraWhileItStreamsLeavesTheProducerUsable) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
    ASSERT_EQ(camera_.CreateStream(3), "");
    ASSERT_EQ(camera_.Start(), "");
    ArvBuffer* buffer = camera_.Pop();
    ASSERT_NE(buffer, nullptr);
    camera_.Push(buffer);  // keeps capturing into it
    camera_.Close();
  }
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera_.CreateStream(2), "");
  ASSERT_EQ(camera_.Start(), "");
  ArvBuffer* buffer = camera_.Pop();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
  popped_.push_back(buffer);
  EXPECT_EQ(camera_.Stop(), "");
}

// ---------------------------------------------------------------------------------------------
// Consumer mistakes

// A camera identifier that names nothing is an error for Aravis, and the camera still opens and
// streams afterwards.
TEST_F(AravisStreaming, AWrongIdentifierIsAnErrorAndTheCameraStillStreams) {
  for (const std::string& id :
       {std::string("Morlo-Morlo-Morlo M70-00000000"), std::string("Morlo-Nobody-20077B66"),
        std::string("Morlo_DEV_00000000"), std::string(""), std::string(300, 'x')}) {
    SCOPED_TRACE(id);
    AravisCamera wrong;
    EXPECT_NE(wrong.Open(id.empty() ? "-" : id), "");
    EXPECT_EQ(wrong.camera(), nullptr);
  }
  // Aravis also finds the camera by vendor and serial number, and by the producer's device ID.
  for (const std::string& id :
       {std::string("Morlo-Morlo-20077B66"), std::string("Morlo_DEV_20077B66"), AravisID(kM70)}) {
    SCOPED_TRACE(id);
    AravisCamera right;
    ASSERT_EQ(right.Open(id), "");
    GError* error = nullptr;
    const char* serial = arv_camera_get_device_serial_number(right.camera(), &error);
    ASSERT_NE(serial, nullptr) << TakeMessage(error);
    EXPECT_STREQ(serial, kM70.serial);
  }
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera_.CreateStream(2), "");
  ASSERT_EQ(camera_.Start(), "");
  ArvBuffer* buffer = camera_.Pop();
  ASSERT_NE(buffer, nullptr);
  popped_.push_back(buffer);
  EXPECT_EQ(camera_.Stop(), "");
}

}  // namespace
}  // namespace consumer_test
