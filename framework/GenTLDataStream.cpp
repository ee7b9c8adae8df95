/*
 * Implements a data stream module: it owns the announced buffers and moves them between an input
 * pool, the acquisition engine and the output queue of the new-buffer event. The stream's handle
 * lock guards the pools. A separate mutex guards the streaming flag and the list of buffers the
 * event hands back, so a discarded buffer is either rescheduled or parked, never lost. Calls run
 * in this order: DoPostConstruct, DoOpen, announce, queue, StartAcquisition, StopAcquisition,
 * DoClose. The engine, device and payload specifics come from hooks such as ConfigureStream,
 * StartStream, ArmAcquisitionEngine and PrepareBufferForStreaming. DoMarkDead makes later queuing
 * fail with the stored reason.
 */
#include "GenTLDataStream.h"

#include <algorithm>
#include <new>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {

constexpr const char* kChannel = "Stream";
// Marks a requested policy or priority that has not yet been read from the thread.
// ApplyThreadPriority replaces it with the current value.
constexpr int32_t kNotYetKnown = 2147483647;

// Register ids of the DataStream map.
enum StreamRegister : uint32_t {
  // These are the IDs the register read and write handlers switch on; an ID they do not list trips
  // an assertion.
  kRegStreamID = 4001,
  kRegAnnouncedBufferCount = 4002,
  kRegAnnounceBufferMinimum = 4003,
  kRegBufferHandlingMode = 4004,
  kRegAcquisitionActive = 4005,
  kRegModifiesPayload = 4006,
  kRegPayloadSize = 4007,
  kRegSchedulingPolicyImpl = 4008,
  kRegSchedulingPolicy = 4009,
  kRegThreadPriority = 4010,
  kRegApplyPriority = 4011,
  kRegAuxBufferCount = 4012,
  kRegDescription = 4013
};

constexpr const char* kNotAnnouncedText =
    "QueueBuffer: the required buffer was not announced in the data stream.";

std::string BuildIdOf(const SharedPointer<StreamTag>& tag) {
  // The stream ID is built in the initializer list, so a null tag must be caught here, before the
  // body runs.
  MORLO_ASSERT_MSG(tag, "stm_tag");
  return BuildStreamID(tag->GetDeviceUniqueString(), tag->GetUniqueString());
}

}  // namespace

// The acquisition thread object is bound to this stream here, but StartAcquisition is what creates
// the thread.
GenTLDataStream::GenTLDataStream(const SharedPointer<StreamTag>& tag)
    : stm_tag_(tag),
      stream_id_(BuildIdOf(tag)),
      acq_thread_(&GenTLDataStream::AcquisitionThread, this) {}

GenTLDataStream::~GenTLDataStream() {
  // The event is detached first so it can no longer hand buffers back to a stream being destroyed.
  if (new_buffer_evt_) new_buffer_evt_->SetDiscardSink(nullptr);
  MORLO_ASSERT_MSG(!stream_info_.acquisition_started.load(), "!stream_info.acquisition_started");
  MORLO_ASSERT_MSG(!stream_info_.is_streaming.load(), "!stream_info.is_streaming");
  MORLO_ASSERT_MSG(announced_pool_.empty(), "announced_pool.empty ()");
}

void GenTLDataStream::DoPostConstruct() {
  const GenTLBranding* branding = GetBranding();
  AddStringRegister(0x0, 32, REG_ACCESS_RO, kRegStreamID);
  AddUint32Register(0x10000000, REG_ACCESS_RO, kRegAnnouncedBufferCount);
  AddUint32Register(0x10000004, REG_ACCESS_RO, kRegAnnounceBufferMinimum);
  AddUint32Register(0x10000008, REG_ACCESS_RW, kRegBufferHandlingMode);
  AddUint32Register(0x1000000C, REG_ACCESS_RO, kRegAcquisitionActive);
  AddUint32Register(0x10000010, REG_ACCESS_RO, kRegModifiesPayload);
  AddUint32Register(0x10000014, REG_ACCESS_RO, kRegPayloadSize);
  AddUint32Register(0x20000000, REG_ACCESS_RO, kRegSchedulingPolicyImpl);
  AddInt32Register(0x20000004, REG_ACCESS_RW, kRegSchedulingPolicy);
  AddInt32Register(0x20000008, REG_ACCESS_RW, kRegThreadPriority);
  AddUint32Register(0x2000000C, REG_ACCESS_WO, kRegApplyPriority);
  AddUint32Register(0x20000010, REG_ACCESS_RW, kRegAuxBufferCount);
  CompleteRegMap(branding->XMLFileDataStream(), branding->XMLNameDataStream(),
                 branding->XMLSha1DataStream(), kRegDescription);

  err_evt_ = OfferEvent(MakeSharedPointer<GenTLErrorEvent>());
  new_buffer_evt_ = OfferEvent(MakeSharedPointer<GenTLNewBufferEvent>());
  // Buffers the new-buffer event drops come back through OnNewBufferDiscarded.
  new_buffer_evt_->SetDiscardSink(this);
}

// ---- Open and close ----

