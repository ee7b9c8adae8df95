// What the producer tells of its frames, as Aravis passes it on to an application: frame ids
// that count the stream's frames, a capture that fails and a camera unplugged while it streams
// (MORLO_SIM_FAULTS="capture:3;unplug:7": the third capture fails, the seventh loses the
// camera), and the producer usable again once the camera is back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Morlo/Simulation.h"
#include "aravis_consumer.h"

namespace consumer_test {
namespace {

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(
    new ConsumerEnvironment(SimEntry(kM70), "capture:3;unplug:7"));

const size_t kPayload = 20 * kM70.width * kM70.height;

guint64 WallClockNs() {
  return static_cast<guint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

using AravisFaults = NoGLibMessages;

TEST_F(AravisFaults, AFailedCaptureAndAnUnpluggedCameraReachAravisAndTheProducerRecovers) {
  constexpr guint64 kFailed = 3;
  constexpr guint64 kUnplugged = 7;
  const guint64 before = WallClockNs();
  AravisCamera camera;
  ASSERT_EQ(camera.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera.CreateStream(kUnplugged), "");
  ASSERT_EQ(camera.StartWithAllBuffersQueued(), "");
  // Every frame up to the one that loses the camera, each matched by its frame id: a frame lost
  // for want of a buffer leaves a gap, not a shift.
  std::vector<ArvBuffer*> frames;
  while (frames.empty() || FrameOf(frames.back()) < kUnplugged) {
    ArvBuffer* buffer = camera.Pop();
    ASSERT_NE(buffer, nullptr) << "no frame after frame "
                               << (frames.empty() ? 0 : FrameOf(frames.back()));
    frames.push_back(buffer);
  }
  const guint64 after = WallClockNs();
  EXPECT_EQ(FrameOf(frames.back()), kUnplugged);
  EXPECT_GE(frames.size(), kUnplugged - 1) << "more than one frame lost";

  // Every frame in order under its id, stamped on the wall clock. The failed ones come empty and
  // without parts: Aravis 0.9.3 does not read the producer's incomplete flag, so this is how an
  // Aravis application sees the failure.
  guint64 last_id = 0;
  guint64 last_stamp = before;
  for (ArvBuffer* buffer : frames) {
    const guint64 id = FrameOf(buffer);
    SCOPED_TRACE(id);
    EXPECT_GT(id, last_id);
    last_id = id;
    const guint64 stamp = arv_buffer_get_timestamp(buffer);
    EXPECT_GE(stamp, last_stamp);
    EXPECT_LE(stamp, after);
    last_stamp = stamp;
    size_t size = 0;
    arv_buffer_get_data(buffer, &size);
    const bool failed = id == kFailed || id == kUnplugged;
    EXPECT_EQ(arv_buffer_get_n_parts(buffer), failed ? 0u : 3u);
    EXPECT_EQ(size, failed ? 0u : kPayload);
  }

  // The camera is gone: Aravis gets the producer's I/O error for a feature and for the stop,
  // and neither closing the stream nor the camera hangs.
  const std::string io_error = "Communication error has occurred";  // Aravis' text of GC_ERR_IO
  GError* error = nullptr;
  arv_camera_get_float(camera.camera(), "Gain", &error);
  EXPECT_NE(TakeMessage(error).find(io_error), std::string::npos);
  EXPECT_NE(camera.Stop().find(io_error), std::string::npos);
  for (ArvBuffer* buffer : frames) g_object_unref(buffer);
  camera.Close();

  // Plugged in again, the camera is found, opens and streams whole frames numbered from 1 again
  // (the first one delivered is frame 1, or frame 2 should frame 1 have found no buffer).
  Morlo::Simulation::plug(Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{kM70.serial},
                                            Morlo::CameraInfo::ModelName{kM70.model},
                                            Morlo::CameraInfo::Revision{0, 7}});
  ASSERT_EQ(camera.Open(AravisID(kM70)), "");
  ASSERT_EQ(camera.CreateStream(2), "");
  ASSERT_EQ(camera.StartWithAllBuffersQueued(), "");
  ArvBuffer* buffer = camera.Pop();
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(FrameOf(buffer), 1u);
  EXPECT_LE(FrameOf(buffer), 2u) << "the frame ids did not start again";
  EXPECT_EQ(arv_buffer_get_n_parts(buffer), 3u);
  g_object_unref(buffer);
  EXPECT_EQ(camera.Stop(), "");
}

}  // namespace
}  // namespace consumer_test
