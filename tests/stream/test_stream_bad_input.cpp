// Consumer input a data stream must refuse with a code and a text, losing and duplicating nothing:
// announcing, revoking, queueing, flushing, buffers of another stream, stream info and the stream's
// registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"

namespace stream_test {
namespace {

using BadInput = StreamTest;

// Two overlapping announces cannot both succeed, so this first announce claims bytes 1024 to 2047
// (1024 bytes at offset 1024). Every later case is measured against that range.
TEST_F(BadInput, AnnounceRefusesEmptyNullAndOverlappingMemory) {
  std::vector<unsigned char> memory(4096);
  BUFFER_HANDLE buffer = nullptr;
  struct Case {
    void* base;
    size_t size;
    GC_ERROR expected;
    const char* text;
  };
  BUFFER_HANDLE first = nullptr;
  // The refused cases below overlap this region at its first byte (offset 1024, 8 bytes), at its
  // first byte from below (offset 0, 1025 bytes, ending at 1024) and at its last byte (offset
  // 2047, 16 bytes). Each must be rejected with the overlap text.
  ASSERT_EQ(fn.DSAnnounceBuffer(stream_, memory.data() + 1024, 1024, nullptr, &first),
            GC_ERR_SUCCESS);
  const Case cases[] = {
      {nullptr, 16, GC_ERR_INVALID_PARAMETER, "AnnounceBuffer: invalid buffer pointer"},
      {memory.data(), 0, GC_ERR_BUFFER_TOO_SMALL, "AnnounceBuffer: announcing zero-sized buffer"},
      {memory.data() + 1024, 8, GC_ERR_RESOURCE_IN_USE,
       "AnnounceBuffer: attempt to announce duplicate or overlapping buffer"},
      {memory.data(), 1025, GC_ERR_RESOURCE_IN_USE,
       "AnnounceBuffer: attempt to announce duplicate or overlapping buffer"},
      {memory.data() + 2047, 16, GC_ERR_RESOURCE_IN_USE,
       "AnnounceBuffer: attempt to announce duplicate or overlapping buffer"},
  };
  // One handle variable serves every case. After each call, LastError must hold the text for that
  // exact refusal, not a text left over from an earlier call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fn.DSAnnounceBuffer(stream_, c.base, c.size, nullptr, &buffer), c.expected);
    EXPECT_EQ(LastError(), c.text);
  }
  // A zero size is refused with the same code whether the memory comes from the consumer or from
  // the producer.
  EXPECT_EQ(fn.DSAllocAndAnnounceBuffer(stream_, 0, nullptr, &buffer), GC_ERR_BUFFER_TOO_SMALL);
  // Adjacent on both sides is fine.
  EXPECT_EQ(fn.DSAnnounceBuffer(stream_, memory.data(), 1024, nullptr, &buffer), GC_ERR_SUCCESS);
  // This range starts at 2048, exactly where the first range ends, so touching ranges count as
  // disjoint. Only the three successful announces are counted: the first, this one and the one
  // above.
  EXPECT_EQ(fn.DSAnnounceBuffer(stream_, memory.data() + 2048, 1024, nullptr, &buffer),
            GC_ERR_SUCCESS);
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 3u);
}

