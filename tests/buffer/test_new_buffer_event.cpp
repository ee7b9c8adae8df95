// The new-buffer event, the stream's output queue: handing buffers to the consumer, flushing them,
// overwriting waiting buffers with auxiliary blocks, and a hand-off loop across threads.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "GenTLStandardEvents.h"
#include "buffer_test_support.h"

namespace buffer_test {
namespace {

// Each test gets a fresh, opened new-buffer event. TearDown closes it only if the test has not
// already done so.
class NewBufferEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTestBranding(true);
    event_ = MakeSharedPointer<GenTLNewBufferEvent>();
    event_->PostConstruct();
    ASSERT_EQ(event_->Open(), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    if (event_->IsOpen()) event_->Close();
  }

  // A consumer buffer, filled with `bytes` bytes of `fill` and waiting in the output queue.
  SharedPointer<TestBuffer> Deliver(size_t bytes, unsigned char fill, void* user_ptr) {
    // The buffer goes through the whole engine sequence, so it is completed and still queued when
    // its entry is added.
    SharedPointer<TestBuffer> buffer = MakeBuffer(256, nullptr, user_ptr);
    Queue(*buffer);
    Schedule(*buffer);
    memset(buffer->GetBasePtr(), fill, bytes);
    Fill(*buffer, bytes);
    Complete(*buffer);
    // The entry carries the handle from ToHandle and the user pointer, which GetData later copies
    // into the consumer's record.
    EXPECT_TRUE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(buffer.get()), user_ptr));
    return buffer;
  }

  // An auxiliary buffer holding a new block of `bytes` bytes of `fill`.
  static SharedPointer<TestBuffer> AuxBlock(size_t bytes, unsigned char fill) {
    // The auxiliary buffer is scheduled and filled but never queued, unlike the consumer buffers
    // that Deliver makes.
    SharedPointer<TestBuffer> aux = MakeAuxBuffer(256);
    Schedule(*aux);
    memset(aux->GetBasePtr(), fill, bytes);
    Fill(*aux, bytes);
    Complete(*aux);
    return aux;
  }

  // Takes the oldest entry with a zero timeout and expects one to be waiting.
  S_EVENT_NEW_BUFFER Take() {
    S_EVENT_NEW_BUFFER record = {};
    size_t size = sizeof(record);
    EXPECT_EQ(event_->GetData(&record, &size, 0), GC_ERR_SUCCESS);
    return record;
  }

  SharedPointer<GenTLNewBufferEvent> event_;
};