GC_ERROR GenTLDataStream::DoOpen() {
  // The pools must have been emptied by the last close. The auxiliary buffer count returns to the
  // branding default on every open, so a count written in an earlier session does not carry over.
  ScopeLock<GenTLHandle> lock(*this);
  MORLO_ASSERT_MSG(queued_pool_.empty() && aux_queued_pool_.empty(),
                   "queued_pool.empty () && aux_queued_pool.empty ()");
  err_evt_->OnOwnerModuleOpen();
  new_buffer_evt_->OnOwnerModuleOpen();
  stream_info_.Reset();
  ResetAcquisitionEngine();
  acq_thread_.ResetThreadConfiguration();
  acq_thread_.TryIncreasePriority();
  num_aux_buffers_ = GetBranding()->DefaultNumAuxBuffers();
  return RetOK();
}

// A running acquisition is stopped first so every buffer is back in the input pool. The queued
// buffers are then discarded before the auxiliary buffers and engine state are dropped. The
// announced buffers go last.
GC_ERROR GenTLDataStream::DoClose() {
  ScopeLock<GenTLHandle> lock(*this);
  if (stream_info_.acquisition_started.load()) {
    stream_info_.acquisition_started = false;
    DoStopAcquisition();
  }
  DiscardAllQueuedBuffers();
  ConfigureAuxBuffers(0, 0);
  CleanupAcquisitionEngine();
  announced_pool_.clear();
  return RetOK();
}

void GenTLDataStream::DoMarkDead() {
  // From now on QueueBuffer and the unqueued-to-input flush refuse.
  non_functional_ = true;
}

// ---- Announce and revoke ----

GC_ERROR GenTLDataStream::AnnounceBufferToOpen(void* base, size_t size, void* user_ptr,
                                               SharedPointer<GenTLBuffer>& buffer) {
  ScopeLock<GenTLHandle> lock(*this);
  // Consumer memory must be given. Allocation by the producer goes through
  // AllocAndAnnounceBufferToOpen, which passes null on purpose.
  if (base == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "AnnounceBuffer: invalid buffer pointer");
  return DoAnnounceBufferToOpen(base, size, user_ptr, buffer);
}

GC_ERROR GenTLDataStream::AllocAndAnnounceBufferToOpen(size_t size, void* user_ptr,
                                                       SharedPointer<GenTLBuffer>& buffer) {
  ScopeLock<GenTLHandle> lock(*this);
  return DoAnnounceBufferToOpen(nullptr, size, user_ptr, buffer);
}

// Two ranges overlap when they share a start, when the announced one starts before and reaches
// past the new start, or when it starts inside the new range. For example, with 0x1000 and size
// 0x100 announced, 0x10F0 with size 0x20 overlaps, 0x0F00 with size 0x200 overlaps and 0x1100 does
// not.
bool GenTLDataStream::TestBufferOverlap(const void* base, size_t size) const {
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  // An end past the address space counts as the end of it.
  const uintptr_t end = size > UINTPTR_MAX - start ? UINTPTR_MAX : start + size;
  for (const SharedPointer<GenTLBuffer>& announced : announced_pool_) {
    const uintptr_t other = reinterpret_cast<uintptr_t>(announced->GetBasePtr());
    const uintptr_t other_end = other + announced->GetSize();
    if (other == start) return true;
    if (other < start && other_end > start) return true;
    if (other > start && other < end) return true;
  }
  return false;
}

GC_ERROR GenTLDataStream::DoAnnounceBufferToOpen(void* base, size_t size, void* user_ptr,
                                                 SharedPointer<GenTLBuffer>& out) {
  // The checks run in order: size, then overlap for consumer memory only, then acquisition state.
  if (size == 0)
    return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, "AnnounceBuffer: announcing zero-sized buffer");
  if (base != nullptr && TestBufferOverlap(base, size)) {
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE,
                     "AnnounceBuffer: attempt to announce duplicate or overlapping buffer");
  }
  if (stream_info_.acquisition_started.load()) {
    if (!GetBranding()->AllowAnnounceDuringAcq()) {
      return RetErrMsg(GC_ERR_BUSY,
                       "AnnounceBuffer: announcing buffers during acquisition not supported");
    }
    // While streaming, a new buffer must fit the known payload at once; before a start,
    // StartAcquisition checks every buffer.
    if (KnowsPayloadSize() && size < PayloadSize()) {
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "AnnounceBuffer: the buffer announced while actively streaming is smaller "
                       "than required");
    }
  }
  SharedPointer<GenTLBuffer> buffer;
  try {
    buffer = CreateBuffer(base, size, user_ptr, false);
    // A null buffer or a bad_alloc both answer OUT_OF_MEMORY, and nothing has been added to the
    // stream yet.
    if (!buffer) return RetErrDirect(GC_ERR_OUT_OF_MEMORY);
    buffer->PostConstruct();
  } catch (const std::bad_alloc&) {
    return RetErrDirect(GC_ERR_OUT_OF_MEMORY);
  }
  // The preparation loop of StartAcquisition has already run, so a buffer announced during
  // acquisition is prepared here. It stays unqueued until the consumer queues it.
  if (stream_info_.acquisition_started.load()) {
    bool prepared = false;
    {
      ScopeLock<GenTLHandle> buffer_lock(*buffer);
      prepared = PrepareBufferForStreaming(buffer.get());
    }
    if (!prepared) {
      return RetErrMsg(GC_ERR_OUT_OF_MEMORY,
                       "AnnounceBuffer: failed to prepare the buffer for streaming");
    }
  }
  try {
    // The buffer joins the pool only after every step that can fail, so a failure leaves the pool
    // unchanged.
    announced_pool_.push_back(buffer);
  } catch (const std::bad_alloc&) {
    return RetErrDirect(GC_ERR_OUT_OF_MEMORY);
  }
  TLLOG(kChannel, TLLOG_INFO,
        "Announcing buffer" << (base != nullptr ? " (consumer allocated)" : " (producer allocated)")
                            << ", size " << size << " bytes"
                            << ", user ptr " << user_ptr << ", log-id " << buffer->GetSimpleID());
  // The out parameter is written only on success.
  out = buffer;
  return RetOK();
}

