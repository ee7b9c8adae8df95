// What a consumer learns about its frames through the exports, and whether it is true: frame ids
// that count the stream's frames, timestamps, counters that add up in every buffer handling mode,
// and failures (a capture that fails, a camera unplugged mid-acquisition, an engine that cannot
// start) reported with a code, a text and a buffer, never by silence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MorloCameraRegisters.h"
#include "stream_fixture.h"

namespace stream_test {
namespace {

constexpr uint64_t kRegGain = MorloGenTL::CameraRegisterAddress("Gain_Val");
// StreamBufferHandlingMode values.
constexpr uint32_t kOldestFirst = 0;
constexpr uint32_t kOldestFirstOverwrite = 1;
constexpr uint32_t kNewestOnly = 2;

uint64_t WallClockNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

class StreamTruth : public StreamTest {
 protected:
  void TearDown() override {
    unsetenv(Morlo::Simulation::faultsVariable);
    StreamTest::TearDown();
  }

  // Reopens everything on a simulation that injects `faults` (MORLO_SIM_FAULTS).
  void ReopenWithFaults(const char* faults) {
    fn.GCCloseLib();
    setenv(Morlo::Simulation::faultsVariable, faults, 1);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    Morlo::Simulation::setSeed(kSeed);
    StreamTest::SetUp();
  }

  uint64_t FrameId(BUFFER_HANDLE buffer) {
    return BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_FRAMEID);
  }
  uint64_t NumStarted() { return StreamInfo<uint64_t>(STREAM_INFO_NUM_STARTED); }

  void Start(uint32_t mode = kOldestFirst) {
    ASSERT_EQ(WritePort(stream_, kRegBufferHandlingMode, mode), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    AcquisitionStart();
  }

  // Ends the capture loop (AcquisitionStop lets the running capture finish) and waits until every
  // frame begun is accounted for: taken by the consumer (`taken`), waiting in the output queue, or
  // lost. Fails when the counters never add up.
  void SettleAfterAcquisitionStop(const std::vector<uint64_t>& taken) {
    AcquisitionStop();
    EXPECT_TRUE(Eventually([&] {
      return NumStarted() == taken.size() + NumAwaitDelivery() + NumUnderrun();
    })) << "started "
        << NumStarted() << ", taken " << taken.size() << ", awaiting " << NumAwaitDelivery()
        << ", underruns " << NumUnderrun();
  }

  // An error event of `source`, registered.
  EVENT_HANDLE ErrorEvent(void* source) {
    EVENT_HANDLE event = nullptr;
    EXPECT_EQ(fn.GCRegisterEvent(source, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    return event;
  }

  // A delivered buffer that tells of a failed frame: incomplete, empty, no parts.
  void ExpectFailedFrame(BUFFER_HANDLE buffer, uint64_t frame_id) {
    EXPECT_EQ(FrameId(buffer), frame_id);
    EXPECT_TRUE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE));
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), 0u);
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_DATA_SIZE), 0u);
    uint32_t parts = 99;
    EXPECT_EQ(fn.DSGetNumBufferParts(stream_, buffer, &parts), GC_ERR_SUCCESS);
    EXPECT_EQ(parts, 0u);
  }
  void ExpectCompleteFrame(BUFFER_HANDLE buffer, uint64_t frame_id) {
    EXPECT_EQ(FrameId(buffer), frame_id);
    EXPECT_FALSE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE));
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), kPayload);
  }
};

// Frame ids count the frames of the stream, not the fills of a buffer; each delivered buffer
// carries the end of its capture on the wall clock, in nanoseconds as in ticks.
TEST_F(StreamTruth, FrameIdsAndTimestampsFollowTheStream) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  const uint64_t before = WallClockNs();
  Start();
  uint64_t last_stamp = 0;
  for (uint64_t expected = 1; expected <= 6; ++expected) {
    BUFFER_HANDLE buffer = Next();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(FrameId(buffer), expected);
    const uint64_t stamp = BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_TIMESTAMP_NS);
    EXPECT_EQ(BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_TIMESTAMP), stamp);
    EXPECT_GE(stamp, std::max(before, last_stamp));
    EXPECT_LE(stamp, WallClockNs());
    last_stamp = stamp;
    ASSERT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
  }
  AcquisitionStop();
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  const uint64_t started = NumStarted();
  EXPECT_GE(started, 6u);

  // A new start of the same open stream goes on counting; a new open starts again at 1.
  Start();
  BUFFER_HANDLE next = Next();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(FrameId(next), started + 1);
  AcquisitionStop();
  ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
  AllocQueued(1);
  Start();
  next = Next();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(FrameId(next), 1u);
}

