// The camera's standard 3D features as a generic consumer uses them through Aravis: the components
// it lists and enables (one part each in the payload), and the Scan3dControl facts it reads by
// name, without knowing anything of the Morlo camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aravis_consumer.h"

namespace consumer_test {
namespace {

const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConsumerEnvironment(SimEntry(kM70)));

const size_t kPoints = kM70.width * kM70.height;

class AravisComponents : public NoGLibMessages {
 protected:
  void TearDown() override {
    camera_.Close();
    NoGLibMessages::TearDown();
  }

  // Streams one buffer and checks its parts: their pixel formats, back to back from offset 0.
  void ExpectOneBufferWithParts(const std::vector<ArvPixelFormat>& formats,
                                const std::vector<size_t>& bytes_per_point) {
    ASSERT_EQ(camera_.CreateStream(2), "");
    ASSERT_EQ(camera_.StartWithAllBuffersQueued(), "");
    ArvBuffer* buffer = camera_.Pop();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(camera_.Stop(), "");
    EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
    size_t size = 0;
    const auto* data = static_cast<const unsigned char*>(arv_buffer_get_data(buffer, &size));
    ASSERT_EQ(arv_buffer_get_n_parts(buffer), formats.size());
    size_t offset = 0;
    for (guint p = 0; p < formats.size(); ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(arv_buffer_get_part_pixel_format(buffer, p), formats[p]);
      size_t part_size = 0;
      EXPECT_EQ(arv_buffer_get_part_data(buffer, p, &part_size), data + offset);
      EXPECT_EQ(part_size, bytes_per_point[p] * kPoints);
      offset += part_size;
    }
    EXPECT_EQ(offset, size);
    g_object_unref(buffer);
    camera_.Close();
  }

  AravisCamera camera_;
};

TEST_F(AravisComponents, RangeAloneThenAllThree) {
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  GError* error = nullptr;
  ASSERT_TRUE(arv_camera_is_component_available(camera_.camera(), &error));
  guint count = 0;
  const char** components = arv_camera_dup_available_components(camera_.camera(), &count, &error);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  std::vector<std::string> names(components, components + count);
  g_free(components);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Confidence", "Intensity", "Range"}));

  // What a generic consumer reads to interpret the coordinates.
  EXPECT_STREQ(arv_camera_get_string(camera_.camera(), "Scan3dDistanceUnit", &error), "Millimeter");
  EXPECT_TRUE(arv_camera_get_boolean(camera_.camera(), "Scan3dInvalidDataFlag", &error));
  ASSERT_EQ(error, nullptr) << TakeMessage(error);

  // Range alone: Aravis disables every component, then enables the one it was asked for.
  arv_camera_select_and_enable_component(camera_.camera(), "Range", TRUE, &error);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  EXPECT_EQ(arv_camera_get_payload(camera_.camera(), &error), 12 * kPoints);
  ASSERT_NO_FATAL_FAILURE(ExpectOneBufferWithParts({ARV_PIXEL_FORMAT_COORD3D_ABC_32F}, {12}));

  // Opened again, and every component enabled: the full payload of three parts.
  ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  arv_camera_select_and_enable_component(camera_.camera(), "Range", TRUE, &error);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  EXPECT_EQ(arv_camera_get_payload(camera_.camera(), &error), 12 * kPoints);
  for (const char* component : {"Range", "Confidence", "Intensity"}) {
    arv_camera_select_and_enable_component(camera_.camera(), component, FALSE, &error);
    ASSERT_EQ(error, nullptr) << TakeMessage(error);
  }
  EXPECT_EQ(arv_camera_get_payload(camera_.camera(), &error), 20 * kPoints);
  ASSERT_NO_FATAL_FAILURE(
      ExpectOneBufferWithParts({ARV_PIXEL_FORMAT_COORD3D_ABC_32F, ArvPixelFormat{0x012000C8u},
                                ARV_PIXEL_FORMAT_BGRA_8_PACKED},
                               {12, 4, 4}));
}

}  // namespace
}  // namespace consumer_test