// Undoes an announce when a later step of the caller fails. A buffer no longer in the pool is
// ignored.
void GenTLDataStream::OnBufferAnnounceFailure(const SharedPointer<GenTLBuffer>& buffer) {
  ScopeLock<GenTLHandle> lock(*this);
  auto it = FindAnnounced(buffer.get());
  if (it == announced_pool_.end()) return;
  MORLO_ASSERT_MSG(!buffer->IsQueued(), "!buffer->IsQueued ()");
  announced_pool_.erase(it);
}

GC_ERROR GenTLDataStream::RevokeBufferBeingClosed(const SharedPointer<GenTLBuffer>& buffer,
                                                  void** base, void** user_ptr) {
  ScopeLock<GenTLHandle> lock(*this);
  // Revoking during acquisition follows the same branding rule as announcing.
  if (stream_info_.acquisition_started.load() && !GetBranding()->AllowAnnounceDuringAcq()) {
    return RetErrMsg(GC_ERR_BUSY,
                     "RevokeBuffer: revoking buffers during acquisition not supported");
  }
  auto it = FindAnnounced(buffer.get());
  // A null buffer finds no entry and gets the same answer as an unknown one.
  if (!buffer || it == announced_pool_.end()) {
    return RetErrMsg(GC_ERR_INVALID_HANDLE,
                     "RevokeBuffer: no such buffer object exists within  this stream.");
  }
  if (buffer->IsQueued())
    return RetErrMsg(GC_ERR_BUSY, "RevokeBuffer: attempt to revoke a queued buffer.");
  TLLOG(kChannel, TLLOG_INFO, "Revoking buffer " << buffer->GetSimpleID());
  announced_pool_.erase(it);
  // For memory the buffer allocated itself the base is reported as null, since that memory goes
  // away with the buffer.
  if (base != nullptr) *base = buffer->HasOwnAllocatedMemory() ? nullptr : buffer->GetBasePtr();
  if (user_ptr != nullptr) *user_ptr = buffer->GetUserPtr();
  return RetOK();
}

// ---- Buffers and queues ----

std::vector<SharedPointer<GenTLBuffer>>::iterator GenTLDataStream::FindAnnounced(
    const GenTLBuffer* buffer) {
  // This is a linear search by identity; the pool is small and kept in announce order.
  return std::find_if(
      announced_pool_.begin(), announced_pool_.end(),
      [buffer](const SharedPointer<GenTLBuffer>& announced) { return announced.get() == buffer; });
}

// Compares handles against each announced buffer. An unknown handle gives an empty pointer, which
// the callers answer with INVALID_HANDLE.
SharedPointer<GenTLBuffer> GenTLDataStream::GetAnnouncedBuffer(BUFFER_HANDLE handle) {
  ScopeLock<GenTLHandle> lock(*this);
  for (const SharedPointer<GenTLBuffer>& buffer : announced_pool_) {
    if (GenTLBuffer::ToHandle(buffer.get()) == handle) return buffer;
  }
  return SharedPointer<GenTLBuffer>();
}

GC_ERROR GenTLDataStream::GetBufferID(uint32_t index, BUFFER_HANDLE* buffer) {
  ScopeLock<GenTLHandle> lock(*this);
  // The index is checked before the output pointer, so a bad index wins over a null pointer.
  if (index >= announced_pool_.size()) {
    return RetErrMsg(GC_ERR_INVALID_INDEX,
                     "GetBufferID: invalid buffer index, exceeding number of buffers");
  }
  if (buffer == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetBufferID: invalid buffer handle pointer.");
  *buffer = GenTLBuffer::ToHandle(announced_pool_[index].get());
  return RetOK();
}

GC_ERROR GenTLDataStream::QueueBuffer(BUFFER_HANDLE handle) {
  ScopeLock<GenTLHandle> lock(*this);
  if (non_functional_.load()) {
    std::string reason;
    {
      // The reason is copied under its own mutex and then appended after a space; an empty reason
      // adds nothing.
      std::lock_guard<std::mutex> guard(failure_mutex_);
      reason = failure_reason_;
    }
    return RetErrMsg(GC_ERR_ACCESS_DENIED,
                     "QueueBuffer: the stream is marked as non-functional, check and reopen the "
                     "device." +
                         (reason.empty() ? std::string() : " " + reason));
  }
  SharedPointer<GenTLBuffer> buffer = GetAnnouncedBuffer(handle);
  if (!buffer) return RetErrMsg(GC_ERR_INVALID_HANDLE, kNotAnnouncedText);
  ScopeLock<GenTLHandle> buffer_lock(*buffer);
  // A buffer can be queued only once until it is delivered or discarded.
  if (buffer->IsQueued())
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE, "QueueBuffer: the buffer is already queued");
  QueueBufferHelper(buffer.get());
  return RetOK();
}

