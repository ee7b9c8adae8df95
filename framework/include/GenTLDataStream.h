// The DataStream module: the buffers a consumer announces for one stream, the pools in which they
// wait, the stream's auxiliary buffers, and the acquisition thread that hands filled buffers to the
// consumer as new-buffer events. Everything that depends on the camera is behind the acquisition
// engine hooks, which the camera layer implements.
//
// Where a buffer is at any moment (exactly one place while it is queued):
//   queued_pool_   the input pool: queued buffers not yet handed to the engine;
//   the engine     scheduled for filling, or filled and waiting for the acquisition thread;
//   output queue   the new-buffer event, waiting for the consumer;
//   the consumer   announced, not queued (received through EventGetData, flushed, or never queued).
//
// Locking: every consumer operation holds the stream lock (the instance lock) throughout. The
// acquisition thread never takes it: it touches the buffers under their own locks, the output queue
// under the event's lock, the engine, and the atomic counters and flags below. The internal stop
// joins the thread while holding the stream lock. Lock order: stream, then a buffer, then the
// event queue or the engine; event queue, then a buffer or returned_mutex_, then the engine. No
// buffer lock is held while the output queue is entered, and the engine holds none of its own locks
// when it calls back into the stream.
//
// Frames a consumer never sees: with no buffer queued, a new frame is lost (OldestFirst,
// NewestOnly) or refills the oldest undelivered buffer (OldestFirstOverwrite); both count as
// underruns. A buffer whose new-buffer entry the consumer discards goes back to the input pool.
#ifndef MORLO_GENTL_DATA_STREAM_H
#define MORLO_GENTL_DATA_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "GenTLBuffer.h"
#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"
#include "SyncObjects.h"

// Counters and flags of a stream. The acquisition thread writes some of them while consumer
// threads read them without the stream lock: a reader may see a value that is one block old.
struct StreamingInfo_ {
  // Blocks dropped or displaced since the stream was opened.
  std::atomic<uint64_t> num_dropped{0};
  // Blocks delivered to the output queue in the current acquisition, net of those displaced.
  std::atomic<uint64_t> num_acquired{0};
  // The count given to the start (GENTL_INFINITE: no limit).
  std::atomic<uint64_t> num_to_acquire{0};
  // The engine is running.
  std::atomic<bool> is_streaming{false};
  // The consumer has started and not yet stopped the acquisition.
  std::atomic<bool> acquisition_started{false};

  void Reset() {
    num_dropped = 0;
    num_acquired = 0;
    num_to_acquire = 0;
    is_streaming = false;
    acquisition_started = false;
  }
};

enum StreamBufferHandlingMode : uint32_t {
  BUFHMODE_OLDEST_FIRST = 0,
  BUFHMODE_OLDEST_FIRST_OVERWRITE = 1,
  BUFHMODE_NEWEST_ONLY = 2,
  BUFHMODE_LAST = 3
};

// The engine's share of the stream counters.
enum StreamCounter : uint32_t {
  STREAM_COUNTER_STARTED = 0,
  STREAM_COUNTER_QUEUED = 1,
  STREAM_COUNTER_UNDERRUN = 2
};

// What the engine's WaitForBuffer reports.
enum WaitBufferStatus : int32_t {
  WAITBUF_SUCCESS = 0,  // a filled buffer is handed over
  WAITBUF_ABORTED = 1,  // the engine was aborted (stop)
  WAITBUF_FAILED = 2,   // the engine failed
  WAITBUF_FAILED_OTHER = 3
};

// The largest number of auxiliary buffers a consumer may ask for.
constexpr uint32_t max_aux_bufs = 20;

class GenTLDataStream : public GenTLModule, private GenTLNewBufferEvent::DiscardSink {
 public:
  // `tag` describes the stream; it must not be empty.
  explicit GenTLDataStream(const SharedPointer<StreamTag>& tag);
  // The stream is closed: not acquiring, no buffer announced.
  ~GenTLDataStream() override;

  std::string GetID() const override { return stream_id_; }
  std::string GetModuleName() const override { return "TLDataStream"; }
  std::string GetPortName() const override { return "StreamPort"; }
  const SharedPointer<StreamTag>& GetStreamTag() const { return stm_tag_; }

  // ---- Consumer operations (the DS... functions of the service layer) ----

