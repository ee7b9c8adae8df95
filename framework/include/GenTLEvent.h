// Event objects: a queue of entries that a module fills and a consumer drains with EventGetData,
// usually from a thread of its own that blocks until something arrives.
//
// GenTLEvent is what the service layer sees; GenTLEventImpl<T> implements the queue, the counters,
// the blocking wait with time-out and abort, the flush and the ways a new entry may enter the queue
// once for any type T of queued data. A concrete kind adds its type code, its size limits and how
// one entry is copied out (DoGetData) and described (GetDataInfo).
//
// Life cycle: an event lives as long as its module. While closed (not registered) entries may still
// be added and accumulate. Opening (registration) clears the abort state and the fired counter;
// closing (unregistration) aborts every current and future wait and discards the queue.
//
// A source that fails for good (Fail: a data stream whose camera is gone) ends the waits instead of
// letting them time out: once the queue is empty, a wait with a finite time-out answers the failure
// at once, every time; a wait without a time-out (GENTL_INFINITE) answers it once per notice: the
// failure itself, and each flush or RenewFailureNotice after it. So a consumer that polls learns of
// the failure, and one that waits without limit and retries at once is woken once, not made to
// spin; its next wait blocks until a kill, a flush, a new notice or the close.
//
// Locking: one mutex per event (the condition's) guards the queue and the counters. GetData holds
// it except while blocked; the kinds' DoGetData, DoFlushQueueEntry and DeepOverwriteQueueEntry run
// under it.
#ifndef MORLO_GENTL_EVENT_H
#define MORLO_GENTL_EVENT_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLCInterface.h"
#include "GenTLHandle.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"
#include "MorloAssert.h"
#include "SyncObjects.h"

// How a new entry enters an event queue.
enum EvtQModification : int32_t {
  // Append at the back.
  EVTQ_APPEND = 0,
  // Empty queue: nothing happens, the add reports false. Otherwise the oldest entry is overwritten
  // with the new data (DeepOverwriteQueueEntry) and moved to the back; the length stays the same.
  EVTQ_OVERWRITE_OLDEST = 1,
  // Empty queue: nothing happens, false. Otherwise the oldest entry is overwritten with the new
  // data and every other entry is handed back to the caller in queue order: one entry remains.
  EVTQ_NEWEST_ONLY_OVERWRITE = 2,
  // Every entry is handed back to the caller in queue order and the new entry is appended: one
  // entry remains.
  EVTQ_NEWEST_ONLY_REPLACE = 3
};

class GenTLEvent : public GenTLHandle {
 public:
  // An event must be closed (unregistered) when it is destroyed.
  ~GenTLEvent() override;

  // EventGetData: takes the oldest entry, waiting up to `timeout` milliseconds (GENTL_INFINITE:
  // without limit) for one. A null buffer discards the entry undelivered (DoDiscardQueueEntry).
  virtual GC_ERROR GetData(void* buffer, size_t* size, uint64_t timeout) = 0;
  // EventGetDataInfo on data the consumer got from GetData.
  virtual GC_ERROR GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                               INFO_DATATYPE* type, void* buffer, size_t* size) const = 0;
  // EventGetInfo.
  virtual GC_ERROR GetEventInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                size_t* size) const = 0;
  // EventFlush: discards every queued entry.
  virtual GC_ERROR Flush() = 0;
  // EventKill: one waiting GetData (or, if none waits, the next one) returns GC_ERR_ABORT.
  virtual GC_ERROR Kill() = 0;
  // Called by the owning module when it opens: both counters start again from 0.
  virtual void OnOwnerModuleOpen() = 0;
  virtual EVENT_TYPE GetEventType() const = 0;
};

namespace morlo_detail {
// The end of a finite EventGetData wait, on the steady clock. The wait itself runs in slices of
// at most an hour, so that neither a wall-clock change nor a huge time-out value disturbs it.
class EventWaitDeadline {
 public:
  explicit EventWaitDeadline(uint64_t timeout_ms);
  // The seconds to wait next, or false when the time is up.
  bool NextSlice(double& seconds) const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Writes the "Returning N events" and "Flushing N events" lines.
void LogReturnedEntries(size_t count);
void LogFlushedEntries(size_t count);
}  // namespace morlo_detail

template <class T>
class GenTLEventImpl : public GenTLEvent {
 public:
  std::string GetID() const override { return BuildEventID(GetEventType()); }