// While streaming, the buffer goes straight to the engine; otherwise it waits in the input pool
// for ScheduleAllBuffersForAcquisition. `already_queued` skips the flag change for buffers that
// kept it, such as those handed back by the event.
void GenTLDataStream::QueueBufferHelper(GenTLBuffer* buffer, bool already_queued) {
  if (!already_queued) buffer->SetQueuedStatus(true);
  if (stream_info_.is_streaming.load()) {
    buffer->SetScheduledStatus(true);
    ScheduleBufferForAcquisition(buffer);
  } else {
    queued_pool_.push_back(buffer);
  }
}

void GenTLDataStream::SetStreaming(bool streaming) {
  // The flag changes under the same mutex OnNewBufferDiscarded checks it under, so a buffer
  // discarded during a start or stop is either rescheduled or parked, not both.
  std::lock_guard<std::mutex> guard(returned_mutex_);
  stream_info_.is_streaming = streaming;
}

// Called by the new-buffer event without the stream lock. While streaming, the buffer goes back to
// the engine at once. Otherwise it is parked until TakeBackReturnedBuffers.
void GenTLDataStream::OnNewBufferDiscarded(GenTLBuffer* buffer) {
  std::lock_guard<std::mutex> guard(returned_mutex_);
  if (stream_info_.is_streaming.load()) {
    RescheduleBuffer(buffer);
  } else {
    returned_.push_back(buffer);
  }
}

void GenTLDataStream::TakeBackReturnedBuffers() {
  std::deque<GenTLBuffer*> returned;
  {
    std::lock_guard<std::mutex> guard(returned_mutex_);
    // Swapping under the mutex and working on the copy keeps buffer locks from being taken while
    // the mutex is held.
    returned.swap(returned_);
  }
  for (GenTLBuffer* buffer : returned) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    // A handed-back buffer keeps its queued flag but loses its old fill before it is queued again.
    buffer->ClearTransferResults();
    QueueBufferHelper(buffer, /*already_queued=*/true);
  }
}

GenTLBuffer* GenTLDataStream::TakeUndeliveredBufferForRefill() {
  // Refilling undelivered buffers happens only in the oldest-first-overwrite mode.
  if (buffer_handling_mode_.load() != BUFHMODE_OLDEST_FIRST_OVERWRITE) return nullptr;
  GenTLBuffer* buffer = new_buffer_evt_->TakeOldestForRefill();
  if (buffer == nullptr) return nullptr;
  buffer->ClearTransferResults();
  buffer->SetScheduledStatus(true);
  // The overwritten fill will never reach the consumer, so it counts as dropped and no longer as
  // acquired. For example, 5 acquired becomes 4 with one more dropped, and the count never goes
  // below 0.
  ++stream_info_.num_dropped;
  const uint64_t acquired = stream_info_.num_acquired.load();
  if (acquired > 0) stream_info_.num_acquired = acquired - 1;
  TLLOG(kChannel, TLLOG_DEBUG, "Refilling the oldest undelivered buffer, no buffers available");
  return buffer;
}

void GenTLDataStream::ReportStreamError(GC_ERROR code, const std::string& text) {
  // If the error event cannot hold the entry, the text is at least logged.
  if (!err_evt_->AddErrorEvent(code, text))
    TLLOG(kChannel, TLLOG_ERROR, "Out of memory for the error event: " << text);
}

void GenTLDataStream::ReturnBufToInputPool(GenTLBuffer* buffer) {
  // Auxiliary buffers carry no queued flag. A consumer buffer coming back from the engine must
  // still be queued.
  if (buffer->IsAuxiliary()) {
    aux_queued_pool_.push_back(buffer);
  } else {
    MORLO_ASSERT_MSG(buffer->IsQueued(), "buffer->IsQueued ()");
    queued_pool_.push_back(buffer);
  }
}

void GenTLDataStream::ScheduleAllBuffersForAcquisition() {
  // This does nothing until streaming starts; consumer buffers are handed over before auxiliary
  // ones, and both pools end empty.
  if (!stream_info_.is_streaming.load()) return;
  for (GenTLBuffer* buffer : queued_pool_) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    buffer->SetScheduledStatus(true);
    ScheduleBufferForAcquisition(buffer);
  }
  queued_pool_.clear();
  for (GenTLBuffer* buffer : aux_queued_pool_) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    buffer->SetScheduledStatus(true);
    ScheduleBufferForAcquisition(buffer);
  }
  aux_queued_pool_.clear();
}

void GenTLDataStream::QueueAllUnqueuedBuffers() {
  // Already queued buffers are left alone, so this never trips the double-queue assertion.
  for (const SharedPointer<GenTLBuffer>& buffer : announced_pool_) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    if (!buffer->IsQueued()) QueueBufferHelper(buffer.get());
  }
}

void GenTLDataStream::DiscardAllQueuedBuffers() {
  // Handed-back buffers are pulled into the input pool first so they are discarded along with the
  // rest.
  TakeBackReturnedBuffers();
  new_buffer_evt_->Flush();
  for (GenTLBuffer* buffer : queued_pool_) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    buffer->ClearTransferResults();
    // Unqueuing ends the buffer's cycle. It returns only through QueueBuffer or a flush to input.
    buffer->SetQueuedStatus(false);
  }
  queued_pool_.clear();
}

