// Acquisition through the exports: start and stop, the buffer handling modes with their counters,
// buffer accounting across stops, the acquisition modes of the capture loop, and closing
// mid-acquisition.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stream_fixture.h"

namespace stream_test {
namespace {

constexpr uint16_t kSingleFrame = 0;
constexpr uint16_t kMultiAcquisitionFrame = 3;

// Long enough for a frame to begin many times over once the previous one is delivered (a frame is
// counted as begun before its capture): a frame not begun by then was not going to begin.
constexpr auto kNothingMs = std::chrono::milliseconds(400);

class Acquisition : public StreamTest {
 protected:
  // A capture the simulator still holds would keep the stop in the close waiting.
  void TearDown() override {
    Morlo::Simulation::stopHoldingCaptures(kSerial);
    StreamTest::TearDown();
  }

  uint64_t NumStarted() { return StreamInfo<uint64_t>(STREAM_INFO_NUM_STARTED); }
  // Whether a frame after the `begun` ones begins within kNothingMs.
  bool AnotherFrameBegins(uint64_t begun) {
    const auto end = std::chrono::steady_clock::now() + kNothingMs;
    while (std::chrono::steady_clock::now() < end) {
      if (NumStarted() > begun) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return NumStarted() > begun;
  }
};

TEST_F(Acquisition, StartAndStopRefuseWhatTheyCannotDo) {
  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_INVALID_BUFFER);
  EXPECT_EQ(LastError(), "StartAcquisition: no buffers announced, nothing to be acquired");
  BUFFER_HANDLE small = Alloc(kPayload - 1);
  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(),
            "StartAcquisition: one or more of the announced buffers are smaller than required");
  ASSERT_EQ(fn.DSRevokeBuffer(stream_, small, nullptr, nullptr), GC_ERR_SUCCESS);
  AllocQueued(2);

  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), "StartAcquisition: the consumer requested to acquire zero buffers");
  EXPECT_EQ(fn.DSStartAcquisition(stream_, 1, 1), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(LastError(), "StopAcquisition: attempt to stop acquisition when it is not started");

  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 1u);
  EXPECT_TRUE(IsGrabbing());
  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_RESOURCE_IN_USE);
  // An unknown stop flag is refused only after the acquisition has stopped.
  EXPECT_EQ(fn.DSStopAcquisition(stream_, 7), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 0u);
  EXPECT_FALSE(IsGrabbing());
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
}

// Without AcquisitionStart the capture thread waits for the camera; the stop wakes it and every
// buffer is back in the input pool, undelivered.
TEST_F(Acquisition, StopWithoutAcquisitionStartReturnsEveryBufferToTheInputPool) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  // A start command written before the stream starts does not count.
  AcquisitionStart();
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers)
    EXPECT_TRUE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_ACQUIRING));
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 3u);
  EXPECT_EQ(NumAwaitDelivery(), 0u);
  EXPECT_EQ(NumFired(), 0u);
  for (BUFFER_HANDLE buffer : buffers) EXPECT_TRUE(IsQueued(buffer));
}

// After a stop, every buffer is in exactly one place: a buffer returned twice would be handed out
// twice by the next acquisition.
TEST_F(Acquisition, StopReturnsEveryBufferOnceWhateverItsState) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(4);
  BUFFER_HANDLE held = Alloc();  // never queued: the consumer's
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  AcquisitionStart();
  BUFFER_HANDLE fetched = Next();
  ASSERT_EQ(fetched, buffers[0]);
  ASSERT_EQ(Next(), buffers[1]);
  // The count is reached: the thread stops by itself, the stream still counts as started, and the
  // camera may fill the remaining scheduled buffers nobody collects.
  ASSERT_TRUE(Eventually([&] { return !IsGrabbing(); }));
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 1u);
  ASSERT_EQ(fn.DSQueueBuffer(stream_, fetched), GC_ERR_SUCCESS);  // to the input pool
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 3u);  // buffers 0, 2 and 3
  EXPECT_EQ(NumAwaitDelivery(), 0u);
  EXPECT_FALSE(IsQueued(held));

  ASSERT_EQ(fn.DSQueueBuffer(stream_, held), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSQueueBuffer(stream_, buffers[1]), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 5u);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 5), GC_ERR_SUCCESS);
  AcquisitionStart();
  std::set<BUFFER_HANDLE> delivered;
  for (int i = 0; i < 5; ++i) delivered.insert(Next());
  EXPECT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered.count(nullptr), 0u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 0u);
}

TEST_F(Acquisition, OldestFirstWithACountStopsByItself) {
  AllocQueued(4);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_SUCCESS);
  AcquisitionStart();
  for (int i = 0; i < 3; ++i) ASSERT_NE(Next(), nullptr);
  ASSERT_TRUE(Eventually([&] { return !IsGrabbing(); }));
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 1u);
  EXPECT_EQ(Next(0), nullptr);
  EXPECT_EQ(NumFired(), 3u);
  EXPECT_EQ(StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), 3u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 0u);
  EXPECT_EQ(NumUnderrun(), 0u);
  EXPECT_EQ(NumQueued(), 1u);
}

