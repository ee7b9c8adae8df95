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

bool GenTLErrorEvent::AddErrorEvent(const std::string& text) {
  try {
    ErrorEventData_ entry;
    entry.message = text.substr(0, kMaxEventSize - 1);
    return AddEventData(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

GC_ERROR GenTLErrorEvent::DoGetData(const ErrorEventData_& entry, void* buffer, size_t* size) {
  const size_t needed = entry.message.size() + 1;
  if (*size < needed) return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, kBufferTooSmallText);
  memcpy(buffer, entry.message.c_str(), needed);
  *size = needed;
  return RetOK();
}

GC_ERROR GenTLErrorEvent::GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                                      INFO_DATATYPE* type, void* buffer, size_t* size) const {
  if (data == nullptr || data_size == 0)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, kInvalidEventBufferText);
  switch (cmd) {
    case EVENT_DATA_ID:
      return ReportInt32Info(type, buffer, size, GC_ERR_ERROR);
    case EVENT_DATA_VALUE: {
      // The message must end within the data the consumer passed; nothing beyond it is read.
      const void* end = data_size > kMaxEventSize ? nullptr : memchr(data, 0, data_size);
      if (end == nullptr)
        return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                         "GetEventDataInfo: corrupted event buffer passed");
      return ReportStringInfo(type, buffer, size, std::string(static_cast<const char*>(data)));
    }
    case EVENT_DATA_NUMID:
      return ReportUint64Info(type, buffer, size, static_cast<uint64_t>(int64_t{GC_ERR_ERROR}));
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kUnknownDataInfoText);
  }
}

// New-buffer event.

bool GenTLNewBufferEvent::AddNewBufferEvent(BUFFER_HANDLE buffer, void* user_ptr) {
  std::vector<BUFFER_HANDLE> returned;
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
  GenTLBuffer::FromHandle(entry.BufferHandle)->SetQueuedStatus(false);
  return RetOK();
}

void GenTLNewBufferEvent::DoFlushQueueEntry(const S_EVENT_NEW_BUFFER& entry) {
  GenTLBuffer::FromHandle(entry.BufferHandle)->SetQueuedStatus(false);
}

void GenTLNewBufferEvent::DeepOverwriteQueueEntry(S_EVENT_NEW_BUFFER& target,
                                                  const S_EVENT_NEW_BUFFER& source) {
  GenTLBuffer::FromHandle(target.BufferHandle)
      ->CopyFromAuxBuffer(GenTLBuffer::FromHandle(source.BufferHandle));
}

GC_ERROR GenTLNewBufferEvent::GetDataInfo(const void* data, size_t data_size,
                                          EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                          void* buffer, size_t* size) const {
  if (data == nullptr || data_size < sizeof(S_EVENT_NEW_BUFFER))
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, kInvalidEventBufferText);
  S_EVENT_NEW_BUFFER record;
  memcpy(&record, data, sizeof(record));
  switch (cmd) {
    case EVENT_DATA_ID:
      return ReportPtrInfo(type, buffer, size, record.BufferHandle);
    case EVENT_DATA_VALUE:
      return ReportPtrInfo(type, buffer, size, record.pUserPointer);
    case EVENT_DATA_NUMID:
      return ReportUint64Info(type, buffer, size, reinterpret_cast<uintptr_t>(record.BufferHandle));
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kUnknownDataInfoText);
  }
}