GC_ERROR GenTLDataStream::FlushQueue(ACQ_QUEUE_TYPE operation) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      TakeBackReturnedBuffers();
      // Buffers move in input order, from the front, one at a time.
      while (!queued_pool_.empty()) {
        GenTLBuffer* buffer = queued_pool_.front();
        {
          ScopeLock<GenTLHandle> buffer_lock(*buffer);
          buffer->ClearTransferResults();
        }
        // The entry is added before the buffer leaves the input pool: should memory run out, the
        // buffer stays where it was.
        try {
          if (!new_buffer_evt_->AddNewBufferEvent(GenTLBuffer::ToHandle(buffer),
                                                  buffer->GetUserPtr())) {
            return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "FlushQueue: the output queue is full");
          }
        } catch (const std::bad_alloc&) {
          return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "FlushQueue: the output queue is full");
        }
        queued_pool_.pop_front();
      }
      return RetOK();
    case ACQ_QUEUE_OUTPUT_DISCARD:
      // Only the output queue is emptied. The input pool and the engine keep their buffers.
      new_buffer_evt_->Flush();
      return RetOK();
    case ACQ_QUEUE_ALL_TO_INPUT:
      // While acquiring, the buffers go straight to the engine and the acquisition goes on.
      new_buffer_evt_->Flush();
      TakeBackReturnedBuffers();
      QueueAllUnqueuedBuffers();
      return RetOK();
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      // The non-functional state is checked before any buffer is queued, so a refusal leaves every
      // buffer as it was.
      if (non_functional_.load()) {
        return RetErrMsg(GC_ERR_ACCESS_DENIED,
                         "FlushQueue (unqueued to input): the stream is marked as non-functional, "
                         "check and reopen the device.");
      }
      QueueAllUnqueuedBuffers();
      // While streaming, the newly queued buffers reach the engine at once.
      ScheduleAllBuffersForAcquisition();
      return RetOK();
    case ACQ_QUEUE_ALL_DISCARD:
      // The engine holds buffers until the acquisition stops; discarding them under it would
      // either end the acquisition behind the consumer's back or leave buffers in two places.
      if (stream_info_.acquisition_started.load()) {
        return RetErrMsg(GC_ERR_BUSY,
                         "FlushQueue (discard all): the acquisition is started; stop it "
                         "(DSStopAcquisition) before discarding the buffers");
      }
      DiscardAllQueuedBuffers();
      return RetOK();
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "FlushQueue: unknown queue flush operation requested");
  }
}

// ---- Buffer queries ----

GC_ERROR GenTLDataStream::GetBufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd,
                                        INFO_DATATYPE* type, void* out, size_t* size) {
  // Each buffer query requires the handle to be announced in this stream before it is passed on to
  // the buffer.
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLBuffer> buffer = GetAnnouncedBuffer(handle);
  if (!buffer) return RetErrMsg(GC_ERR_INVALID_HANDLE, kNotAnnouncedText);
  return buffer->GetBufferInfo(cmd, type, out, size);
}

GC_ERROR GenTLDataStream::GetBufferChunkData(BUFFER_HANDLE handle, SINGLE_CHUNK_DATA* chunks,
                                             size_t* num_chunks) {
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLBuffer> buffer = GetAnnouncedBuffer(handle);
  if (!buffer) return RetErrMsg(GC_ERR_INVALID_HANDLE, kNotAnnouncedText);
  return buffer->GetBufferChunkData(chunks, num_chunks);
}

GC_ERROR GenTLDataStream::GetNumBufferParts(BUFFER_HANDLE handle, uint32_t* num_parts) {
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLBuffer> buffer = GetAnnouncedBuffer(handle);
  if (!buffer) return RetErrMsg(GC_ERR_INVALID_HANDLE, kNotAnnouncedText);
  return buffer->GetNumBufferParts(num_parts);
}

GC_ERROR GenTLDataStream::GetBufferPartInfo(BUFFER_HANDLE handle, uint32_t part,
                                            BUFFER_PART_INFO_CMD cmd, INFO_DATATYPE* type,
                                            void* out, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLBuffer> buffer = GetAnnouncedBuffer(handle);
  if (!buffer) return RetErrMsg(GC_ERR_INVALID_HANDLE, kNotAnnouncedText);
  return buffer->GetBufferPartInfo(part, cmd, type, out, size);
}

// ---- Start and stop ----

size_t GenTLDataStream::GuessPayloadSize() const {
  // Returns the largest announced size, or 0 with none. It sizes the auxiliary buffers when the
  // payload size is unknown.
  size_t largest = 0;
  for (const SharedPointer<GenTLBuffer>& buffer : announced_pool_)
    largest = std::max(largest, buffer->GetSize());
  return largest;
}

// Trims the list to `count`, grows the survivors to `size` (they never shrink) and creates the
// missing buffers. All of them then go into the auxiliary input pool. On failure it returns false
// with the list possibly part-built. Callers then call it with 0 and 0, which empties both the
// list and the pool.
bool GenTLDataStream::ConfigureAuxBuffers(uint32_t count, size_t size) {
  MORLO_ASSERT_MSG(!stream_info_.acquisition_started.load(), "!stream_info.acquisition_started");
  aux_queued_pool_.clear();
  if (aux_buffers_.size() > count) aux_buffers_.resize(count);
  for (const SharedPointer<GenTLBuffer>& aux : aux_buffers_) {
    if (!aux->ResizeAuxBuffer(size)) return false;
  }
  try {
    while (aux_buffers_.size() < count) {
      SharedPointer<GenTLBuffer> aux = CreateBuffer(nullptr, size, nullptr, true);
      if (!aux) return false;
      aux->PostConstruct();
      aux_buffers_.push_back(aux);
    }
    for (const SharedPointer<GenTLBuffer>& aux : aux_buffers_)
      aux_queued_pool_.push_back(aux.get());
  } catch (const std::bad_alloc&) {
    aux_queued_pool_.clear();
    return false;
  }
  return true;
}

