// Two simulated cameras of different resolutions seen and streamed at once through Aravis'
// GenTL support.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "aravis_consumer.h"

namespace consumer_test {
namespace {

// One environment serves both cameras, their simulator entries joined by ";".
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(
    new ConsumerEnvironment(SimEntry(kM70) + ";" + SimEntry(kL110)));

constexpr uint64_t kSeed = 99;
const SimCamera* const kCameras[] = {&kM70, &kL110};

using TwoCameras = NoGLibMessages;

// Each listed device whose ID belongs to one of the two cameras must report vendor, model and
// serial; every ID is collected regardless, so that the final check also catches extra or missing
// devices.
TEST_F(TwoCameras, AravisListsBothByVendorModelAndSerialNumber) {
  arv_update_device_list();
  std::set<std::string> seen;
  for (unsigned i = 0; i < arv_get_n_devices(); ++i) {
    const std::string id = arv_get_device_id(i);
    seen.insert(id);
    for (const SimCamera* camera : kCameras) {
      if (id != AravisID(*camera)) continue;
      EXPECT_STREQ(arv_get_device_vendor(i), "Morlo");
      EXPECT_STREQ(arv_get_device_model(i), camera->model);
      EXPECT_STREQ(arv_get_device_serial_nbr(i), camera->serial);
    }
  }
  // Set equality demands exactly these two IDs: a third device or a missing camera fails.
  EXPECT_EQ(seen, (std::set<std::string>{AravisID(kM70), AravisID(kL110)}));
}

// Both cameras stream at the same time, each its own resolution and its own clouds.
TEST_F(TwoCameras, StreamAtOnceEachWithItsOwnClouds) {
  constexpr unsigned kFrames = 3;
  std::vector<size_t> expected[2];
  // Reference digests of the first kFrames captures of each camera for the shared seed.
  for (int c = 0; c < 2; ++c) expected[c] = ReferenceDigests(*kCameras[c], kSeed, kFrames);
  AravisCamera cameras[2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(cameras[c].Open(AravisID(*kCameras[c])), "");
    // kFrames buffers per stream, so every expected frame has a buffer without any being pushed
    // back.
    ASSERT_EQ(cameras[c].CreateStream(kFrames), "");
  }
  // Both streams are created before either starts, so the cameras acquire concurrently.
  for (AravisCamera& camera : cameras) ASSERT_EQ(camera.StartWithAllBuffersQueued(), "");
  std::vector<ArvBuffer*> buffers[2];
  // Pops alternate between the cameras, keeping each buffer for the checks after the stop.
  for (unsigned i = 0; i < kFrames; ++i) {
    for (int c = 0; c < 2; ++c) {
      ArvBuffer* buffer = cameras[c].Pop();
      ASSERT_NE(buffer, nullptr) << kCameras[c]->serial << " frame " << i;
      buffers[c].push_back(buffer);
    }
  }
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(kCameras[c]->serial);
    EXPECT_EQ(cameras[c].Stop(), "");
    EXPECT_EQ(cameras[c].StreamInfo("n_failures"), 0u);
    for (unsigned i = 0; i < kFrames; ++i) {
      ArvBuffer* buffer = buffers[c][i];
      EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
      ASSERT_EQ(arv_buffer_get_n_parts(buffer), 3u);
      EXPECT_EQ(arv_buffer_get_part_width(buffer, 0), static_cast<gint>(kCameras[c]->width));
      EXPECT_EQ(arv_buffer_get_part_height(buffer, 0), static_cast<gint>(kCameras[c]->height));
      // Matching digest i against reference i requires frames in order, none skipped.
      EXPECT_EQ(Digest(buffer), expected[c][i]) << "buffer " << i;
      // Popped buffers are never pushed back, so each is released here.
      g_object_unref(buffer);
    }
  }
}

}  // namespace
}  // namespace consumer_test