// OldestFirst with the consumer holding every buffer: the frames captured meanwhile are lost,
// counted as underruns, and show as gaps in the ids.
TEST_F(StreamTruth, LostFramesAreCountedAndLeaveGaps) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  Start();
  std::vector<uint64_t> taken;
  std::vector<BUFFER_HANDLE> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(Next());
    ASSERT_NE(held.back(), nullptr);
    taken.push_back(FrameId(held.back()));
  }
  ASSERT_TRUE(Eventually([&] { return NumUnderrun() >= 1; })) << "no frame was lost";
  for (BUFFER_HANDLE buffer : held) ASSERT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
  held.clear();
  for (int i = 0; i < 2; ++i) {
    held.push_back(Next());
    ASSERT_NE(held.back(), nullptr);
    taken.push_back(FrameId(held.back()));
  }
  SettleAfterAcquisitionStop(taken);
  // Whatever still waits is taken too: then every id up to the last frame begun is either taken
  // or counted lost, exactly once.
  while (BUFFER_HANDLE buffer = Next(0)) taken.push_back(FrameId(buffer));
  EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
  EXPECT_EQ(std::set<uint64_t>(taken.begin(), taken.end()).size(), taken.size());
  EXPECT_GT(taken[2] - taken[1], 1u) << "no gap where frames were lost";
  EXPECT_LE(taken.back(), NumStarted());
  EXPECT_EQ(NumUnderrun(), NumStarted() - taken.size());
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// In every mode, with and without failing captures, at a quiet moment: every frame begun is
// taken, waiting or lost, and every announced buffer is queued, waiting or held by the consumer.
// The consumer keeps one buffer and gives one back, letting frames pile up; or it holds every
// buffer while captures fail, so that the failed frames have no buffer to tell of them.
TEST_F(StreamTruth, CountersAddUpInEveryMode) {
  constexpr unsigned kFailures = 2;
  for (const bool failing : {false, true}) {
    for (const uint32_t mode : {kOldestFirst, kOldestFirstOverwrite, kNewestOnly}) {
      SCOPED_TRACE(std::string(failing ? "failing captures, " : "") + "mode " +
                   std::to_string(mode));
      ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
      ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
      const EVENT_HANDLE stream_errors = ErrorEvent(stream_);
      const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
      Start(mode);
      std::vector<uint64_t> taken;
      size_t held = 0;
      if (!failing) {
        BUFFER_HANDLE kept = Next();
        ASSERT_NE(kept, nullptr);
        taken.push_back(FrameId(kept));
        ++held;
        BUFFER_HANDLE returned = Next();
        ASSERT_NE(returned, nullptr);
        taken.push_back(FrameId(returned));
        ASSERT_EQ(fn.DSQueueBuffer(stream_, returned), GC_ERR_SUCCESS);
      } else {
        for (size_t i = 0; i < buffers.size(); ++i, ++held) {
          BUFFER_HANDLE buffer = Next();
          ASSERT_NE(buffer, nullptr);
          taken.push_back(FrameId(buffer));
        }
        Morlo::Simulation::failNextCaptures(kSerial, kFailures);
        for (unsigned i = 0; i < kFailures; ++i) {
          EXPECT_EQ(NextError(stream_errors).code, GC_ERR_ERROR) << "capture failure " << i + 1;
        }
      }
      ASSERT_TRUE(Eventually([&] { return NumUnderrun() >= 1; }));
      SettleAfterAcquisitionStop(taken);
      EXPECT_EQ(NumQueued() + NumAwaitDelivery() + held, buffers.size());
      ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
      EXPECT_EQ(NumQueued() + NumAwaitDelivery() + held, buffers.size());
    }
  }
}