TEST_F(NewBufferEvent, DeliveryHandsTheBufferToTheConsumer) {
  int user = 0;
  SharedPointer<TestBuffer> buffer = Deliver(100, 0x33, &user);

  unsigned char record[32];
  memset(record, 0xCC, sizeof(record));
  // 15 bytes is one short of the 16-byte record. The call fails without writing anything, and the
  // entry stays, so the buffer is still queued and its data not yet readable.
  size_t size = 15;
  ClearLastError();
  EXPECT_EQ(event_->GetData(record, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(), Err(GC_ERR_BUFFER_TOO_SMALL,
                             "EventGetData: the buffer is too small to hold the data."));
  EXPECT_EQ(record[0], 0xCC);
  EXPECT_TRUE(buffer->IsQueued());
  EXPECT_FALSE(buffer->ContainsQueryableData());

  size = 32;
  ASSERT_EQ(event_->GetData(record, &size, 0), GC_ERR_SUCCESS);
  // size is written back as 16 although 32 were offered. Byte 16 still holding 0xCC shows nothing
  // was written past the record.
  EXPECT_EQ(size, 16u);
  S_EVENT_NEW_BUFFER got;
  memcpy(&got, record, sizeof(got));
  EXPECT_EQ(got.BufferHandle, GenTLBuffer::ToHandle(buffer.get()));
  EXPECT_EQ(got.pUserPointer, &user);
  EXPECT_EQ(record[16], 0xCC);
  // Taking the entry is what hands the buffer over: it leaves the queued state, its data becomes
  // readable and the delivered count rises.
  EXPECT_FALSE(buffer->IsQueued());
  EXPECT_TRUE(buffer->ContainsQueryableData());
  EXPECT_EQ(event_->GetNumDelivered(), 1u);

  // Exactly 16 bytes are enough.
  SharedPointer<TestBuffer> second = Deliver(10, 0x44, nullptr);
  size = 16;
  EXPECT_EQ(event_->GetData(record, &size, 0), GC_ERR_SUCCESS);
  EXPECT_FALSE(second->IsQueued());

  // Starting acquisition resets the delivered count to zero.
  event_->OnAcquisitionStart();
  EXPECT_EQ(event_->GetNumDelivered(), 0u);
}

TEST_F(NewBufferEvent, FlushedBuffersKeepTheirData) {
  SharedPointer<TestBuffer> a = Deliver(10, 1, nullptr);
  SharedPointer<TestBuffer> b = Deliver(20, 2, nullptr);
  SharedPointer<TestBuffer> c = Deliver(30, 3, nullptr);

  // EventGetData without a buffer drops the oldest entry undelivered.
  EXPECT_EQ(event_->GetData(nullptr, nullptr, 0), GC_ERR_SUCCESS);
  // Dropping the entry still releases buffer a, but it is not counted as delivered.
  EXPECT_FALSE(a->IsQueued());
  EXPECT_EQ(event_->GetNumDelivered(), 0u);

  // Flush empties the queue. Each flushed buffer is released with its data readable, just as a
  // delivered one would be.
  EXPECT_EQ(event_->Flush(), GC_ERR_SUCCESS);
  EXPECT_EQ(event_->GetQueueSize(), 0u);
  for (TestBuffer* buffer : {a.get(), b.get(), c.get()}) {
    EXPECT_FALSE(buffer->IsQueued());
    EXPECT_TRUE(buffer->ContainsQueryableData());
  }
  // Buffer c's 30 filled bytes survive the flush.
  EXPECT_EQ(SizeInfo(*c, BUFFER_INFO_SIZE_FILLED), 30u);

  // Unregistering flushes as well.
  SharedPointer<TestBuffer> d = Deliver(40, 4, nullptr);
  event_->Close();
  EXPECT_FALSE(d->IsQueued());
  EXPECT_TRUE(d->ContainsQueryableData());
}

TEST_F(NewBufferEvent, AuxiliaryBlockOverwritesTheOldestWaitingBuffer) {
  int user_a = 0;
  int user_b = 0;
  SharedPointer<TestBuffer> a = Deliver(100, 0xAA, &user_a);
  SharedPointer<TestBuffer> b = Deliver(100, 0xBB, &user_b);
  SharedPointer<TestBuffer> aux = AuxBlock(50, 0x5A);

  std::vector<BUFFER_HANDLE> returned;
  // With OVERWRITE_OLDEST, the auxiliary block is copied into the oldest waiting buffer, and no
  // entry is added. The queue stays at 2 and nothing is returned.
  ASSERT_TRUE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(aux.get()), nullptr,
                                        EVTQ_OVERWRITE_OLDEST, returned));
  EXPECT_TRUE(returned.empty());
  EXPECT_EQ(event_->GetQueueSize(), 2u);

  // B first, then A, which now holds the auxiliary block under its own handle and user pointer.
  const S_EVENT_NEW_BUFFER first = Take();
  EXPECT_EQ(first.BufferHandle, GenTLBuffer::ToHandle(b.get()));
  const S_EVENT_NEW_BUFFER second = Take();
  EXPECT_EQ(second.BufferHandle, GenTLBuffer::ToHandle(a.get()));
  EXPECT_EQ(second.pUserPointer, &user_a);
  const unsigned char* bytes = static_cast<const unsigned char*>(a->GetBasePtr());
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[49], 0x5A);
  // Only the 50 copied bytes change; byte 50 keeps A's own 0xAA.
  EXPECT_EQ(bytes[50], 0xAA);
  EXPECT_EQ(SizeInfo(*a, BUFFER_INFO_DATA_SIZE), 50u);
  EXPECT_EQ(a->metadata_source, aux.get());
  EXPECT_FALSE(a->IsQueued());
}

