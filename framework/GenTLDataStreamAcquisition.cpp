// The acquisition thread of a data stream: takes filled buffers from the engine one at a time and
// delivers them to the output queue according to the buffer handling mode.
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "GenTLDataStream.h"
#include "Logger.h"
#include "MorloAssert.h"

namespace {
constexpr const char* kChannel = "Stream";
}  // namespace

void GenTLDataStream::RescheduleBuffer(GenTLBuffer* buffer) {
  buffer->ClearTransferResults();
  buffer->SetScheduledStatus(true);
  ScheduleBufferForAcquisition(buffer);
}

void GenTLDataStream::DeclareEngineFailure(GC_ERROR code, const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(failure_mutex_);
    failure_code_ = code;
    failure_reason_ = reason;
  }
  non_functional_ = true;
}

void GenTLDataStream::OnEngineFailure() {
  SetStreaming(false);
  StopStream();
  non_functional_ = true;
  TLLOG(kChannel, TLLOG_ERROR,
        "Failure in the acquisition engine, stopping the acquisition thread. The stream (and "
        "possibly also the device) is unuseable.");
  // Every block the engine handed over is in the output queue by now: the waits for more end.
  GC_ERROR code = GC_ERR_ERROR;
  std::string reason;
  {
    std::lock_guard<std::mutex> guard(failure_mutex_);
    code = failure_code_;
    reason = failure_reason_;
  }
  if (reason.empty())
    reason =
        "the acquisition engine failed; the stream delivers no more buffers (reopen the device).";
  new_buffer_evt_->Fail(code, reason);
}

void GenTLDataStream::AcquisitionThread() {
  for (;;) {
    GenTLBuffer* buffer = nullptr;
    const WaitBufferStatus status = WaitForBuffer(buffer);
    switch (status) {
      case WAITBUF_ABORTED:
        MORLO_ASSERT_MSG(buffer == nullptr, "buffer == NULL");
        return;
      case WAITBUF_FAILED:
      case WAITBUF_FAILED_OTHER:
        MORLO_ASSERT_MSG(buffer == nullptr, "buffer == NULL");
        OnEngineFailure();
        return;
      case WAITBUF_SUCCESS:
        MORLO_ASSERT_MSG(buffer != nullptr, "buffer != NULL");
        break;
      default:
        MORLO_ASSERT_MSG(false, "Unknown wait buffer status");
    }

    buffer->SetScheduledStatus(false);
    MORLO_ASSERT_MSG(buffer->HasNewData(), "buffer->HasNewData ()");
    bool dropped = false;
    uint64_t overwritten = 0;
    std::vector<BUFFER_HANDLE> returned;
    const bool auxiliary = buffer->IsAuxiliary();
    const BUFFER_HANDLE handle = GenTLBuffer::ToHandle(buffer);
    void* const user_ptr = buffer->GetUserPtr();

    // Running out of memory while entering the output queue drops the block instead of ending the
    // thread; the buffer then goes straight back to the engine.
    bool out_of_memory = false;
    try {
      switch (buffer_handling_mode_.load()) {
        case BUFHMODE_OLDEST_FIRST:
          if (auxiliary) {
            dropped = true;
          } else {
            out_of_memory = !new_buffer_evt_->AddNewBufferEvent(handle, user_ptr);
          }
          break;
        case BUFHMODE_OLDEST_FIRST_OVERWRITE:
          if (auxiliary) {
            if (new_buffer_evt_->AddNewBufferEvent(handle, user_ptr, EVTQ_OVERWRITE_OLDEST,
                                                   returned)) {
              overwritten = 1;
            } else {
              dropped = true;
            }
          } else {
            out_of_memory = !new_buffer_evt_->AddNewBufferEvent(handle, user_ptr);
          }
          break;
        case BUFHMODE_NEWEST_ONLY:
          if (auxiliary) {
            if (new_buffer_evt_->AddNewBufferEvent(handle, user_ptr, EVTQ_NEWEST_ONLY_OVERWRITE,
                                                   returned)) {
              overwritten = 1;
            } else {
              dropped = true;
            }
          } else {
            out_of_memory = !new_buffer_evt_->AddNewBufferEvent(handle, user_ptr,
                                                                EVTQ_NEWEST_ONLY_REPLACE, returned);
          }
          break;
        default:
          MORLO_ASSERT_MSG(false, "Unknown buffer handling mode");
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    if (out_of_memory) {
      returned.clear();
      overwritten = 0;
      dropped = true;
    }

    if (dropped) {
      ++stream_info_.num_dropped;
      TLLOG(kChannel, TLLOG_DEBUG, "Dropping a new block, no buffers available");
    } else {
      ++stream_info_.num_acquired;
    }
    const uint64_t displaced = overwritten + returned.size();
    if (displaced > 0) {
      TLLOG(kChannel, TLLOG_DEBUG,
            "Dropping " << displaced << " old blocks depending on the buffer handling mode");
      stream_info_.num_dropped += displaced;
      // Only this thread changes the count while it runs. Displaced entries may come from before
      // this start (left undelivered, or moved over by a flush), which this start never counted;
      // the block just delivered is in the queue and stays counted.
      const uint64_t acquired = stream_info_.num_acquired.load();
      stream_info_.num_acquired = acquired > displaced ? acquired - displaced : (dropped ? 0 : 1);
    }
    // A dropped user buffer (only when memory ran out) stays queued and goes back to the engine,
    // like an auxiliary buffer.
    if (auxiliary || dropped) RescheduleBuffer(buffer);
    for (BUFFER_HANDLE displaced_handle : returned)
      RescheduleBuffer(GenTLBuffer::FromHandle(displaced_handle));

    const uint64_t to_acquire = stream_info_.num_to_acquire.load();
    if (to_acquire != GENTL_INFINITE && stream_info_.num_acquired.load() >= to_acquire) {
      SetStreaming(false);
      StopStream();
      TLLOG(kChannel, TLLOG_INFO,
            "Implicit stop of the acquisition thread (required number of buffers reached).");
      return;
    }
  }
}