// NewestOnly with a consumer that does not fetch: one block waits, every older one is displaced
// (counted as underrun) and its buffer goes straight back to the camera. The block that waits is
// the newest: once the camera has stopped, it holds the last frame begun (with four buffers one is
// always free for the next frame).
TEST_F(Acquisition, NewestOnlyKeepsTheNewestBlockAndCountsTheDisplacedOnes) {
  ASSERT_EQ(WritePort(stream_, kRegBufferHandlingMode, uint32_t{2}), GC_ERR_SUCCESS);
  AllocQueued(4);
  // A count of 2 is never reached: the displaced block is subtracted again.
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_TRUE(Eventually([&] { return NumFired() >= 3; }));
  EXPECT_TRUE(IsGrabbing());
  EXPECT_EQ(WritePort(stream_, kRegBufferHandlingMode, uint32_t{0}), GC_ERR_ACCESS_DENIED);
  // AcquisitionStop lets the capture in progress finish and deliver: then every frame begun is
  // either the one waiting or displaced.
  AcquisitionStop();
  uint64_t started = 0;
  ASSERT_TRUE(Eventually([&] {
    started = NumStarted();
    return NumAwaitDelivery() == 1 && NumUnderrun() + 1 == started;
  })) << "started "
      << NumStarted() << ", awaiting " << NumAwaitDelivery() << ", underruns " << NumUnderrun();
  EXPECT_GE(started, 3u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumAwaitDelivery(), 1u);
  EXPECT_EQ(NumQueued(), 3u);
  BUFFER_HANDLE newest = Next(0);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(BufferInfoOk<uint64_t>(newest, BUFFER_INFO_FRAMEID), started)
      << "the block waiting is not the newest frame";
  EXPECT_FALSE(BufferInfoOk<bool8_t>(newest, BUFFER_INFO_IS_INCOMPLETE));
  EXPECT_EQ(BufferInfoOk<size_t>(newest, BUFFER_INFO_SIZE_FILLED), kPayload);
}

TEST_F(Acquisition, NewestOnlyWithAFetchingConsumerStopsAtTheCount) {
  ASSERT_EQ(WritePort(stream_, kRegBufferHandlingMode, uint32_t{2}), GC_ERR_SUCCESS);
  std::vector<BUFFER_HANDLE> buffers = AllocQueued(1);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  AcquisitionStart();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Next(), buffers[0]);
    ASSERT_EQ(fn.DSQueueBuffer(stream_, buffers[0]), GC_ERR_SUCCESS);
  }
  ASSERT_TRUE(Eventually([&] { return !IsGrabbing(); }));
  EXPECT_EQ(NumUnderrun(), 0u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// Frames captured while the consumer holds every buffer are lost, and counted as underruns.
TEST_F(Acquisition, FramesWithoutBuffersAreLostAndCounted) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_EQ(Next(), buffers[0]);
  ASSERT_EQ(Next(), buffers[1]);
  EXPECT_TRUE(Eventually([&] { return NumUnderrun() >= 1; })) << "a lost frame was not counted";
  EXPECT_EQ(Next(0), nullptr);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 0u);
}

// SingleFrame and MultiAcquisitionFrame begin exactly one frame per AcquisitionStart, whether the
// stream was started anew or is still started from the frame before: STREAM_INFO_NUM_STARTED
// grows by one, the frame delivered carries that number, and nothing else begins until the next
// AcquisitionStart.
TEST_F(Acquisition, OneFrameModesBeginOneFramePerAcquisitionStart) {
  ASSERT_EQ(WritePort(remote_, kRegAddAcquisition, uint8_t{1}), GC_ERR_SUCCESS);
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  uint64_t begun = 0;
  for (const uint16_t mode : {kSingleFrame, kMultiAcquisitionFrame}) {
    SCOPED_TRACE(mode);
    SetMode(mode);
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      AcquisitionStart();
      ++begun;
      BUFFER_HANDLE block = Next();
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(BufferInfoOk<uint64_t>(block, BUFFER_INFO_FRAMEID), begun);
      EXPECT_EQ(BufferInfoOk<size_t>(block, BUFFER_INFO_SIZE_FILLED), kPayload);
      EXPECT_FALSE(AnotherFrameBegins(begun)) << "a second frame for one AcquisitionStart";
      ASSERT_EQ(fn.DSQueueBuffer(stream_, block), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // The capture thread has been joined: whatever it began is counted by now.
    EXPECT_EQ(NumStarted(), begun);
    EXPECT_EQ(NumAwaitDelivery(), 0u);
    EXPECT_EQ(NumQueued(), buffers.size());
  }
  EXPECT_EQ(NumFired(), begun);
  EXPECT_EQ(NumUnderrun(), 0u);
}

// A failing capture arrives as an incomplete, empty buffer, and the stop afterwards neither hangs
// nor loses a buffer.
TEST_F(Acquisition, FailingCaptureDoesNotHangTheStop) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  Morlo::Simulation::failNextCaptures(kSerial, 1);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  BUFFER_HANDLE failed = Next();
  ASSERT_EQ(failed, buffers[0]);
  EXPECT_TRUE(BufferInfoOk<bool8_t>(failed, BUFFER_INFO_IS_INCOMPLETE));
  EXPECT_EQ(BufferInfoOk<size_t>(failed, BUFFER_INFO_SIZE_FILLED), 0u);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued() + NumAwaitDelivery(), 1u);
  EXPECT_TRUE(IsQueued(buffers[1]));
}

