// The acquisition mode and the software trigger driven through Aravis 0.9's camera API (its
// arv-camera-test tool in test_aravis_tools.cpp), as an Aravis application captures on demand:
// arv_camera_set_trigger, arv_camera_software_trigger and arv_camera_clear_triggers on a stream
// that stays started.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "Morlo/Simulation.h"
#include "aravis_consumer.h"

namespace consumer_test {
namespace {

const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConsumerEnvironment(SimEntry(kM70)));

const size_t kPayload = 20 * kM70.width * kM70.height;

// Long enough for any capture of the simulator without latency, even on a loaded machine; a
// frame that comes later than this is not coming.
constexpr guint64 kFrameTimeoutMs = 20000;
// How long the tests wait to be sure that no frame comes: an untriggered camera with the capture
// time of the tests delivers many frames in this time.
constexpr guint64 kQuietMs = 1000;

guint64 WallClockNs() {
  return static_cast<guint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

class AravisTrigger : public NoGLibMessages {
 protected:
  void SetUp() override {
    NoGLibMessages::SetUp();
    ASSERT_EQ(camera_.Open(AravisID(kM70)), "");
  }
  void TearDown() override {
    // A test that failed while captures were held must not leave a capture waiting for ever.
    if (camera_.camera() != nullptr) Morlo::Simulation::stopHoldingCaptures(kM70.serial);
    camera_.Close();
    NoGLibMessages::TearDown();
  }

  // The value of a feature as text, or the error in angle brackets.
  std::string Feature(const char* name) {
    GError* error = nullptr;
    const char* value = arv_camera_get_string(camera_.camera(), name, &error);
    if (error != nullptr) return BracketedMessage(error);
    return value != nullptr ? value : "";
  }

  // arv_camera_software_trigger; Aravis' error text, empty when the trigger was accepted.
  std::string Trigger() {
    GError* error = nullptr;
    arv_camera_software_trigger(camera_.camera(), &error);
    return error != nullptr ? TakeMessage(error) : std::string();
  }

  // Software trigger on the frame start in continuous acquisition, as arv-camera-test sets it up,
  // then the stream started with every buffer queued.
  void StartTriggered() {
    GError* error = nullptr;
    arv_camera_set_acquisition_mode(camera_.camera(), ARV_ACQUISITION_MODE_CONTINUOUS, &error);
    ASSERT_EQ(error, nullptr) << TakeMessage(error);
    arv_camera_set_trigger(camera_.camera(), "Software", &error);
    ASSERT_EQ(error, nullptr) << TakeMessage(error);
    EXPECT_EQ(Feature("TriggerSelector"), "FrameStart");
    EXPECT_EQ(Feature("TriggerMode"), "On");
    EXPECT_EQ(Feature("TriggerSource"), "Software");
    ASSERT_EQ(camera_.CreateStream(5), "");
    ASSERT_EQ(camera_.StartWithAllBuffersQueued(), "");
  }

  // Expects no frame within kQuietMs; `what` says why none may come.
  void ExpectNoFrame(const std::string& what) {
    ArvBuffer* buffer = camera_.Pop(kQuietMs);
    if (buffer == nullptr) return;
    ADD_FAILURE() << "frame " << arv_buffer_get_frame_id(buffer) << " came, but " << what;
    camera_.Push(buffer);
  }

  // Pops the next frame and expects it whole, later in the stream than `*frame_id` and stamped
  // not earlier than `not_before_ns`; gives it back to the stream. False when none came.
  bool ExpectFrame(guint64* frame_id, guint64 not_before_ns) {
    ArvBuffer* buffer = camera_.Pop(kFrameTimeoutMs);
    if (buffer == nullptr) return false;
    EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
    EXPECT_EQ(arv_buffer_get_n_parts(buffer), 3u);
    size_t size = 0;
    arv_buffer_get_data(buffer, &size);
    EXPECT_EQ(size, kPayload);
    EXPECT_GT(arv_buffer_get_frame_id(buffer), *frame_id);
    *frame_id = arv_buffer_get_frame_id(buffer);
    EXPECT_GE(arv_buffer_get_timestamp(buffer), not_before_ns)
        << "the frame was captured before it was asked for";
    camera_.Push(buffer);
    return true;
  }

  AravisCamera camera_;
};

// The modes Aravis knows are accepted and read back, and a camera just opened acquires
// continuously.
TEST_F(AravisTrigger, AcquisitionModesWrittenByAravisReadBack) {
  GError* error = nullptr;
  EXPECT_EQ(arv_camera_get_acquisition_mode(camera_.camera(), &error),
            ARV_ACQUISITION_MODE_CONTINUOUS);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  for (ArvAcquisitionMode mode :
       {ARV_ACQUISITION_MODE_SINGLE_FRAME, ARV_ACQUISITION_MODE_MULTI_FRAME,
        ARV_ACQUISITION_MODE_CONTINUOUS}) {
    SCOPED_TRACE(arv_acquisition_mode_to_string(mode));
    arv_camera_set_acquisition_mode(camera_.camera(), mode, &error);
    EXPECT_EQ(error, nullptr) << TakeMessage(error);
    EXPECT_EQ(arv_camera_get_acquisition_mode(camera_.camera(), &error), mode);
    EXPECT_EQ(error, nullptr) << TakeMessage(error);
  }
}

// With the software trigger set, the started stream stays silent; each trigger gives exactly one
// whole frame, captured after the trigger; once the triggers are cleared the frames flow again.
TEST_F(AravisTrigger, EachSoftwareTriggerGivesOneFrameAndClearingTheTriggersStreamsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartTriggered());
  ExpectNoFrame("no trigger yet");

  guint64 frame_id = 0;
  for (int trigger = 1; trigger <= 3; ++trigger) {
    SCOPED_TRACE(trigger);
    const guint64 asked = WallClockNs();
    ASSERT_EQ(Trigger(), "");
    ASSERT_TRUE(ExpectFrame(&frame_id, asked)) << "the trigger gave no frame";
  }
  ExpectNoFrame("three triggers, three frames already");

  GError* error = nullptr;
  arv_camera_clear_triggers(camera_.camera(), &error);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  EXPECT_EQ(Feature("TriggerMode"), "Off");
  const guint64 cleared = WallClockNs();
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(ExpectFrame(&frame_id, cleared)) << "no frame without the trigger";
  }
  EXPECT_NE(Trigger(), "") << "a software trigger was accepted with the trigger off";