TEST_F(NewBufferEvent, NewestOnly) {
  SharedPointer<TestBuffer> a = Deliver(10, 1, nullptr);
  SharedPointer<TestBuffer> b = Deliver(10, 2, nullptr);
  SharedPointer<TestBuffer> c = Deliver(10, 3, nullptr);

  // An auxiliary block: the oldest entry takes it, the others are handed back, still queued.
  SharedPointer<TestBuffer> aux = AuxBlock(20, 9);
  std::vector<BUFFER_HANDLE> returned;
  ASSERT_TRUE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(aux.get()), nullptr,
                                        EVTQ_NEWEST_ONLY_OVERWRITE, returned));
  // b and c come back in queue order and stay queued, so they are still held on the engine's side.
  EXPECT_EQ(returned, (std::vector<BUFFER_HANDLE>{GenTLBuffer::ToHandle(b.get()),
                                                  GenTLBuffer::ToHandle(c.get())}));
  EXPECT_TRUE(b->IsQueued());
  EXPECT_TRUE(c->IsQueued());
  EXPECT_EQ(event_->GetQueueSize(), 1u);
  // The consumer receives the oldest buffer with the auxiliary block in it.
  EXPECT_EQ(Take().BufferHandle, GenTLBuffer::ToHandle(a.get()));
  EXPECT_EQ(SizeInfo(*a, BUFFER_INFO_SIZE_FILLED), 20u);
  EXPECT_EQ(static_cast<const unsigned char*>(a->GetBasePtr())[19], 9);

  // A consumer buffer replaces whatever waits.
  SharedPointer<TestBuffer> e = Deliver(10, 4, nullptr);
  // d goes through the sequence without Deliver, so it has no entry yet when it replaces e.
  SharedPointer<TestBuffer> d = MakeBuffer(64);
  Queue(*d);
  Schedule(*d);
  Fill(*d, 5);
  Complete(*d);
  returned.clear();
  ASSERT_TRUE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(d.get()), nullptr,
                                        EVTQ_NEWEST_ONLY_REPLACE, returned));
  // REPLACE drops the waiting e and returns it, and d's entry takes its place.
  EXPECT_EQ(returned, std::vector<BUFFER_HANDLE>{GenTLBuffer::ToHandle(e.get())});
  EXPECT_TRUE(e->IsQueued());
  EXPECT_EQ(Take().BufferHandle, GenTLBuffer::ToHandle(d.get()));

  // With nothing waiting, an auxiliary block is not added at all.
  for (EvtQModification modification : {EVTQ_OVERWRITE_OLDEST, EVTQ_NEWEST_ONLY_OVERWRITE}) {
    returned.clear();
    EXPECT_FALSE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(aux.get()), nullptr, modification,
                                           returned));
    EXPECT_EQ(event_->GetQueueSize(), 0u);
  }
}