  GC_ERROR GetData(void* buffer, size_t* size, uint64_t timeout) override;
  GC_ERROR GetEventInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                        size_t* size) const override;
  GC_ERROR Flush() override;
  GC_ERROR Kill() override;
  void OnOwnerModuleOpen() override;

  // Bytes of one entry as GetData copies it out, and of its value as GetDataInfo reports it.
  virtual size_t GetMaxEventSize() const = 0;
  virtual size_t GetMaxValueSize() const = 0;

  // Appends `data`. Throws only when memory runs out (the queue is then unchanged).
  bool AddEventData(const T& data) {
    std::vector<T> returned;
    return AddEventData(data, EVTQ_APPEND, returned);
  }
  // Adds `data` as `modification` says; entries moved out of the queue are appended to `returned`
  // (empty on entry), oldest first. False when the modification added nothing (nothing changed
  // then). Throws only when memory runs out, before anything changed.
  bool AddEventData(const T& data, EvtQModification modification, std::vector<T>& returned) {
    return AddEventData(data, modification, returned, [](const T& entry) { return entry; });
  }
  // The same, with each entry moved out of the queue passed through `project` (which must not
  // throw) before it is appended to `returned`.
  template <class Out, class Project>
  bool AddEventData(const T& data, EvtQModification modification, std::vector<Out>& returned,
                    Project project);

  size_t GetQueueSize() const;
  uint64_t GetNumFired() const;
  uint64_t GetNumDelivered() const;
  // The number of GetData calls blocked in their wait right now.
  size_t GetNumWaiting() const;

  // The source failed for good: waits end with `code` and "GetEventData: " followed by `reason`
  // (see above), until ClearFailure.
  void Fail(GC_ERROR code, const std::string& reason);
  // Wakes the waits without a time-out once more with the failure, if there is one.
  void RenewFailureNotice();
  void ClearFailure();

 protected:
  // Copies `entry` out to the consumer's buffer of *size bytes and sets *size to the bytes written.
  // A failure records its own text; the entry then stays queued.
  virtual GC_ERROR DoGetData(const T& entry, void* buffer, size_t* size) = 0;
  // An entry leaves the queue undelivered.
  virtual void DoFlushQueueEntry(const T& /*entry*/) {}
  // The consumer took an entry without a buffer to copy it into: it leaves the queue undelivered.
  virtual void DoDiscardQueueEntry(const T& entry) { DoFlushQueueEntry(entry); }
  // Overwrites a queued entry with newer data.
  virtual void DeepOverwriteQueueEntry(T& target, const T& source) { target = source; }

  GC_ERROR DoOpen() override;
  GC_ERROR DoClose() override;

  // Number delivered := 0, under the mutex.
  void ResetNumDelivered();
  // Runs `body` with the mutex held.
  template <class Body>
  auto WithQueueLocked(Body&& body) const {
    ScopeLock<ConditionVariable> lock(cond_);
    return body();
  }
  // Removes the oldest entry into `entry`, under the mutex; false when the queue is empty.
  bool TakeOldestEntry(T& entry);

 private:
  // All with the mutex held.
  void DoFlush();
  // WaitSignaled: an entry is queued, or the failure is due.
  WaitResult WaitForEntry(uint64_t timeout);
  // Whether a wait with `timeout` answers the failure now.
  bool FailureDue(uint64_t timeout) const;
  GC_ERROR ReportFailure();
  void PostFailureNotice();
  void ForgetFailure();

  std::deque<T> queue_;
  uint64_t num_fired_ = 0;
  uint64_t num_delivered_ = 0;
  size_t num_waiting_ = 0;
  // The failure of the source, and its notices: posted, and the last one a wait answered.
  bool failed_ = false;
  GC_ERROR failure_code_ = GC_ERR_SUCCESS;
  std::string failure_reason_;
  uint64_t notices_posted_ = 0;
  uint64_t notices_answered_ = 0;
  mutable ConditionVariable cond_;
};

