// The two standard event kinds: the error event every module offers, and the new-buffer event, the
// output queue of a data stream.
#ifndef MORLO_GENTL_STANDARD_EVENTS_H
#define MORLO_GENTL_STANDARD_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLEvent.h"

class GenTLBuffer;

// One error notification: its message and its GenTL code.
//
// As EventGetData copies it out, an entry is the message with its terminating zero; an entry whose
// code is not GC_ERR_ERROR carries the code behind that zero as a 32-bit little-endian number, so
// that a consumer that prints the data as text sees the message alone.
struct ErrorEventData_ {
  std::string message;
  GC_ERROR code = GC_ERR_ERROR;
};

class GenTLErrorEvent : public GenTLEventImpl<ErrorEventData_> {
 public:
  // Largest entry (a message with its terminating zero) and largest value.
  static constexpr size_t kMaxEventSize = 1024;
  static constexpr size_t kMaxValueSize = 1024;

  // Appends an entry with `text` and the code GC_ERR_ERROR; false only when memory runs out. A text
  // is cut so that every entry fits the advertised size: to kMaxEventSize - 1 characters, and four
  // fewer when the entry carries a code of its own.
  bool AddErrorEvent(const std::string& text);
  bool AddErrorEvent(GC_ERROR code, const std::string& text);

  EVENT_TYPE GetEventType() const override { return EVENT_ERROR; }
  size_t GetMaxEventSize() const override { return kMaxEventSize; }
  size_t GetMaxValueSize() const override { return kMaxValueSize; }
  GC_ERROR GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                       INFO_DATATYPE* type, void* buffer, size_t* size) const override;

 protected:
  // Copies the message with its terminating zero, and the code behind it unless GC_ERR_ERROR.
  GC_ERROR DoGetData(const ErrorEventData_& entry, void* buffer, size_t* size) override;
};

// The output queue of a data stream: each entry names a filled buffer (its handle and the
// consumer's user pointer) that waits for the consumer. Every entry names a consumer buffer of the
// stream, never an auxiliary one, and that buffer is queued while its entry waits.
//
// Delivery, flushing and overwriting take the named buffers' locks while the queue's mutex is
// held; a caller must not hold any buffer's lock when it calls into this event.
class GenTLNewBufferEvent : public GenTLEventImpl<S_EVENT_NEW_BUFFER> {
 public:
  // Where the buffer of an entry goes that the consumer discards (EventGetData without a buffer):
  // back to the stream's input pool. Called with the queue's mutex held.
  class DiscardSink {
   public:
    virtual void OnNewBufferDiscarded(GenTLBuffer* buffer) = 0;

   protected:
    ~DiscardSink() = default;
  };

  static constexpr size_t kMaxEventSize = sizeof(S_EVENT_NEW_BUFFER);
  static constexpr size_t kMaxValueSize = sizeof(void*);

  // Appends an entry; false only when memory runs out.
  bool AddNewBufferEvent(BUFFER_HANDLE buffer, void* user_ptr);
  // Adds an entry as `modification` says (EVTQ_OVERWRITE_OLDEST and EVTQ_NEWEST_ONLY_OVERWRITE:
  // `buffer` is an auxiliary buffer whose block is copied into the oldest waiting buffer). The
  // handles of the entries moved out of the queue are appended to `returned_buffers` (empty on
  // entry), oldest first; those buffers stay queued. False when nothing was added (the queue was
  // empty for an overwrite, or memory ran out).
  bool AddNewBufferEvent(BUFFER_HANDLE buffer, void* user_ptr, EvtQModification modification,
                         std::vector<BUFFER_HANDLE>& returned_buffers);
  // Number delivered := 0 and no failure; called when the stream starts acquiring.
  void OnAcquisitionStart() {
    ResetNumDelivered();
    ClearFailure();
  }
  // The stream that takes discarded buffers back; null (before the stream is built and once it is
  // gone) leaves a discarded buffer with the consumer, not queued.
  void SetDiscardSink(DiscardSink* sink);
  // Takes the oldest entry out of the queue without delivering it: its buffer stays queued and now
  // belongs to the caller. Null when the queue is empty.
  GenTLBuffer* TakeOldestForRefill();

  EVENT_TYPE GetEventType() const override { return EVENT_NEW_BUFFER; }
  size_t GetMaxEventSize() const override { return kMaxEventSize; }
  size_t GetMaxValueSize() const override { return kMaxValueSize; }
  GC_ERROR GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                       INFO_DATATYPE* type, void* buffer, size_t* size) const override;

 protected:
  // Copies the record; the buffer then belongs to the consumer (no longer queued).
  GC_ERROR DoGetData(const S_EVENT_NEW_BUFFER& entry, void* buffer, size_t* size) override;
  // The buffer leaves the output queue undelivered: no longer queued, its data kept.
  void DoFlushQueueEntry(const S_EVENT_NEW_BUFFER& entry) override;
  // The consumer discarded the entry: its buffer goes back to the stream's input pool.
  void DoDiscardQueueEntry(const S_EVENT_NEW_BUFFER& entry) override;
  // Copies the auxiliary buffer named by `source` into the buffer named by `target`; the target
  // entry keeps its own handle and user pointer.
  void DeepOverwriteQueueEntry(S_EVENT_NEW_BUFFER& target,
                               const S_EVENT_NEW_BUFFER& source) override;

 private:
  DiscardSink* discard_sink_ = nullptr;  // guarded by the queue's mutex
};

#endif  // MORLO_GENTL_STANDARD_EVENTS_H