TEST_F(NewBufferEvent, DataInfoAndLimits) {
  int user = 0;
  S_EVENT_NEW_BUFFER record;
  // An arbitrary handle value is enough here, because the answers checked below are the record's
  // own fields.
  record.BufferHandle = reinterpret_cast<BUFFER_HANDLE>(uintptr_t{0x1234567890});
  record.pUserPointer = &user;

  struct InfoCase {
    EVENT_DATA_INFO_CMD cmd;
    INFO_DATATYPE type;
    uint64_t value;
  };
  const InfoCase cases[] = {
      {EVENT_DATA_ID, INFO_DATATYPE_PTR, 0x1234567890},
      {EVENT_DATA_VALUE, INFO_DATATYPE_PTR, reinterpret_cast<uintptr_t>(&user)},
      {EVENT_DATA_NUMID, INFO_DATATYPE_UINT64, 0x1234567890},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.cmd);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    uint64_t value = 0;
    size_t size = sizeof(value);
    ASSERT_EQ(event_->GetDataInfo(&record, sizeof(record), c.cmd, &type, &value, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
  }

  const std::string invalid =
      Err(GC_ERR_INVALID_PARAMETER, "GetEventDataInfo: invalid event buffer passed");
  INFO_DATATYPE type;
  uint64_t value = 0;
  size_t size = sizeof(value);
  ClearLastError();
  // 15 is one byte short of a record. A null record gets the same refusal. Command 3 follows the
  // three known commands.
  EXPECT_EQ(event_->GetDataInfo(&record, 15, EVENT_DATA_ID, &type, &value, &size),
            GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), invalid);
  EXPECT_EQ(event_->GetDataInfo(nullptr, 16, EVENT_DATA_ID, &type, &value, &size),
            GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(event_->GetDataInfo(&record, 16, 3, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), Err(GC_ERR_NOT_IMPLEMENTED,
                             "GetEventDataInfo: unknown event data info command requested"));

  // Records are at most 16 bytes, and a data info answer is at most 8.
  ASSERT_EQ(event_->GetEventInfo(EVENT_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 16u);
  ASSERT_EQ(event_->GetEventInfo(EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 8u);
  ASSERT_EQ(event_->GetEventInfo(EVENT_EVENT_TYPE, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, static_cast<uint64_t>(EVENT_NEW_BUFFER));
}

TEST_F(NewBufferEvent, HandOffLoopAcrossThreads) {
  // An acquisition thread fills buffers and puts them on the output queue; the consumer takes
  // each one, reads its data and queues it again, as an acquisition loop does.
  constexpr int kFrames = 300;
  // With only two buffers, the engine thread blocks until the consumer queues one back. The two
  // threads therefore take turns and exercise the waits on both sides.
  std::vector<SharedPointer<TestBuffer>> buffers = {MakeBuffer(64), MakeBuffer(64)};
  std::mutex engine_mutex;
  std::condition_variable engine_cv;
  std::deque<GenTLBuffer*> scheduled;
  for (auto& buffer : buffers) {
    Queue(*buffer);
    Schedule(*buffer);
    scheduled.push_back(buffer.get());
  }

  std::thread acquisition([&] {
    for (int frame = 1; frame <= kFrames; ++frame) {
      GenTLBuffer* buffer = nullptr;
      {
        std::unique_lock<std::mutex> lock(engine_mutex);
        engine_cv.wait(lock, [&] { return !scheduled.empty(); });
        buffer = scheduled.front();
        scheduled.pop_front();
      }
      // The first 8 bytes carry the low byte of the frame number; the consumer checks byte 7.
      memset(buffer->GetBasePtr(), frame & 0xFF, 8);
      // The filled size runs from 1 to 60, so neighbouring frames differ. Frame 61, for example,
      // records 2 bytes.
      Fill(*buffer, static_cast<size_t>(frame % 60 + 1));
      Complete(*buffer);
      ASSERT_TRUE(event_->AddNewBufferEvent(GenTLBuffer::ToHandle(buffer), buffer->GetUserPtr()));
    }
  });

  for (int frame = 1; frame <= kFrames; ++frame) {
    S_EVENT_NEW_BUFFER record = {};
    size_t size = sizeof(record);
    ASSERT_EQ(event_->GetData(&record, &size, GENTL_INFINITE), GC_ERR_SUCCESS);
    // FromHandle turns the record's handle back into the buffer that ToHandle converted.
    GenTLBuffer* buffer = GenTLBuffer::FromHandle(record.BufferHandle);
    INFO_DATATYPE type;
    size_t filled = 0;
    size_t filled_size = sizeof(filled);
    ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_SIZE_FILLED, &type, &filled, &filled_size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(filled, static_cast<size_t>(frame % 60 + 1));
    EXPECT_EQ(static_cast<const unsigned char*>(buffer->GetBasePtr())[7], frame & 0xFF);
    // The buffer goes back through Queue and Schedule before the engine may take it again.
    Queue(*buffer);
    Schedule(*buffer);
    {
      std::lock_guard<std::mutex> lock(engine_mutex);
      scheduled.push_back(buffer);
    }
    engine_cv.notify_one();
  }
  acquisition.join();
  // Every one of the 300 frames is counted as delivered.
  EXPECT_EQ(event_->GetNumDelivered(), static_cast<uint64_t>(kFrames));
}

// Remembers the buffers whose entries left the queue undelivered.
class RecordingNewBufferEvent : public GenTLNewBufferEvent {
 public:
  // exchange returns the collected buffers and leaves an empty list, so each flushed buffer is
  // reported only once.
  std::vector<GenTLBuffer*> TakeFlushed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(flushed_, {});
  }

 protected:
  // The base handling runs before the buffer is recorded, so a buffer read from TakeFlushed has
  // already had its entry flushed. The mutex guards the list against the flusher thread reading
  // it.
  void DoFlushQueueEntry(const S_EVENT_NEW_BUFFER& entry) override {
    GenTLNewBufferEvent::DoFlushQueueEntry(entry);
    std::lock_guard<std::mutex> lock(mutex_);
    flushed_.push_back(GenTLBuffer::FromHandle(entry.BufferHandle));
  }

 private:
  std::mutex mutex_;
  std::vector<GenTLBuffer*> flushed_;
};

TEST_F(NewBufferEvent, FlushWhileAcquiringLosesAndDuplicatesNothing) {
  // Filled buffers enter the output queue from an acquisition thread while one consumer thread
  // takes them and another flushes the queue over and over; every buffer that comes back either
  // way is queued again at once. Each frame must end delivered or flushed, exactly once.
  constexpr uint32_t kFrames = 1000;
  // This test uses its own recording event rather than the fixture's event_, so that flushed
  // buffers can be collected.
  SharedPointer<RecordingNewBufferEvent> event = MakeSharedPointer<RecordingNewBufferEvent>();
  event->PostConstruct();
  ASSERT_EQ(event->Open(), GC_ERR_SUCCESS);
  std::vector<SharedPointer<TestBuffer>> buffers;
  for (int i = 0; i < 4; ++i) buffers.push_back(MakeBuffer(64));

  // The engine's side: buffers queued by the consumer, waiting to be filled.
  std::mutex engine_mutex;
  std::condition_variable engine_cv;
  std::deque<GenTLBuffer*> scheduled;
  // Buffers return to the engine only through requeue, whether the consumer or the flusher brought
  // them back.
  const auto requeue = [&](GenTLBuffer* buffer) {
    Queue(*buffer);
    Schedule(*buffer);
    {
      std::lock_guard<std::mutex> lock(engine_mutex);
      scheduled.push_back(buffer);
    }
    engine_cv.notify_one();
  };
  for (auto& buffer : buffers) requeue(buffer.get());

  // seen counts how often each frame number was settled, and index 0 is unused. The counters are
  // atomic because two threads settle buffers.
  std::vector<std::atomic<int>> seen(kFrames + 1);
  std::atomic<uint32_t> settled{0};
  std::atomic<bool> abandon{false};
  // Reads the frame number from the first 4 bytes of a returned buffer and checks that the filled
  // size matches it; frame 123 must report 4 + 23 = 27 bytes.
  const auto settle = [&](GenTLBuffer* buffer) {
    EXPECT_FALSE(buffer->IsQueued());
    EXPECT_TRUE(buffer->ContainsQueryableData());
    uint32_t frame = 0;
    memcpy(&frame, buffer->GetBasePtr(), sizeof(frame));
    EXPECT_EQ(SizeInfo(*buffer, BUFFER_INFO_SIZE_FILLED), 4u + frame % 50);
    if (frame >= 1 && frame <= kFrames) ++seen[frame];
    ++settled;
    requeue(buffer);
  };
  // The consumer and flusher loops stop once every frame has settled, or once the acquisition
  // thread has given up.
  const auto running = [&] { return settled.load() < kFrames && !abandon.load(); };

  std::thread acquisition([&] {
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
      GenTLBuffer* buffer = nullptr;
      {
        std::unique_lock<std::mutex> lock(engine_mutex);
        // A buffer that never comes back means one was lost: fail instead of hanging.
        if (!engine_cv.wait_for(lock, std::chrono::seconds(10),
                                [&] { return !scheduled.empty(); })) {
          ADD_FAILURE() << "no buffer came back for frame " << frame;
          abandon = true;
          return;
        }
        buffer = scheduled.front();
        scheduled.pop_front();
      }
      memcpy(buffer->GetBasePtr(), &frame, sizeof(frame));
      Fill(*buffer, 4 + frame % 50);
      Complete(*buffer);
      EXPECT_TRUE(event->AddNewBufferEvent(GenTLBuffer::ToHandle(buffer), nullptr));
    }
  });
  std::thread consumer([&] {
    while (running()) {
      S_EVENT_NEW_BUFFER record = {};
      size_t size = sizeof(record);
      // The 1 ms timeout lets the consumer recheck running; a timeout is the only other status
      // expected.
      const GC_ERROR status = event->GetData(&record, &size, 1);
      if (status == GC_ERR_SUCCESS) {
        settle(GenTLBuffer::FromHandle(record.BufferHandle));
      } else {
        EXPECT_EQ(status, GC_ERR_TIMEOUT);
      }
    }
  });
  std::thread flusher([&] {
    while (running()) {
      EXPECT_EQ(event->Flush(), GC_ERR_SUCCESS);
      // Flushed buffers are settled just like taken ones, so each frame is counted once, whichever
      // path it left by.
      for (GenTLBuffer* buffer : event->TakeFlushed()) settle(buffer);
      std::this_thread::yield();
    }
  });
  acquisition.join();
  consumer.join();
  flusher.join();

  EXPECT_EQ(settled.load(), kFrames);
  // A count of 0 means a frame was lost, and 2 means it was both delivered and flushed.
  for (uint32_t frame = 1; frame <= kFrames; ++frame) ASSERT_EQ(seen[frame].load(), 1) << frame;
  // GetNumFired counts every added entry, whether it was later delivered or flushed.
  EXPECT_EQ(event->GetNumFired(), kFrames);
  EXPECT_EQ(event->GetQueueSize(), 0u);
  event->Close();
  // Close flushes the queue, but it is already empty, so nothing more is recorded.
  EXPECT_TRUE(event->TakeFlushed().empty());
}

}  // namespace
}  // namespace buffer_test