template <class T>
template <class Out, class Project>
bool GenTLEventImpl<T>::AddEventData(const T& data, EvtQModification modification,
                                     std::vector<Out>& returned, Project project) {
  MORLO_ASSERT_MSG(returned.empty(), "returned.empty ()");
  {
    ScopeLock<ConditionVariable> lock(cond_);
    switch (modification) {
      case EVTQ_APPEND:
        queue_.push_back(data);
        break;
      case EVTQ_OVERWRITE_OLDEST:
        if (queue_.empty()) return false;
        DeepOverwriteQueueEntry(queue_.front(), data);
        std::rotate(queue_.begin(), queue_.begin() + 1, queue_.end());
        break;
      case EVTQ_NEWEST_ONLY_OVERWRITE:
        if (queue_.empty()) return false;
        returned.reserve(queue_.size() - 1);
        DeepOverwriteQueueEntry(queue_.front(), data);
        std::transform(queue_.begin() + 1, queue_.end(), std::back_inserter(returned), project);
        queue_.erase(queue_.begin() + 1, queue_.end());
        break;
      case EVTQ_NEWEST_ONLY_REPLACE: {
        returned.reserve(queue_.size());
        // The new entry goes in first, so that running out of memory changes nothing.
        queue_.push_back(data);
        const auto old_end = queue_.end() - 1;
        std::transform(queue_.begin(), old_end, std::back_inserter(returned), project);
        queue_.erase(queue_.begin(), old_end);
        break;
      }
      default:
        MORLO_ASSERT_MSG(false, "Unknown event queue modification");
    }
    if (!returned.empty()) morlo_detail::LogReturnedEntries(returned.size());
    ++num_fired_;
  }
  // Signalled once the lock is released: a consumer woken under the lock would only wake to wait
  // for the lock again, one more sleep and wake-up on the hand-off path.
  cond_.Signal();
  return true;
}

template <class T>
WaitResult GenTLEventImpl<T>::WaitForEntry(uint64_t timeout) {
  WaitResult result = WaitSignaled;
  ++num_waiting_;
  if (timeout == GENTL_INFINITE) {
    do {
      result = cond_.Wait();
    } while (result == WaitSignaled && queue_.empty() && !FailureDue(timeout));
  } else {
    // A wake-up that finds the queue still empty (another consumer was faster, or the wake-up was
    // spurious) waits again for the time that is left.
    const morlo_detail::EventWaitDeadline deadline(timeout);
    for (;;) {
      if (!queue_.empty() || FailureDue(timeout)) {
        result = WaitSignaled;
        break;
      }
      double seconds = 0.0;
      if (!deadline.NextSlice(seconds)) {
        result = WaitTimedOut;
        break;
      }
      result = cond_.TimedWait(seconds);
      if (result != WaitSignaled && result != WaitTimedOut) break;
    }
  }
  --num_waiting_;
  return result;
}