GC_ERROR GenTLDataStream::StartAcquisition(ACQ_START_FLAGS flags, uint64_t num_to_acquire) {
  ScopeLock<GenTLHandle> lock(*this);
  TLLOG(kChannel, TLLOG_INFO, "Acquisition start requested");
  if (stream_info_.acquisition_started.load()) {
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE, "StartAcquisition: acquisition already started");
  }
  MORLO_ASSERT_MSG(!stream_info_.is_streaming.load(), "!stream_info.is_streaming");
  if (flags != ACQ_START_FLAGS_DEFAULT) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "StartAcquisition: the requested acquisition start flag(s) not implemented");
  }
  // The requested count is stored even when the start is refused later on.
  if (num_to_acquire == 0) {
    return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                     "StartAcquisition: the consumer requested to acquire zero buffers");
  }
  stream_info_.num_to_acquire = num_to_acquire;
  stream_info_.num_acquired = 0;
  if (announced_pool_.empty()) {
    return RetErrMsg(GC_ERR_INVALID_BUFFER,
                     "StartAcquisition: no buffers announced, nothing to be acquired");
  }
  // The engine's own conditions first: it knows better than a payload of 0 why it cannot start.
  const GC_ERROR configured = ConfigureStream();
  if (configured != GC_ERR_SUCCESS) return RetRethrow(configured);
  size_t payload = 0;
  // Only a payload size the stream knows is checked, and every announced buffer must hold it.
  if (KnowsPayloadSize()) {
    payload = PayloadSize();
    if (payload == 0) {
      return RetErrMsg(GC_ERR_ERROR,
                       "StartAcquisition: the reported stream payload size is zero, nothing to be "
                       "acquired");
    }
    for (const SharedPointer<GenTLBuffer>& buffer : announced_pool_) {
      if (buffer->GetSize() < payload) {
        return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                         "StartAcquisition: one or more of the announced buffers are smaller than "
                         "required");
      }
    }
  }
  for (const SharedPointer<GenTLBuffer>& buffer : announced_pool_) {
    ScopeLock<GenTLHandle> buffer_lock(*buffer);
    // Every announced buffer is prepared, queued or not, so queuing one during acquisition needs
    // no extra step.
    if (!PrepareBufferForStreaming(buffer.get())) {
      return RetErrMsg(GC_ERR_OUT_OF_MEMORY,
                       "StartAcquisition: failed to prepare the buffers for streaming");
    }
  }
  const size_t aux_size = payload != 0 ? payload : GuessPayloadSize();
  if (!ConfigureAuxBuffers(num_aux_buffers_, aux_size)) {
    TLLOG(kChannel, TLLOG_WARNING,
          "StartAcquisition: failed to create required auxiliary buffers, continuing without aux "
          "buffers");
    // A failure to get auxiliary buffers is not fatal; the acquisition runs without them.
    ConfigureAuxBuffers(0, 0);
  }
  for (const SharedPointer<GenTLBuffer>& aux : aux_buffers_) {
    bool prepared = false;
    {
      ScopeLock<GenTLHandle> buffer_lock(*aux);
      prepared = PrepareBufferForStreaming(aux.get());
    }
    if (!prepared) {
      TLLOG(kChannel, TLLOG_WARNING,
            "StartAcquisition: failed to prepare aux buffersfor streaming, continuing without aux "
            "buffers");
      ConfigureAuxBuffers(0, 0);
      break;
    }
  }
  const GC_ERROR started = StartStream();
  if (started != GC_ERR_SUCCESS) return RetRethrow(started);

  // Before streaming, handed-back buffers return to the input pool and are scheduled with the
  // others below.
  TakeBackReturnedBuffers();
  const GC_ERROR armed = ArmAcquisitionEngine();
  if (armed != GC_ERR_SUCCESS) {
    // The engine left its reason for the consumer; nothing has been handed to it yet.
    StopStream();
    return RetRethrow(armed);
  }
  // The flag must be set first, or ScheduleAllBuffersForAcquisition would return without handing
  // anything over.
  SetStreaming(true);
  ScheduleAllBuffersForAcquisition();
  if (!acq_thread_.CreateThread()) {
    // Without its thread the stream would never deliver: undo the start and say so.
    SetStreaming(false);
    StopStream();
    AbortAcquisitionEngine();
    std::vector<GenTLBuffer*> released;
    ReleaseScheduledBuffers(released);
    for (GenTLBuffer* buffer : released) {
      buffer->SetScheduledStatus(false);
      ReturnBufToInputPool(buffer);
    }
    aux_queued_pool_.clear();
    TakeBackReturnedBuffers();
    return RetErrMsg(GC_ERR_RESOURCE_EXHAUSTED,
                     "StartAcquisition: the acquisition thread could not be started");
  }
  // The output side is told only after the thread runs.
  new_buffer_evt_->OnAcquisitionStart();
  TLLOG(kChannel, TLLOG_INFO, "Acquisition started");
  // The started flag is set last, so every failure above leaves the stream stopped.
  stream_info_.acquisition_started = true;
  return RetOK();
}