// The consumer's buffer is announced first and the producer's second, so their indices are 0 and
// 1. Revoking index 0 must shift the producer's buffer down to index 0.
TEST_F(BadInput, RevokeAndBufferIdKeepTheAnnounceOrder) {
  std::vector<unsigned char> memory(64);
  int user = 0;
  BUFFER_HANDLE consumer = nullptr;
  ASSERT_EQ(fn.DSAnnounceBuffer(stream_, memory.data(), memory.size(), &user, &consumer),
            GC_ERR_SUCCESS);
  // The second argument comes back later as the user pointer of the buffer the producer allocated.
  BUFFER_HANDLE producer = Alloc(64, &memory);
  BUFFER_HANDLE id = nullptr;
  // Two buffers are announced, so index 2 is one past the end.
  EXPECT_EQ(fn.DSGetBufferID(stream_, 2, &id), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(fn.DSGetBufferID(stream_, 0, nullptr), GC_ERR_INVALID_PARAMETER);

  ASSERT_EQ(fn.DSQueueBuffer(stream_, consumer), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DSQueueBuffer(stream_, consumer), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(LastError(), "QueueBuffer: the buffer is already queued");
  // A queued buffer cannot be revoked. Only the discard flush below takes it out of the queue, and
  // only then can the revoke succeed.
  EXPECT_EQ(fn.DSRevokeBuffer(stream_, consumer, nullptr, nullptr), GC_ERR_BUSY);
  EXPECT_EQ(LastError(), "RevokeBuffer: attempt to revoke a queued buffer.");
  EXPECT_EQ(NumQueued(), 1u);
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);

  // base starts out non-null so that the revoke has to overwrite it with the announced memory.
  void* base = &user;
  void* user_ptr = nullptr;
  ASSERT_EQ(fn.DSRevokeBuffer(stream_, consumer, &base, &user_ptr), GC_ERR_SUCCESS);
  EXPECT_EQ(base, memory.data());
  EXPECT_EQ(user_ptr, &user);
  ASSERT_EQ(fn.DSGetBufferID(stream_, 0, &id), GC_ERR_SUCCESS);
  EXPECT_EQ(id, producer);
  ASSERT_EQ(fn.DSRevokeBuffer(stream_, producer, &base, &user_ptr), GC_ERR_SUCCESS);
  // The producer allocated this buffer itself, so the revoke hands back no base, only the user
  // pointer given to Alloc.
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(user_ptr, &memory);
  // Once revoked, the handle is unknown to both revoke and queue.
  EXPECT_EQ(fn.DSRevokeBuffer(stream_, producer, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(fn.DSQueueBuffer(stream_, producer), GC_ERR_INVALID_HANDLE);
}

TEST_F(BadInput, BuffersOfAnotherStreamAreUnknownHere) {
  // A second simulated camera supplies a second data stream, and this test opens it next to the
  // fixture's own.
  Morlo::Simulation::plug(Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{"B2"},
                                            Morlo::CameraInfo::ModelName{"Morlo M70"},
                                            Morlo::CameraInfo::Revision{0, 7}});
  bool8_t changed = 0;
  // The device list must be refreshed, here with a 1000 timeout, before the new camera "B2" can be
  // opened.
  ASSERT_EQ(fn.IFUpdateDeviceList(itf_, &changed, 1000), GC_ERR_SUCCESS);
  DEV_HANDLE device = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE other = nullptr;
  EVENT_HANDLE event = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenDevice("B2", &device, &remote, &other, &event));
  BUFFER_HANDLE foreign = nullptr;
  ASSERT_EQ(fn.DSAllocAndAnnounceBuffer(other, 64, nullptr, &foreign), GC_ERR_SUCCESS);
  BUFFER_HANDLE own = Alloc(64);

  // Every call on stream_ with the other stream's buffer gets GC_ERR_INVALID_HANDLE, whether it
  // queues, revokes or queries.
  EXPECT_EQ(fn.DSQueueBuffer(stream_, foreign), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(), "QueueBuffer: the required buffer was not announced in the data stream.");
  EXPECT_EQ(fn.DSRevokeBuffer(stream_, foreign, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
  bool8_t queued = 0;
  EXPECT_EQ(BufferInfo(foreign, BUFFER_INFO_IS_QUEUED, &queued), GC_ERR_INVALID_HANDLE);
  uint32_t parts = 0;
  EXPECT_EQ(fn.DSGetNumBufferParts(stream_, foreign, &parts), GC_ERR_INVALID_HANDLE);
  // Not a buffer at all.
  EXPECT_EQ(fn.DSQueueBuffer(stream_, stream_), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(fn.DSQueueBuffer(stream_, nullptr), GC_ERR_INVALID_HANDLE);
  // Both streams still own exactly their own buffers.
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED, other), 1u);
  // None of the refused calls moved a buffer: each stream still counts only its own one.
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 1u);
  // The foreign buffer is still valid on the stream that owns it.
  EXPECT_EQ(fn.DSRevokeBuffer(other, foreign, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DSRevokeBuffer(stream_, own, nullptr, nullptr), GC_ERR_SUCCESS);
}

TEST_F(BadInput, DuringAcquisitionTheBufferSetIsFixed) {
  // One buffer is queued before the start, and spare is only announced, so the start has exactly
  // one buffer in its queue.
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(1);
  BUFFER_HANDLE spare = Alloc();
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  BUFFER_HANDLE buffer = nullptr;
  // While acquiring, the set of announced buffers cannot grow or shrink.
  EXPECT_EQ(fn.DSAllocAndAnnounceBuffer(stream_, kPayload, nullptr, &buffer), GC_ERR_BUSY);
  EXPECT_EQ(LastError(), "AnnounceBuffer: announcing buffers during acquisition not supported");
  EXPECT_EQ(fn.DSRevokeBuffer(stream_, spare, nullptr, nullptr), GC_ERR_BUSY);
  EXPECT_EQ(LastError(), "RevokeBuffer: revoking buffers during acquisition not supported");
  // The auxiliary buffer count is locked during acquisition, even for 0, a value accepted when
  // idle.
  EXPECT_EQ(WritePort(stream_, kRegAuxBufferCount, uint32_t{0}), GC_ERR_ACCESS_DENIED);
  // Queueing goes straight to the engine.
  ASSERT_EQ(fn.DSQueueBuffer(stream_, spare), GC_ERR_SUCCESS);
  // spare reports that it is acquiring before the stop.
  EXPECT_TRUE(BufferInfoOk<bool8_t>(spare, BUFFER_INFO_IS_ACQUIRING));
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  // The stop leaves both buffers in the input queue, the one queued before the start and spare.
  EXPECT_EQ(NumQueued(), 2u);
  EXPECT_FALSE(BufferInfoOk<bool8_t>(buffers[0], BUFFER_INFO_IS_ACQUIRING));
}

TEST_F(BadInput, FlushMovesInputToOutputInQueueOrder) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  // 5 is not a known flush operation.
  EXPECT_EQ(fn.DSFlushQueue(stream_, 5), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), "FlushQueue: unknown queue flush operation requested");
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 0u);
  // Both queued buffers moved to the output queue and none stayed behind.
  EXPECT_EQ(NumAwaitDelivery(), 2u);
  for (BUFFER_HANDLE expected : buffers) {
    // Next(0) must hand them out in the order they were queued. No frame was captured, so neither
    // carries new data.
    ASSERT_EQ(Next(0), expected);
    EXPECT_FALSE(BufferInfoOk<bool8_t>(expected, BUFFER_INFO_NEW_DATA));
  }
  // After delivery the buffers are neither queued nor awaiting delivery, so this flush brings both
  // back to input.
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 2u);
  // The buffers are already in input, so this flush must not add them twice. The count stays at 2.
  ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(NumQueued(), 2u);
}