// A camera unplugged while the stream acquires, during a capture or while the capture loop waits
// for AcquisitionStart, is reported on the data stream's EVENT_ERROR as on the device's: GC_ERR_IO
// and the same text, naming the camera.
TEST_F(Acquisition, AnUnpluggedCameraReachesTheStreamsErrorEventToo) {
  for (const bool capturing : {true, false}) {
    SCOPED_TRACE(capturing ? "during a capture" : "while waiting for AcquisitionStart");
    if (!capturing) {
      fn.GCCloseLib();
      ResetSimulation();
      ASSERT_NO_FATAL_FAILURE(StreamTest::SetUp());
    }
    EVENT_HANDLE device_errors = nullptr;
    EVENT_HANDLE stream_errors = nullptr;
    ASSERT_EQ(fn.GCRegisterEvent(device_, EVENT_ERROR, &device_errors), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.GCRegisterEvent(stream_, EVENT_ERROR, &stream_errors), GC_ERR_SUCCESS);
    AllocQueued(2);
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    if (capturing) {
      // The capture is held open in the simulator, so that the unplug falls inside it.
      Morlo::Simulation::holdCaptures(kSerial);
      AcquisitionStart();
      ASSERT_TRUE(
          Morlo::Simulation::waitForHeldCapture(kSerial, std::chrono::milliseconds(kPatienceMs)));
    }
    Morlo::Simulation::unplug(kSerial);
    const ErrorEntry device_error = NextError(device_errors);
    const ErrorEntry stream_error = NextError(stream_errors);
    EXPECT_EQ(device_error.code, GC_ERR_IO);
    EXPECT_NE(device_error.text.find(kSerial), std::string::npos) << device_error.text;
    EXPECT_EQ(stream_error.code, GC_ERR_IO);
    EXPECT_EQ(stream_error.text, device_error.text);
    EXPECT_TRUE(Eventually([&] { return !IsGrabbing(); }));
    EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
}

// Flushes during acquisition never end it behind the consumer's back: discarding everything is
// refused until the stop, moving everything to the input keeps the frames coming.
TEST_F(Acquisition, FlushDuringAcquisitionLeavesItRunning) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_NE(Next(), nullptr);
  EXPECT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_BUSY);
  EXPECT_EQ(LastError(),
            "FlushQueue (discard all): the acquisition is started; stop it (DSStopAcquisition) "
            "before discarding the buffers");
  EXPECT_TRUE(IsGrabbing());
  EXPECT_EQ(StreamRegister(kRegAcquisitionActive), 1u);

  // All to input: the buffer the consumer holds goes back to the engine, and frames keep coming.
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers) EXPECT_TRUE(IsQueued(buffer));
  for (int i = 0; i < 3; ++i) {
    BUFFER_HANDLE next = Next();
    ASSERT_NE(next, nullptr) << "no frame after the flush";
    ASSERT_EQ(fn.DSQueueBuffer(stream_, next), GC_ERR_SUCCESS);
  }
  EXPECT_TRUE(IsGrabbing());

  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_FALSE(IsGrabbing());
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 0u);
  EXPECT_EQ(NumAwaitDelivery(), 0u);
  for (BUFFER_HANDLE buffer : buffers) {
    EXPECT_FALSE(IsQueued(buffer));
    EXPECT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
  }
}

// Closing the device while frames flow stops both threads and releases every buffer and the
// camera (asan and tsan check the rest).
TEST_F(Acquisition, ClosingTheDeviceMidAcquisitionReleasesEverything) {
  AllocQueued(3);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_NE(Next(), nullptr);
  ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
  S_EVENT_NEW_BUFFER data{};
  size_t size = sizeof data;
  EXPECT_EQ(fn.EventGetData(event_, &data, &size, 0), GC_ERR_INVALID_HANDLE);
  // The camera is free again: the device opens anew with an idle stream.
  ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
  AllocQueued(1);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_NE(Next(), nullptr);
  // GCCloseLib in TearDown closes everything while the stream acquires.
}

}  // namespace
}  // namespace stream_test