template <class T>
GC_ERROR GenTLEventImpl<T>::GetData(void* buffer, size_t* size, uint64_t timeout) {
  ScopeLock<ConditionVariable> lock(cond_);
  if (cond_.TryConsumeAbort())
    return RetErrMsg(GC_ERR_ABORT, "GetEventData: event was in aborted state");
  if (size == nullptr && buffer != nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetEventData: invalid buffer size pointer.");
  if (queue_.empty()) {
    if (FailureDue(timeout)) return ReportFailure();
    switch (WaitForEntry(timeout)) {
      case WaitSignaled:
        if (queue_.empty()) return ReportFailure();
        break;
      case WaitTimedOut:
        return RetErrMsg(GC_ERR_TIMEOUT, "GetEventData: wait operation timed out");
      case WaitAborted:
        return RetErrMsg(GC_ERR_ABORT, "GetEventData: wait operation aborted");
      case WaitFailed:
      default:
        return RetErrMsg(GC_ERR_ERROR, "GetEventData: internal failure during wait operation");
    }
  }
  MORLO_ASSERT_MSG(!queue_.empty(), "!queue.empty ()");
  if (buffer != nullptr) {
    const GC_ERROR status = DoGetData(queue_.front(), buffer, size);
    if (status != GC_ERR_SUCCESS) return RetRethrow(status);
    ++num_delivered_;
  } else {
    DoDiscardQueueEntry(queue_.front());
  }
  queue_.pop_front();
  return RetOK();
}

template <class T>
bool GenTLEventImpl<T>::FailureDue(uint64_t timeout) const {
  return failed_ && (timeout != GENTL_INFINITE || notices_answered_ != notices_posted_);
}

template <class T>
GC_ERROR GenTLEventImpl<T>::ReportFailure() {
  notices_answered_ = notices_posted_;
  return RetErrMsg(failure_code_, "GetEventData: " + failure_reason_);
}

template <class T>
void GenTLEventImpl<T>::PostFailureNotice() {
  if (!failed_) return;
  ++notices_posted_;
  cond_.Broadcast();
}

template <class T>
void GenTLEventImpl<T>::Fail(GC_ERROR code, const std::string& reason) {
  ScopeLock<ConditionVariable> lock(cond_);
  failed_ = true;
  failure_code_ = code;
  failure_reason_ = reason;
  PostFailureNotice();
}

template <class T>
void GenTLEventImpl<T>::RenewFailureNotice() {
  ScopeLock<ConditionVariable> lock(cond_);
  PostFailureNotice();
}

template <class T>
void GenTLEventImpl<T>::ClearFailure() {
  ScopeLock<ConditionVariable> lock(cond_);
  ForgetFailure();
}

template <class T>
void GenTLEventImpl<T>::ForgetFailure() {
  failed_ = false;
  notices_answered_ = notices_posted_;
}

template <class T>
bool GenTLEventImpl<T>::TakeOldestEntry(T& entry) {
  ScopeLock<ConditionVariable> lock(cond_);
  if (queue_.empty()) return false;
  entry = queue_.front();
  queue_.pop_front();
  return true;
}

template <class T>
GC_ERROR GenTLEventImpl<T>::GetEventInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                         size_t* size) const {
  switch (cmd) {
    case EVENT_EVENT_TYPE:
      return ReportInt32Info(type, buffer, size, GetEventType());
    case EVENT_NUM_IN_QUEUE:
      return ReportSizetInfo(type, buffer, size, GetQueueSize());
    case EVENT_NUM_FIRED:
      return ReportUint64Info(type, buffer, size, GetNumFired());
    case EVENT_SIZE_MAX:
      return ReportSizetInfo(type, buffer, size, GetMaxEventSize());
    case EVENT_INFO_DATA_SIZE_MAX:
      return ReportSizetInfo(type, buffer, size, GetMaxValueSize());
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetEventInfo: unknown event info command requested");
  }
}

template <class T>
GC_ERROR GenTLEventImpl<T>::Flush() {
  ScopeLock<ConditionVariable> lock(cond_);
  if (!queue_.empty()) morlo_detail::LogFlushedEntries(queue_.size());
  DoFlush();
  PostFailureNotice();
  return RetOK();
}

template <class T>
GC_ERROR GenTLEventImpl<T>::Kill() {
  ScopeLock<ConditionVariable> lock(cond_);
  cond_.AbortOne();
  return RetOK();
}

template <class T>
void GenTLEventImpl<T>::OnOwnerModuleOpen() {
  ScopeLock<ConditionVariable> lock(cond_);
  num_fired_ = 0;
  num_delivered_ = 0;
  ForgetFailure();
}

template <class T>
GC_ERROR GenTLEventImpl<T>::DoOpen() {
  ScopeLock<ConditionVariable> lock(cond_);
  num_fired_ = 0;
  cond_.Restore();
  return GC_ERR_SUCCESS;
}

template <class T>
GC_ERROR GenTLEventImpl<T>::DoClose() {
  ScopeLock<ConditionVariable> lock(cond_);
  cond_.AbortAll();
  DoFlush();
  return GC_ERR_SUCCESS;
}

template <class T>
void GenTLEventImpl<T>::ResetNumDelivered() {
  ScopeLock<ConditionVariable> lock(cond_);
  num_delivered_ = 0;
}

template <class T>
void GenTLEventImpl<T>::DoFlush() {
  for (const T& entry : queue_) DoFlushQueueEntry(entry);
  queue_.clear();
}

template <class T>
size_t GenTLEventImpl<T>::GetQueueSize() const {
  ScopeLock<ConditionVariable> lock(cond_);
  return queue_.size();
}

template <class T>
uint64_t GenTLEventImpl<T>::GetNumFired() const {
  ScopeLock<ConditionVariable> lock(cond_);
  return num_fired_;
}

template <class T>
uint64_t GenTLEventImpl<T>::GetNumDelivered() const {
  ScopeLock<ConditionVariable> lock(cond_);
  return num_delivered_;
}

template <class T>
size_t GenTLEventImpl<T>::GetNumWaiting() const {
  ScopeLock<ConditionVariable> lock(cond_);
  return num_waiting_;
}

#endif  // MORLO_GENTL_EVENT_H