GC_ERROR GenTLDataStream::StopAcquisition(ACQ_STOP_FLAGS flags) {
  ScopeLock<GenTLHandle> lock(*this);
  TLLOG(kChannel, TLLOG_INFO, "Acquisition stop requested");
  if (!stream_info_.acquisition_started.load()) {
    // With the branding's tolerance, a second stop is a success.
    if (GetBranding()->TolerateDoubleStopAcq()) return RetOK();
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE,
                     "StopAcquisition: attempt to stop acquisition when it is not started");
  }
  if (!DoStopAcquisition())
    return RetErrMsg(GC_ERR_IO, "StopAcquisition: failed to stop the streaming");
  // A consumer thread still waiting for new buffers of a failed stream hears of it once more.
  if (non_functional_.load()) new_buffer_evt_->RenewFailureNotice();
  // The flags are checked only after the stop, so an unknown flag still stops the acquisition and
  // then reports NOT_IMPLEMENTED.
  if (flags != ACQ_STOP_FLAGS_DEFAULT && flags != ACQ_STOP_FLAGS_KILL) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "StopAcquisition: the requested acquisition stop flag(s) not implemented");
  }
  TLLOG(kChannel, TLLOG_INFO, "Acquisition stopped");
  return RetOK();
}

// Runs in a fixed order. It clears the started flag, then clears streaming so discarded buffers
// are parked rather than rescheduled, then stops the device, aborts the engine and joins the
// thread. Only then are the engine's buffers collected and returned to the input pool. It returns
// false only when StopStream failed; the rest runs anyway.
bool GenTLDataStream::DoStopAcquisition() {
  stream_info_.acquisition_started = false;
  bool result = true;
  if (stream_info_.is_streaming.load()) {
    SetStreaming(false);
    if (!StopStream()) {
      result = false;
      TLLOG(kChannel, TLLOG_ERROR, "Failed to stop streaming on the device");
    }
  }
  AbortAcquisitionEngine();
  if (acq_thread_.IsStarted()) acq_thread_.JoinThread();
  std::vector<GenTLBuffer*> released;
  ReleaseScheduledBuffers(released);
  for (GenTLBuffer* buffer : released) {
    buffer->SetScheduledStatus(false);
    ReturnBufToInputPool(buffer);
  }
  // Auxiliary buffers do not wait in a pool between acquisitions. They stay only in the auxiliary
  // list until the next start.
  aux_queued_pool_.clear();
  TakeBackReturnedBuffers();
  return result;
}

// ---- Info ----

GC_ERROR GenTLDataStream::GetStreamInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                        size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (cmd) {
    case STREAM_INFO_ID:
      return ReportStringInfo(type, buffer, size, stream_id_);
    case STREAM_INFO_NUM_DELIVERED:
      return ReportUint64Info(type, buffer, size, new_buffer_evt_->GetNumDelivered());
    case STREAM_INFO_NUM_UNDERRUN:
      return ReportUint64Info(
          type, buffer, size,
          stream_info_.num_dropped.load() + GetCounterValue(STREAM_COUNTER_UNDERRUN));
    case STREAM_INFO_NUM_ANNOUNCED:
      return ReportSizetInfo(type, buffer, size, announced_pool_.size());
    case STREAM_INFO_NUM_QUEUED: {
      // Handed-back buffers are pulled in first so they are counted as queued.
      TakeBackReturnedBuffers();
      return ReportSizetInfo(
          type, buffer, size,
          queued_pool_.size() + static_cast<size_t>(GetCounterValue(STREAM_COUNTER_QUEUED)));
    }
    case STREAM_INFO_NUM_AWAIT_DELIVERY:
      return ReportSizetInfo(type, buffer, size, new_buffer_evt_->GetQueueSize());
    case STREAM_INFO_NUM_STARTED:
      return ReportUint64Info(type, buffer, size, GetCounterValue(STREAM_COUNTER_STARTED));
    case STREAM_INFO_PAYLOAD_SIZE:
      // A stream that leaves the payload to the remote device has no size of its own to report.
      if (!ModifiesPayload()) {
        return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                         "GetStreamInfo: the payload size of this data stream is not modified by "
                         "the producer, PayloadSize of the remote device should be used.");
      }
      return ReportSizetInfo(type, buffer, size, PayloadSize());
    case STREAM_INFO_IS_GRABBING:
      return ReportBool8Info(type, buffer, size, stream_info_.is_streaming.load());
    case STREAM_INFO_DEFINES_PAYLOADSIZE:
      return ReportBool8Info(type, buffer, size, ModifiesPayload());
    case STREAM_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, GetBranding()->TLTypeName());
    case STREAM_INFO_NUM_CHUNKS_MAX:
      return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                       "GetStreamInfo: the max number of chunks is unknown, the chunk layout is "
                       "device specific.");
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
      // One announced buffer is enough, and buffers need no particular alignment.
      return ReportSizetInfo(type, buffer, size, 1);
    case STREAM_INFO_BUF_ALIGNMENT:
      return ReportSizetInfo(type, buffer, size, 1);
    default:
      // Commands from the custom range on go to the overridable handler; the default refuses them.
      if (cmd >= STREAM_INFO_CUSTOM_ID) return GetStreamInfoCustom(cmd, type, buffer, size);
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetStreamInfo: unknown stream info command requested");
  }
}