TEST_F(BadInput, StreamInfoAndRegisters) {
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_BUF_ANNOUNCE_MIN), 1u);
  EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_BUF_ALIGNMENT), 1u);
  EXPECT_FALSE(StreamInfo<bool8_t>(STREAM_INFO_DEFINES_PAYLOADSIZE));
  char id[128] = {};
  INFO_DATATYPE type = 0;
  size_t size = sizeof id;
  ASSERT_EQ(fn.DSGetInfo(stream_, STREAM_INFO_ID, &type, id, &size), GC_ERR_SUCCESS);
  // The stream's ID is the fixed prefix "Morlo_STM_" followed by the camera serial.
  EXPECT_EQ(std::string(id), std::string("Morlo_STM_") + kSerial);
  struct Case {
    STREAM_INFO_CMD cmd;
    GC_ERROR expected;
  };
  for (const Case& c : {Case{STREAM_INFO_NUM_CHUNKS_MAX, GC_ERR_NOT_AVAILABLE},
                        Case{STREAM_INFO_PAYLOAD_SIZE, GC_ERR_NOT_AVAILABLE},
                        Case{14, GC_ERR_NOT_IMPLEMENTED}, Case{1000, GC_ERR_NOT_IMPLEMENTED}}) {
    uint64_t value = 0;
    // size is an in/out argument, so it is reset before each query.
    size = sizeof value;
    EXPECT_EQ(fn.DSGetInfo(stream_, c.cmd, &type, &value, &size), c.expected) << c.cmd;
  }
  uint32_t value = 0;
  EXPECT_EQ(ReadPort(stream_, kRegPayloadSizeStream, &value), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(WritePort(stream_, kRegBufferHandlingMode, uint32_t{3}), GC_ERR_INVALID_VALUE);
  EXPECT_EQ(LastError(), "Trying to set an unknown buffer handling mode value");
  // The refused write of 3 leaves the mode at 0.
  EXPECT_EQ(StreamRegister(kRegBufferHandlingMode), 0u);
  // The camera's engine fills only the consumer's buffers: no auxiliary buffer can be asked for.
  for (const uint32_t count : {1u, 20u, 21u}) {
    // Values just past the limit (21), at it (20) and the smallest nonzero one (1) are all
    // refused. Only 0 is accepted below.
    EXPECT_EQ(WritePort(stream_, kRegAuxBufferCount, count), GC_ERR_INVALID_VALUE) << count;
    EXPECT_EQ(LastError(), "The requested number of auxiliary buffers is out of valid range");
  }
  EXPECT_EQ(WritePort(stream_, kRegAuxBufferCount, uint32_t{0}), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamRegister(kRegAuxBufferCount), 0u);
  // A priority written but not applied reads back as the thread's own.
  ASSERT_EQ(WritePort(stream_, kRegThreadPriority, int32_t{42}), GC_ERR_SUCCESS);
  int32_t priority = -1;
  ASSERT_EQ(ReadPort(stream_, kRegThreadPriority, &priority), GC_ERR_SUCCESS);
  // 42 was accepted, yet the read-back is 0.
  EXPECT_EQ(priority, 0);
}

}  // namespace
}  // namespace stream_test