  // DSAnnounceBuffer: consumer memory. On success `buffer` holds the new buffer, which the service
  // then opens a handle for.
  GC_ERROR AnnounceBufferToOpen(void* base, size_t size, void* user_ptr,
                                SharedPointer<GenTLBuffer>& buffer);
  // DSAllocAndAnnounceBuffer: producer memory.
  GC_ERROR AllocAndAnnounceBufferToOpen(size_t size, void* user_ptr,
                                        SharedPointer<GenTLBuffer>& buffer);
  // The service could not open a handle for a buffer just announced: forget it again.
  void OnBufferAnnounceFailure(const SharedPointer<GenTLBuffer>& buffer);
  // DSRevokeBuffer, before the service closes the buffer's handle. `base` receives the base
  // address (null for producer memory), `user_ptr` the user pointer; both may be null.
  GC_ERROR RevokeBufferBeingClosed(const SharedPointer<GenTLBuffer>& buffer, void** base,
                                   void** user_ptr);
  GC_ERROR FlushQueue(ACQ_QUEUE_TYPE operation);
  GC_ERROR StartAcquisition(ACQ_START_FLAGS flags, uint64_t num_to_acquire);
  GC_ERROR StopAcquisition(ACQ_STOP_FLAGS flags);
  GC_ERROR GetStreamInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  GC_ERROR GetBufferID(uint32_t index, BUFFER_HANDLE* buffer);
  GC_ERROR QueueBuffer(BUFFER_HANDLE buffer);
  GC_ERROR GetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                         size_t* size);
  GC_ERROR GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* num_chunks);
  GC_ERROR GetNumBufferParts(BUFFER_HANDLE buffer, uint32_t* num_parts);
  GC_ERROR GetBufferPartInfo(BUFFER_HANDLE buffer, uint32_t part, BUFFER_PART_INFO_CMD cmd,
                             INFO_DATATYPE* type, void* out, size_t* size);

  // The announced buffer with this handle, or an empty pointer.
  SharedPointer<GenTLBuffer> GetAnnouncedBuffer(BUFFER_HANDLE handle);

  // The stream's output queue.
  const SharedPointer<GenTLNewBufferEvent>& GetNewBufferEvent() const { return new_buffer_evt_; }

  // ---- The acquisition engine, implemented by the camera layer ----

  // True if the stream defines the payload size instead of the remote device.
  virtual bool ModifiesPayload() const = 0;
  // True if PayloadSize() can be asked.
  virtual bool KnowsPayloadSize() const = 0;
  // Bytes one block needs.
  virtual size_t PayloadSize() const;
  // Info commands from STREAM_INFO_CUSTOM_ID on.
  virtual GC_ERROR GetStreamInfoCustom(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size) const;

 protected:
  // Creates the Buffer module object; empty when creation fails. The stream post-constructs it.
  virtual SharedPointer<GenTLBuffer> CreateBuffer(void* base, size_t size, void* user_ptr,
                                                  bool auxiliary) = 0;
  // Called at the start of every acquisition start.
  virtual GC_ERROR ConfigureStream() = 0;
  // Called with the buffer locked before it may be used for streaming.
  virtual bool PrepareBufferForStreaming(GenTLBuffer* buffer) = 0;
  virtual GC_ERROR StartStream() = 0;
  virtual bool StopStream() = 0;
  // Makes WaitForBuffer return WAITBUF_ABORTED and stops the engine's own work.
  virtual void AbortAcquisitionEngine() = 0;
  // A failure (its code; the hook logs its text) leaves the engine as it was before.
  virtual GC_ERROR ArmAcquisitionEngine() = 0;
  // The engine takes the buffer for filling.
  virtual void ScheduleBufferForAcquisition(GenTLBuffer* buffer) = 0;
  // Blocks until a buffer is filled (WAITBUF_SUCCESS, `buffer` set), or the engine is aborted or
  // fails (`buffer` stays null). `buffer` is null on entry.
  virtual WaitBufferStatus WaitForBuffer(GenTLBuffer*& buffer) = 0;
  // Gives back every buffer the engine holds, filled or not; `buffers` is empty on entry.
  virtual void ReleaseScheduledBuffers(std::vector<GenTLBuffer*>& buffers) = 0;
  virtual uint64_t GetCounterValue(StreamCounter counter) const = 0;
  // Called at every open and every close.
  virtual void ResetAcquisitionEngine() = 0;
  virtual void CleanupAcquisitionEngine() = 0;
  // The most auxiliary buffers the engine can fill (StreamAuxiliaryBufferCount).
  virtual uint32_t MaxAuxBuffers() const { return max_aux_bufs; }

  // ---- Services for the engine's own threads (no stream lock needed) ----

  // OldestFirstOverwrite, when the engine has no empty buffer for a new block: takes the oldest
  // undelivered buffer back out of the output queue for the engine to fill again, and counts the
  // block it held as lost. The buffer is then scheduled; the engine fills it and hands it over as
  // usual, so it is delivered after the others. Null in other modes or when nothing waits.
  GenTLBuffer* TakeUndeliveredBufferForRefill();
  // Reports a failure on the stream's error event.
  void ReportStreamError(GC_ERROR code, const std::string& text);
  // The engine can acquire no more (its camera is gone), for `reason`. Called before the engine
  // hands over its last buffers and fails (WAITBUF_FAILED), so that the order is always the same:
  // the stream is non-functional from now on (DSQueueBuffer answers GC_ERR_ACCESS_DENIED, also for
  // the buffers still to be delivered), and once those are delivered, the waits for new buffers end
  // with `code` and `reason` instead of a time-out (GenTLEventImpl::Fail).
  void DeclareEngineFailure(GC_ERROR code, const std::string& reason);

  GC_ERROR DoOpen() override;
  GC_ERROR DoClose() override;
  void DoMarkDead() override;
  void DoPostConstruct() override;

  using GenTLRegMapPort::DoReadRegister;
  using GenTLRegMapPort::DoWriteRegister;
  GC_ERROR DoReadRegister(uint32_t id, std::string& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoReadRegister(uint32_t id, int32_t& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t value) override;
  GC_ERROR DoWriteRegister(uint32_t id, int32_t value) override;

 private:
  // The body of the acquisition thread (GenTLDataStreamAcquisition.cpp).
  void AcquisitionThread();
  // Engine failure: the stream becomes non-functional and the thread ends.
  void OnEngineFailure();
  // Hands `buffer` (auxiliary, or displaced from the output queue) back to the engine.
  void RescheduleBuffer(GenTLBuffer* buffer);
  // Sets is_streaming. Buffers that the consumer discards from the output queue go straight to the
  // engine while it streams and wait in returned_ otherwise; the flag changes under the same mutex
  // so that none of them lands on the wrong side of a start or a stop.
  void SetStreaming(bool streaming);
  // The consumer discarded a new-buffer entry: its buffer, still queued, goes back to the input.
  // Runs under the output queue's mutex, never under the stream lock.
  void OnNewBufferDiscarded(GenTLBuffer* buffer) override;
  // Moves the buffers in returned_ to the input pool; under the stream lock.
  void TakeBackReturnedBuffers();

  GC_ERROR DoAnnounceBufferToOpen(void* base, size_t size, void* user_ptr,
                                  SharedPointer<GenTLBuffer>& out);
  std::vector<SharedPointer<GenTLBuffer>>::iterator FindAnnounced(const GenTLBuffer* buffer);
  bool TestBufferOverlap(const void* base, size_t size) const;
  // The internal part of every stop; false when the device's streaming could not be switched off.
  bool DoStopAcquisition();
  void ReturnBufToInputPool(GenTLBuffer* buffer);
  // Queues `buffer` (unless it is already queued) into the input pool, or the engine while it
  // streams.
  void QueueBufferHelper(GenTLBuffer* buffer, bool already_queued = false);
  void ScheduleAllBuffersForAcquisition();
  void QueueAllUnqueuedBuffers();
  void DiscardAllQueuedBuffers();
  bool ConfigureAuxBuffers(uint32_t count, size_t size);
  size_t GuessPayloadSize() const;
  // Reads the acquisition thread's policy or priority into the requested value.
  int32_t ReadThreadParameter(bool policy);
  void ApplyThreadPriority();

  SharedPointer<StreamTag> stm_tag_;
  std::string stream_id_;
  SharedPointer<GenTLErrorEvent> err_evt_;
  SharedPointer<GenTLNewBufferEvent> new_buffer_evt_;
  std::vector<SharedPointer<GenTLBuffer>> announced_pool_;
  StreamingInfo_ stream_info_;
  std::deque<GenTLBuffer*> queued_pool_;
  std::vector<SharedPointer<GenTLBuffer>> aux_buffers_;
  std::deque<GenTLBuffer*> aux_queued_pool_;
  MemFunThread acq_thread_;
  std::atomic<bool> non_functional_{false};
  // What the engine declared when it failed; taken by the acquisition thread at the failure.
  std::mutex failure_mutex_;
  GC_ERROR failure_code_ = GC_ERR_ERROR;
  std::string failure_reason_;
  // Queued buffers whose new-buffer entry the consumer discarded while the engine was not
  // streaming. Lock order: output queue, then returned_mutex_, then the engine's locks.
  std::mutex returned_mutex_;
  std::deque<GenTLBuffer*> returned_;
  std::atomic<uint32_t> buffer_handling_mode_{BUFHMODE_OLDEST_FIRST};
  int32_t requested_policy_ = 2147483647;
  int32_t requested_priority_ = 2147483647;
  uint32_t num_aux_buffers_ = 0;
};

#endif  // MORLO_GENTL_DATA_STREAM_H