size_t GenTLDataStream::PayloadSize() const {
  // Reached only by a stream that reports a known payload size but gives no size; it answers 0.
  MORLO_ASSERT_MSG(false, "Stream payload size query not properly overriden");
  return 0;
}

GC_ERROR GenTLDataStream::GetStreamInfoCustom(STREAM_INFO_CMD /*cmd*/, INFO_DATATYPE* /*type*/,
                                              void* /*buffer*/, size_t* /*size*/) const {
  return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "GetStreamInfo: unknown stream info command requested");
}

// ---- Registers ----

GC_ERROR GenTLDataStream::DoReadRegister(uint32_t id, std::string& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegStreamID:
      value = stream_id_;
      break;
    case kRegDescription:
      value = GetBranding()->XMLFileDataStream();
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLDataStream::DoReadRegister(uint32_t id, uint32_t& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegAnnouncedBufferCount:
      value = static_cast<uint32_t>(announced_pool_.size());
      break;
    case kRegAnnounceBufferMinimum:
      value = 1;
      break;
    case kRegBufferHandlingMode:
      value = buffer_handling_mode_.load();
      break;
    case kRegAcquisitionActive:
      value = stream_info_.acquisition_started.load() ? 1 : 0;
      break;
    case kRegModifiesPayload:
      value = ModifiesPayload() ? 1 : 0;
      break;
    case kRegPayloadSize:
      // The feature is unavailable when the remote device defines the payload size.
      if (!ModifiesPayload() || !KnowsPayloadSize()) {
        return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                         "ReadPort: the payload size of this data stream is not modified by the "
                         "producer, PayloadSize of the remote device should be used.");
      }
      value = static_cast<uint32_t>(PayloadSize());
      break;
    case kRegSchedulingPolicyImpl:
      value = SimpleThread::SupportsSchedulingPolicy() ? 1 : 0;
      break;
    case kRegAuxBufferCount:
      value = num_aux_buffers_;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

// Reads the live thread values and stores them as the requested ones, so a later apply keeps them.
// If the query fails, the last requested value is returned, which may still be the not-yet-known
// marker.
int32_t GenTLDataStream::ReadThreadParameter(bool policy) {
  int current_policy = 0;
  int current_priority = 0;
  if (!acq_thread_.GetPriority(current_policy, current_priority)) {
    TLLOG(kChannel, TLLOG_ERROR, "Failed to query thread priority parameters");
    return policy ? requested_policy_ : requested_priority_;
  }
  if (policy) {
    requested_policy_ = current_policy;
    return requested_policy_;
  }
  requested_priority_ = current_priority;
  return requested_priority_;
}

GC_ERROR GenTLDataStream::DoReadRegister(uint32_t id, int32_t& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegSchedulingPolicy:
      value = ReadThreadParameter(true);
      break;
    case kRegThreadPriority:
      value = ReadThreadParameter(false);
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

void GenTLDataStream::ApplyThreadPriority() {
  const bool policies = SimpleThread::SupportsSchedulingPolicy();
  // Parameters never written are filled from the thread's current values, so applying a priority
  // alone keeps the current policy. For example, with priority 10 written and the policy unknown,
  // it sets the current policy with priority 10. The policy is left alone on platforms without
  // scheduling policies.
  if (requested_priority_ == kNotYetKnown || (requested_policy_ == kNotYetKnown && policies)) {
    int current_policy = 0;
    int current_priority = 0;
    if (acq_thread_.GetPriority(current_policy, current_priority)) {
      if (requested_priority_ == kNotYetKnown) requested_priority_ = current_priority;
      if (requested_policy_ == kNotYetKnown && policies) requested_policy_ = current_policy;
    }
  }
  if (!acq_thread_.SetPriority(requested_policy_, requested_priority_))
    TLLOG(kChannel, TLLOG_ERROR, "Failed to configure thread priority parameters");
}

GC_ERROR GenTLDataStream::DoWriteRegister(uint32_t id, uint32_t value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegBufferHandlingMode:
      // Mode values run from 0 up to, but not including, BUFHMODE_LAST.
      if (value >= BUFHMODE_LAST) {
        return RetErrMsg(GC_ERR_INVALID_VALUE,
                         "Trying to set an unknown buffer handling mode value");
      }
      if (stream_info_.acquisition_started.load()) {
        return RetErrMsg(GC_ERR_ACCESS_DENIED,
                         "Cannot change the buffer handling mode during active acquisition");
      }
      buffer_handling_mode_ = value;
      break;
    case kRegApplyPriority:
      ApplyThreadPriority();
      break;
    case kRegAuxBufferCount:
      // The limit is the smaller of the two maxima. A new count takes effect at the next start and
      // returns to the branding default at the next open.
      if (value > std::min(max_aux_bufs, MaxAuxBuffers())) {
        return RetErrMsg(GC_ERR_INVALID_VALUE,
                         "The requested number of auxiliary buffers is out of valid range");
      }
      if (stream_info_.acquisition_started.load()) {
        return RetErrMsg(GC_ERR_ACCESS_DENIED,
                         "Cannot change the number of auxiliary buffers during active acquisition");
      }
      num_aux_buffers_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

// These writes only store the request; the thread changes when the apply-priority register is
// written.
GC_ERROR GenTLDataStream::DoWriteRegister(uint32_t id, int32_t value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegSchedulingPolicy:
      requested_policy_ = value;
      break;
    case kRegThreadPriority:
      requested_priority_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}
