// The acquisition as a consumer drives it through the camera's features: the acquisition modes,
// started again by AcquisitionStart alone; the software trigger; register accesses while a capture
// is held open in the simulator; and how the waits for buffers end when the camera is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "stream_fixture.h"

namespace stream_test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kRegFrameCount = MorloGenTL::CameraRegisterAddress("AcquisitionFrameCount_Val");
constexpr uint64_t kRegTriggerMode = MorloGenTL::CameraRegisterAddress("TriggerMode_Val");
constexpr uint64_t kRegTriggerSoftware = MorloGenTL::CameraRegisterAddress("TriggerSoftware_Val");
constexpr uint64_t kRegGain = MorloGenTL::CameraRegisterAddress("Gain_Val");
constexpr uint64_t kRegExposureTime = MorloGenTL::CameraRegisterAddress("ExposureTime_Val");

constexpr uint16_t kSingleFrame = 0;
constexpr uint16_t kContinuous = 1;
constexpr uint16_t kMultiFrame = 2;
constexpr uint16_t kMultiAcquisitionFrame = 3;

// Long enough for a capture without latency to arrive many times over: a frame that has not come
// by then was not captured. The tests wait longer where captures take longer (sanitizer builds):
// see QuietMs().
constexpr uint64_t kNothingMs = 400;

uint64_t WallClockNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

class AcquisitionControl : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddAcquisition());
  }
  void TearDown() override {
    Morlo::Simulation::stopHoldingCaptures(kSerial);
    StreamTest::TearDown();
  }
  void AddAcquisition() {
    ASSERT_EQ(WritePort(remote_, kRegAddAcquisition, uint8_t{1}), GC_ERR_SUCCESS);
  }
  void StartStream() {
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
  }
  GC_ERROR Trigger() { return WritePort(remote_, kRegTriggerSoftware, uint32_t{1}); }
  void SetTriggerMode(uint32_t on) {
    ASSERT_EQ(WritePort(remote_, kRegTriggerMode, on), GC_ERR_SUCCESS);
  }

  // How long no frame must come to be sure none is coming: kNothingMs, or three times the longest
  // wait for a frame seen so far, whichever is longer.
  uint64_t QuietMs() const { return std::max<uint64_t>(kNothingMs, 3 * longest_wait_ms_); }

  // Takes the next buffer, checks that it is whole and gives it back; its frame ID, or 0 when
  // none arrived within `timeout_ms` (0: QuietMs()).
  uint64_t TakeFrame(uint64_t timeout_ms = kPatienceMs) {
    if (timeout_ms == 0) timeout_ms = QuietMs();
    const auto asked = std::chrono::steady_clock::now();
    const BUFFER_HANDLE buffer = Next(timeout_ms);
    if (buffer == nullptr) return 0;
    longest_wait_ms_ = std::max<uint64_t>(
        longest_wait_ms_,
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - asked)
                                  .count()));
    EXPECT_FALSE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE));
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), kPayload);
    const uint64_t id = BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_FRAMEID);
    EXPECT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
    return id;
  }
  // The frames that arrive until none has for a while.
  int TakeAllFrames() {
    int frames = 0;
    while (TakeFrame(0) != 0) ++frames;
    return frames;
  }

  uint64_t longest_wait_ms_ = 0;
};