// OldestFirstOverwrite: with no empty buffer left, the oldest undelivered one takes the newest
// frame, so the consumer receives the newest frames, in capture order.
TEST_F(StreamTruth, OldestFirstOverwriteDeliversTheNewestFramesInOrder) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  Start(kOldestFirstOverwrite);
  ASSERT_TRUE(Eventually([&] { return NumUnderrun() >= 1; })) << "nothing was overwritten";
  SettleAfterAcquisitionStop({});
  const uint64_t started = NumStarted();
  EXPECT_EQ(NumAwaitDelivery(), buffers.size());
  EXPECT_EQ(NumUnderrun(), started - buffers.size());
  for (uint64_t id = started - 2; id <= started; ++id) {
    BUFFER_HANDLE buffer = Next(0);
    ASSERT_NE(buffer, nullptr);
    ExpectCompleteFrame(buffer, id);
  }
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A new-buffer entry the consumer discards (EventGetData without a buffer) gives its buffer back
// to the input pool: it is filled again, not lost.
TEST_F(StreamTruth, ADiscardedNewBufferEntryReturnsItsBuffer) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(1);
  Start();
  ASSERT_TRUE(Eventually([&] { return NumAwaitDelivery() == 1; }));
  ASSERT_EQ(fn.EventGetData(event_, nullptr, nullptr, kPatienceMs), GC_ERR_SUCCESS);
  EXPECT_TRUE(IsQueued(buffers[0]));
  BUFFER_HANDLE again = Next();
  ASSERT_EQ(again, buffers[0]) << "the discarded buffer never came back";
  EXPECT_GT(FrameId(again), 1u);
  AcquisitionStop();
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);

  // While idle, the buffer waits in the input pool for the next start.
  ASSERT_EQ(fn.DSQueueBuffer(stream_, again), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.EventGetData(event_, nullptr, nullptr, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(IsQueued(buffers[0]));
  EXPECT_EQ(NumQueued(), 1u);
  EXPECT_EQ(NumAwaitDelivery(), 0u);
  Start();
  EXPECT_EQ(Next(), buffers[0]);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A capture that fails: its buffer arrives incomplete and empty under the frame's id, the device
// and the stream report the failure with its code and the camera's text, and the next frames
// come as before.
TEST_F(StreamTruth, AFailedCaptureIsReportedAndAcquisitionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(ReopenWithFaults("capture:2"));
  const EVENT_HANDLE device_errors = ErrorEvent(device_);
  const EVENT_HANDLE stream_errors = ErrorEvent(stream_);
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  Start();
  ExpectCompleteFrame(Next(), 1);
  ExpectFailedFrame(Next(), 2);
  ExpectCompleteFrame(Next(), 3);
  for (EVENT_HANDLE errors : {device_errors, stream_errors}) {
    const ErrorEntry error = NextError(errors);
    EXPECT_EQ(error.code, GC_ERR_ERROR);
    EXPECT_EQ(error.text,
              "Frame 2 failed: Capture failed: camera 20077B66 reported a device error");
  }
  EXPECT_TRUE(IsGrabbing());
  AcquisitionStop();
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A camera unplugged during its third capture: a consumer blocked without a time-out is woken by
// that frame's buffer, incomplete; the stream stops grabbing, the device says the camera is gone
// and refuses every register access; stop, revoke and close succeed.
TEST_F(StreamTruth, AnUnpluggedCameraEndsTheAcquisitionVisibly) {
  ASSERT_NO_FATAL_FAILURE(ReopenWithFaults("unplug:3"));
  const EVENT_HANDLE device_errors = ErrorEvent(device_);
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  Start();
  std::vector<BUFFER_HANDLE> received;
  std::thread consumer([&] {
    for (int i = 0; i < 3; ++i) {
      S_EVENT_NEW_BUFFER data{};
      size_t size = sizeof data;
      if (fn.EventGetData(event_, &data, &size, GENTL_INFINITE) != GC_ERR_SUCCESS) return;
      received.push_back(data.BufferHandle);
    }
  });
  consumer.join();
  ASSERT_EQ(received.size(), 3u);
  ExpectCompleteFrame(received[0], 1);
  ExpectCompleteFrame(received[1], 2);
  ExpectFailedFrame(received[2], 3);
  const ErrorEntry error = NextError(device_errors);
  EXPECT_EQ(error.code, GC_ERR_IO);
  EXPECT_NE(error.text.find("unplugged"), std::string::npos) << error.text;

  EXPECT_TRUE(Eventually([&] { return !IsGrabbing(); }));
  INFO_DATATYPE type = 0;
  int32_t status = 0;
  size_t size = sizeof status;
  ASSERT_EQ(fn.DevGetInfo(device_, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(status, DEVICE_ACCESS_STATUS_NOACCESS);
  double gain = 0;
  EXPECT_EQ(ReadPort(remote_, kRegGain, &gain), GC_ERR_IO);
  EXPECT_EQ(WritePort(remote_, kRegGain, 2.0), GC_ERR_IO);
  EXPECT_NE(LastError().find("lost"), std::string::npos) << LastError();
  EXPECT_EQ(fn.DSQueueBuffer(stream_, received[0]), GC_ERR_ACCESS_DENIED);

  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers)
    EXPECT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
}

// An engine that cannot start (the camera is gone) fails the start with a code and a text and
// leaves the stream as it was: idle, its buffers in the input pool.
TEST_F(StreamTruth, AStartThatCannotWorkFailsAndLeavesNothingStarted) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  Morlo::Simulation::unplug(kSerial);
  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_IO);
  EXPECT_NE(LastError().find("StartAcquisition: the camera is not connected"), std::string::npos)
      << LastError();
  EXPECT_FALSE(IsGrabbing());
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 0u);
  EXPECT_EQ(NumQueued(), buffers.size());
  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers)
    EXPECT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
}

// Acquisition modes the camera cannot capture are refused when written, and the stored mode
// still captures.
TEST_F(StreamTruth, UnknownAcquisitionModesAreRefusedAtTheWrite) {
  for (const uint16_t mode : {uint16_t{4}, uint16_t{9}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(WritePort(remote_, kRegAcquisitionMode, mode), GC_ERR_INVALID_VALUE) << mode;
    EXPECT_NE(LastError().find("is not a value of this camera"), std::string::npos) << LastError();
  }
  uint16_t stored = 99;
  ASSERT_EQ(ReadPort(remote_, kRegAcquisitionMode, &stored), GC_ERR_SUCCESS);
  EXPECT_EQ(stored, 1u);  // Continuous, as at open
  AllocQueued(1);
  Start();
  EXPECT_NE(Next(), nullptr);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace stream_test
