/*
 * Implements the error and new-buffer event kinds: adding entries to the queue, copying an entry
 * into a consumer buffer in DoGetData, and decoding such a copy again in GetDataInfo. An error
 * entry is laid out as the message and its terminating zero, followed by four little-endian code
 * bytes when the code is other than GC_ERR_ERROR. AddErrorEvent truncates the message so that the
 * whole record fits kMaxEventSize. A new-buffer entry is an S_EVENT_NEW_BUFFER record; delivering
 * or flushing it clears the buffer's queued status, and discarding it hands the buffer to a
 * discard sink when one is set.
 */
#include "GenTLStandardEvents.h"

#include <string.h>

#include <new>

#include "ErrorHandling.h"
#include "GenTLBuffer.h"
#include "InfoCommandHandling.h"

namespace {
constexpr const char* kBufferTooSmallText =
    "EventGetData: the buffer is too small to hold the data.";
constexpr const char* kInvalidEventBufferText = "GetEventDataInfo: invalid event buffer passed";
constexpr const char* kUnknownDataInfoText =
    "GetEventDataInfo: unknown event data info command requested";
}  // namespace

// Error event.

namespace {
// Bytes of the code behind the message's zero, for entries with a code other than GC_ERR_ERROR.
constexpr size_t kCodeBytes = sizeof(int32_t);

// Fixed little-endian order, independent of the host: code 0x01020304 is stored as 04 03 02 01,
// and LoadCode reverses this.
void StoreCode(GC_ERROR code, unsigned char* out) {
  const uint32_t bits = static_cast<uint32_t>(code);
  for (size_t i = 0; i < kCodeBytes; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

GC_ERROR LoadCode(const unsigned char* in) {
  uint32_t bits = 0;
  for (size_t i = 0; i < kCodeBytes; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<GC_ERROR>(bits);
}
}  // namespace

bool GenTLErrorEvent::AddErrorEvent(const std::string& text) {
  return AddErrorEvent(GC_ERR_ERROR, text);
}

bool GenTLErrorEvent::AddErrorEvent(GC_ERROR code, const std::string& text) {
  try {
    ErrorEventData_ entry;
    // Leaves one byte for the terminating zero and, with a specific code, four for the code;
    // substr keeps a shorter text whole.
    const size_t room = kMaxEventSize - 1 - (code == GC_ERR_ERROR ? 0 : kCodeBytes);
    entry.message = text.substr(0, room);
    entry.code = code;
    return AddEventData(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

GC_ERROR GenTLErrorEvent::DoGetData(const ErrorEventData_& entry, void* buffer, size_t* size) {
  const size_t text_bytes = entry.message.size() + 1;
  // Message "abc" with a code other than GC_ERR_ERROR needs 4 + 4 = 8 bytes, with GC_ERR_ERROR
  // only 4. A smaller *size fails and leaves both the buffer and *size untouched.
  const size_t needed = text_bytes + (entry.code == GC_ERR_ERROR ? 0 : kCodeBytes);
  if (*size < needed) return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, kBufferTooSmallText);
  memcpy(buffer, entry.message.c_str(), text_bytes);
  if (needed > text_bytes) StoreCode(entry.code, static_cast<unsigned char*>(buffer) + text_bytes);
  *size = needed;
  return RetOK();
}

GC_ERROR GenTLErrorEvent::GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                                      INFO_DATATYPE* type, void* buffer, size_t* size) const {
  // A data_size above kMaxEventSize leaves end null, so EVENT_DATA_VALUE then fails and
  // EVENT_DATA_ID reports GC_ERR_ERROR.
  if (data == nullptr || data_size == 0)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, kInvalidEventBufferText);
  // The message must end within the data the consumer passed; nothing beyond it is read.
  const void* end = data_size > kMaxEventSize ? nullptr : memchr(data, 0, data_size);
  // The code stands behind the message's zero when the data holds it; GC_ERR_ERROR otherwise.
  const auto code_of = [data, data_size, end]() -> GC_ERROR {
    if (end == nullptr) return GC_ERR_ERROR;
    const size_t text_bytes = static_cast<const char*>(end) - static_cast<const char*>(data) + 1;
    // For a 3-character message, text_bytes is 4, and the code is read only when data_size is at
    // least 8.
    if (data_size < text_bytes + kCodeBytes) return GC_ERR_ERROR;
    return LoadCode(static_cast<const unsigned char*>(data) + text_bytes);
  };
  switch (cmd) {
    case EVENT_DATA_ID:
      return ReportInt32Info(type, buffer, size, code_of());
    case EVENT_DATA_VALUE:
      if (end == nullptr)
        return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                         "GetEventDataInfo: corrupted event buffer passed");
      return ReportStringInfo(type, buffer, size, std::string(static_cast<const char*>(data)));
    case EVENT_DATA_NUMID:
      // The code is sign-extended through int64_t before it becomes unsigned, so a code of -1
      // reports 0xFFFFFFFFFFFFFFFF.
      return ReportUint64Info(type, buffer, size, static_cast<uint64_t>(int64_t{code_of()}));
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kUnknownDataInfoText);
  }
}

// New-buffer event.

bool GenTLNewBufferEvent::AddNewBufferEvent(BUFFER_HANDLE buffer, void* user_ptr) {
  std::vector<BUFFER_HANDLE> returned;
  // A plain append has no use for returned handles, so a local vector takes them.
  return AddNewBufferEvent(buffer, user_ptr, EVTQ_APPEND, returned);
}

bool GenTLNewBufferEvent::AddNewBufferEvent(BUFFER_HANDLE buffer, void* user_ptr,
                                            EvtQModification modification,
                                            std::vector<BUFFER_HANDLE>& returned_buffers) {
  MORLO_ASSERT_MSG(returned_buffers.empty(), "returned_buffers.empty ()");
  S_EVENT_NEW_BUFFER entry;
  entry.BufferHandle = buffer;
  entry.pUserPointer = user_ptr;
  try {
    // The lambda gives AddEventData the handle of an entry, the form in which returned_buffers
    // holds them.
    return AddEventData(entry, modification, returned_buffers,
                        [](const S_EVENT_NEW_BUFFER& old) { return old.BufferHandle; });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

GC_ERROR GenTLNewBufferEvent::DoGetData(const S_EVENT_NEW_BUFFER& entry, void* buffer,
                                        size_t* size) {
  if (*size < sizeof(S_EVENT_NEW_BUFFER))
    return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, kBufferTooSmallText);
  memcpy(buffer, &entry, sizeof(S_EVENT_NEW_BUFFER));
  *size = sizeof(S_EVENT_NEW_BUFFER);
  // The buffer is marked as no longer queued only after a successful copy; a too-small consumer
  // buffer leaves its status unchanged.
  GenTLBuffer::FromHandle(entry.BufferHandle)->SetQueuedStatus(false);
  return RetOK();
}

void GenTLNewBufferEvent::DoFlushQueueEntry(const S_EVENT_NEW_BUFFER& entry) {
  GenTLBuffer::FromHandle(entry.BufferHandle)->SetQueuedStatus(false);
}

void GenTLNewBufferEvent::DoDiscardQueueEntry(const S_EVENT_NEW_BUFFER& entry) {
  // Without a sink, a discarded entry is handled like a flushed one; with a sink, the buffer goes
  // to the sink and its queued status is left as it is.
  if (discard_sink_ == nullptr) {
    DoFlushQueueEntry(entry);
    return;
  }
  discard_sink_->OnNewBufferDiscarded(GenTLBuffer::FromHandle(entry.BufferHandle));
}

void GenTLNewBufferEvent::SetDiscardSink(DiscardSink* sink) {
  WithQueueLocked([this, sink] { discard_sink_ = sink; });
}

GenTLBuffer* GenTLNewBufferEvent::TakeOldestForRefill() {
  S_EVENT_NEW_BUFFER entry{};
  // Returns null when TakeOldestEntry yields no entry.
  return TakeOldestEntry(entry) ? GenTLBuffer::FromHandle(entry.BufferHandle) : nullptr;
}

void GenTLNewBufferEvent::DeepOverwriteQueueEntry(S_EVENT_NEW_BUFFER& target,
                                                  const S_EVENT_NEW_BUFFER& source) {
  // The target entry keeps its own handle; only the buffer contents are copied from the source
  // entry's buffer.
  GenTLBuffer::FromHandle(target.BufferHandle)
      ->CopyFromAuxBuffer(GenTLBuffer::FromHandle(source.BufferHandle));
}

GC_ERROR GenTLNewBufferEvent::GetDataInfo(const void* data, size_t data_size,
                                          EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                          void* buffer, size_t* size) const {
  if (data == nullptr || data_size < sizeof(S_EVENT_NEW_BUFFER))
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, kInvalidEventBufferText);
  S_EVENT_NEW_BUFFER record;
  // Copied out of the consumer data, so the record need not be aligned there.
  memcpy(&record, data, sizeof(record));
  switch (cmd) {
    case EVENT_DATA_ID:
      return ReportPtrInfo(type, buffer, size, record.BufferHandle);
    case EVENT_DATA_VALUE:
      return ReportPtrInfo(type, buffer, size, record.pUserPointer);
    case EVENT_DATA_NUMID:
      // Reports the handle's pointer value as a number.
      return ReportUint64Info(type, buffer, size, reinterpret_cast<uintptr_t>(record.BufferHandle));
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kUnknownDataInfoText);
  }
}