// Each mode captures its frames per AcquisitionStart, and captures again after AcquisitionStart
// alone, on the same started stream.
TEST_F(AcquisitionControl, EachModeCapturesItsFramesAndAgainAfterAcquisitionStart) {
  struct Case {
    const char* name;
    uint16_t mode;
    int frames;  // per AcquisitionStart; 0: until AcquisitionStop
  };
  const Case cases[] = {
      {"Continuous", kContinuous, 0},
      {"SingleFrame", kSingleFrame, 1},
      {"MultiFrame", kMultiFrame, 2},
      {"MultiAcquisitionFrame", kMultiAcquisitionFrame, 1},
  };
  ASSERT_EQ(WritePort(remote_, kRegFrameCount, uint32_t{2}), GC_ERR_SUCCESS);
  AllocQueued(3);
  StartStream();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMode(c.mode);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      AcquisitionStart();
      if (c.frames == 0) {
        for (int i = 0; i < 3; ++i) ASSERT_NE(TakeFrame(), 0u);
        AcquisitionStop();
        TakeAllFrames();  // a frame whose capture ran at the stop is still delivered
      } else {
        for (int i = 0; i < c.frames; ++i) ASSERT_NE(TakeFrame(), 0u) << "frame " << i;
      }
      EXPECT_EQ(TakeFrame(0), 0u) << "a frame after the acquisition ended";
    }
  }
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(AcquisitionControl, SoftwareTriggerCapturesOneFramePerTriggerAfterIt) {
  SetTriggerMode(1);
  AllocQueued(3);
  EXPECT_EQ(Trigger(), GC_ERR_ACCESS_DENIED) << "a trigger before the acquisition";
  StartStream();
  AcquisitionStart();
  EXPECT_EQ(TakeFrame(0), 0u) << "a frame without a trigger";

  uint64_t last_id = 0;
  for (int shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE(shot);
    const uint64_t triggered_at = WallClockNs();
    ASSERT_EQ(Trigger(), GC_ERR_SUCCESS);
    const BUFFER_HANDLE buffer = Next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_GT(BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_TIMESTAMP_NS), triggered_at);
    const uint64_t id = BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_FRAMEID);
    EXPECT_GT(id, last_id);
    last_id = id;
    ASSERT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
    EXPECT_EQ(TakeFrame(0), 0u) << "more than one frame for a trigger";
  }

  // Off streams again, while the stream acquires; On stops that after the capture in progress.
  SetTriggerMode(0);
  for (int i = 0; i < 3; ++i) ASSERT_NE(TakeFrame(), 0u);
  EXPECT_EQ(Trigger(), GC_ERR_ACCESS_DENIED) << "a trigger while TriggerMode is Off";
  SetTriggerMode(1);
  TakeAllFrames();
  EXPECT_EQ(TakeFrame(0), 0u);

  // SingleFrame takes one trigger per AcquisitionStart; after its frame, triggers are refused.
  SetMode(kSingleFrame);
  AcquisitionStart();
  ASSERT_EQ(Trigger(), GC_ERR_SUCCESS);
  // Refused whether the frame has begun by now (the acquisition has ended) or not (no frame left
  // for it); which one, the state machine's own test tells.
  EXPECT_EQ(Trigger(), GC_ERR_ACCESS_DENIED) << "a second trigger for a single frame";
  ASSERT_NE(TakeFrame(), 0u);
  EXPECT_EQ(TakeFrame(0), 0u) << "a second frame for one AcquisitionStart";
  EXPECT_EQ(Trigger(), GC_ERR_ACCESS_DENIED) << "a trigger after the single frame";
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A capture held open in the simulator: register reads and writes, AcquisitionStop and a trigger
// all complete meanwhile; the frame in progress is delivered whole, the trigger begins the next.
TEST_F(AcquisitionControl, RegistersNeverWaitForTheCaptureInProgress) {
  Morlo::Simulation::holdCaptures(kSerial);
  AllocQueued(3);
  SetTriggerMode(1);
  StartStream();
  AcquisitionStart();
  ASSERT_EQ(Trigger(), GC_ERR_SUCCESS);
  ASSERT_TRUE(Morlo::Simulation::waitForHeldCapture(kSerial, 20s));

  // Run on another thread, so that a producer that waits fails the test instead of hanging it.
  auto accesses = std::async(std::launch::async, [this] {
    double gain = 0;
    EXPECT_EQ(ReadPort(remote_, kRegGain, &gain), GC_ERR_SUCCESS);
    EXPECT_EQ(WritePort(remote_, kRegExposureTime, uint64_t{5000}), GC_ERR_SUCCESS);
    EXPECT_EQ(Trigger(), GC_ERR_SUCCESS);  // kept until the capture in progress ends
  });
  ASSERT_EQ(accesses.wait_for(20s), std::future_status::ready)
      << "a register access waited for the capture";
  accesses.get();

  Morlo::Simulation::releaseHeldCapture(kSerial);
  const uint64_t first = TakeFrame();
  ASSERT_NE(first, 0u);
  // The waiting trigger begins the next capture as soon as the first ends.
  ASSERT_TRUE(Morlo::Simulation::waitForHeldCapture(kSerial, 20s));
  auto stop = std::async(std::launch::async, [this] { AcquisitionStop(); });
  ASSERT_EQ(stop.wait_for(20s), std::future_status::ready) << "AcquisitionStop waited";
  stop.get();
  Morlo::Simulation::releaseHeldCapture(kSerial);
  EXPECT_EQ(TakeFrame(), first + 1) << "the frame in progress at the stop was not delivered";
  EXPECT_EQ(TakeFrame(0), 0u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A consumer that polls with a short time-out, as Harvesters does: once the filled buffers are
// delivered, every wait answers GC_ERR_IO naming the camera, and the incomplete buffer of the
// frame in progress cannot be queued again.
TEST_F(AcquisitionControl, ALostCameraEndsThePollingWaitsWithAnError) {
  AllocQueued(3);
  StartStream();
  AcquisitionStart();
  ASSERT_NE(TakeFrame(), 0u);
  Morlo::Simulation::unplug(kSerial);
  bool incomplete_seen = false;
  GC_ERROR status = GC_ERR_SUCCESS;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the polls never ended";
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    status = fn.EventGetData(event_, &data, &size, 1);
    if (status == GC_ERR_TIMEOUT) continue;
    if (status != GC_ERR_SUCCESS) break;
    EXPECT_FALSE(incomplete_seen) << "a buffer after the incomplete one";
    if (BufferInfoOk<bool8_t>(data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE)) {
      incomplete_seen = true;
      EXPECT_EQ(fn.DSQueueBuffer(stream_, data.BufferHandle), GC_ERR_ACCESS_DENIED);
      EXPECT_NE(LastError().find(kSerial), std::string::npos) << "[" << LastError() << "]";
    } else {
      // A frame finished before the unplug; queueing it may already be refused.
      fn.DSQueueBuffer(stream_, data.BufferHandle);
    }
  }
  EXPECT_EQ(status, GC_ERR_IO);
  EXPECT_NE(LastError().find(kSerial), std::string::npos) << LastError();
  EXPECT_FALSE(IsGrabbing());
  for (int i = 0; i < 3; ++i) {
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    EXPECT_EQ(fn.EventGetData(event_, &data, &size, 1), GC_ERR_IO) << "poll " << i;
  }
  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A consumer thread that waits without limit and retries at once, as Aravis' stream thread does:
// woken once with the error, then blocked, not spinning, until the kill.
TEST_F(AcquisitionControl, ALostCameraWakesAnUnlimitedWaitOnce) {
  AllocQueued(3);
  SetTriggerMode(1);
  StartStream();
  AcquisitionStart();  // no trigger comes: nothing is captured, the waiter blocks
  std::promise<GC_ERROR> first_promise;
  std::future<GC_ERROR> first = first_promise.get_future();
  std::promise<GC_ERROR> second_promise;
  std::future<GC_ERROR> second = second_promise.get_future();
  std::thread waiter([&] {
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    first_promise.set_value(fn.EventGetData(event_, &data, &size, GENTL_INFINITE));
    size = sizeof data;
    second_promise.set_value(fn.EventGetData(event_, &data, &size, GENTL_INFINITE));
  });
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(kNothingMs)), std::future_status::timeout);
  // No capture runs: the capture loop notices the loss while it waits for a trigger.
  Morlo::Simulation::unplug(kSerial);
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready) << "the waiter was not woken";
  EXPECT_EQ(first.get(), GC_ERR_IO);
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(kNothingMs)), std::future_status::timeout)
      << "the second unlimited wait returned at once: a consumer that retries would spin";
  ASSERT_EQ(fn.EventKill(event_), GC_ERR_SUCCESS);
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get(), GC_ERR_ABORT);
  waiter.join();
  EXPECT_EQ(Trigger(), GC_ERR_IO) << "a trigger for a lost camera";
  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace stream_test