  ASSERT_EQ(camera_.Stop(), "");
  EXPECT_EQ(camera_.StreamInfo("n_failures"), 0u);
}

// A trigger given before the stream starts is refused and leaves nothing to capture later.
TEST_F(AravisTrigger, ATriggerBeforeTheStartIsRefusedAndCapturesNothing) {
  GError* error = nullptr;
  arv_camera_set_trigger(camera_.camera(), "Software", &error);
  ASSERT_EQ(error, nullptr) << TakeMessage(error);
  EXPECT_NE(Trigger(), "") << "a software trigger was accepted before the acquisition started";
  ASSERT_EQ(camera_.CreateStream(3), "");
  ASSERT_EQ(camera_.StartWithAllBuffersQueued(), "");
  ExpectNoFrame("the only trigger came before the start");
  ASSERT_EQ(camera_.Stop(), "");
}

// A trigger given while the capture of the previous one is in progress (held open by the
// simulator) is accepted without waiting for that capture, and starts the next capture as soon as
// it ends: two triggers, two frames, no third.
TEST_F(AravisTrigger, ATriggerDuringACaptureStartsTheNextCapture) {
  ASSERT_NO_FATAL_FAILURE(StartTriggered());
  Morlo::Simulation::holdCaptures(kM70.serial);
  const guint64 first_asked = WallClockNs();
  ASSERT_EQ(Trigger(), "");
  ASSERT_TRUE(Morlo::Simulation::waitForHeldCapture(kM70.serial, std::chrono::seconds(20)))
      << "the trigger started no capture";

  // The trigger runs on a thread of its own, so that a trigger that waits for the capture in
  // progress fails the test instead of hanging it.
  const guint64 second_asked = WallClockNs();
  std::future<std::string> second = std::async(std::launch::async, [this] { return Trigger(); });
  if (second.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    Morlo::Simulation::stopHoldingCaptures(kM70.serial);
    ADD_FAILURE() << "TriggerSoftware waited for the capture in progress";
  }
  ASSERT_EQ(second.get(), "");

  guint64 frame_id = 0;
  Morlo::Simulation::releaseHeldCapture(kM70.serial);
  ASSERT_TRUE(ExpectFrame(&frame_id, first_asked)) << "the first trigger gave no frame";
  ASSERT_TRUE(Morlo::Simulation::waitForHeldCapture(kM70.serial, std::chrono::seconds(20)))
      << "the trigger given during the capture started no capture after it";
  Morlo::Simulation::releaseHeldCapture(kM70.serial);
  ASSERT_TRUE(ExpectFrame(&frame_id, second_asked)) << "the second trigger gave no frame";
  Morlo::Simulation::stopHoldingCaptures(kM70.serial);
  ExpectNoFrame("two triggers, two frames already");

  ASSERT_EQ(camera_.Stop(), "");
  EXPECT_EQ(camera_.StreamInfo("n_failures"), 0u);
}

}  // namespace
}  // namespace consumer_test
