#include "ErrorHandling.h"

#include <mutex>
#include <new>

namespace {
struct ErrorCodeEntry {
  GC_ERROR code;
  const char* name;
  const char* text;
};

constexpr ErrorCodeEntry kErrorCodes[] = {
    {GC_ERR_SUCCESS, "GC_ERR_SUCCESS", "No error"},
    {GC_ERR_ERROR, "GC_ERR_ERROR", "Unspecified runtime error."},
    {GC_ERR_NOT_INITIALIZED, "GC_ERR_NOT_INITIALIZED", "Module not initialized."},
    {GC_ERR_NOT_IMPLEMENTED, "GC_ERR_NOT_IMPLEMENTED", "Requested operation not implemented."},
    {GC_ERR_RESOURCE_IN_USE, "GC_ERR_RESOURCE_IN_USE", "Requested resource is already in use."},
    {GC_ERR_ACCESS_DENIED, "GC_ERR_ACCESS_DENIED",
     "Access denied, requested operation is not allowed."},
    {GC_ERR_INVALID_HANDLE, "GC_ERR_INVALID_HANDLE",
     "Invalid handle or the handle does not support the operation"},
    {GC_ERR_INVALID_ID, "GC_ERR_INVALID_ID", "ID could not be associated with a resource."},
    {GC_ERR_NO_DATA, "GC_ERR_NO_DATA", "The function has no data to work on."},
    {GC_ERR_INVALID_PARAMETER, "GC_ERR_INVALID_PARAMETER",
     "One of the parameter given was invalid or out of range."},
    {GC_ERR_IO, "GC_ERR_IO",
     "Communication error has occurred (such as read/write operation failure)."},
    {GC_ERR_TIMEOUT, "GC_ERR_TIMEOUT", "An operation's timeout time expired."},
    {GC_ERR_ABORT, "GC_ERR_ABORT", "An operation has been aborted."},
    {GC_ERR_INVALID_BUFFER, "GC_ERR_INVALID_BUFFER",
     "No buffer announced or one or more buffers had invalid buffer size."},
    {GC_ERR_NOT_AVAILABLE, "GC_ERR_NOT_AVAILABLE",
     "Resource or information is not available at a given time in a current state."},
    {GC_ERR_INVALID_ADDRESS, "GC_ERR_INVALID_ADDRESS",
     "A given address is out of range or invalid for internal reasons."},
    {GC_ERR_BUFFER_TOO_SMALL, "GC_ERR_BUFFER_TOO_SMALL",
     "A provided buffer is too small to receive the expected amount of data."},
    {GC_ERR_INVALID_INDEX, "GC_ERR_INVALID_INDEX",
     "A provided index referencing a producer internal object is out of bounds."},
    {GC_ERR_PARSING_CHUNK_DATA, "GC_ERR_PARSING_CHUNK_DATA",
     "An error occurred parsing a buffer containing chunk data."},
    {GC_ERR_INVALID_VALUE, "GC_ERR_INVALID_VALUE",
     "A register write function was trying to write an invalid value."},
    {GC_ERR_RESOURCE_EXHAUSTED, "GC_ERR_RESOURCE_EXHAUSTED",
     "A requested resource is exhausted (refers to resources such as system handles)."},
    {GC_ERR_OUT_OF_MEMORY, "GC_ERR_OUT_OF_MEMORY",
     "The system and/or other hardware in the system ran out of memory."},
    {GC_ERR_BUSY, "GC_ERR_BUSY",
     "The required operation cannot be executed because the responsible entity is busy executing "
     "other actions."},
};

constexpr const char* kUnknownErrorCode = "Unknown error code";

const ErrorCodeEntry* FindErrorCode(GC_ERROR code) {
  for (const ErrorCodeEntry& entry : kErrorCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The process-wide control. The mutex serialises its creation and destruction with every use of
// it, the key destructor of ending threads included, so that no thread ever touches a deleted
// control or record. Lock order: this mutex, then the control's slot lock.
std::mutex control_lifetime_mutex;
std::atomic<TLSControl*> tls_control{nullptr};

// Key destructor: a thread that owns a record is ending.
void DestroyTlsErrorInfo(void* record) {
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  TLSControl* control = tls_control.load(std::memory_order_acquire);
  // Without a control the record went with the control that owned it.
  if (control != nullptr) control->ForgetAndDestroySlot(static_cast<ErrorInfo*>(record));
}
}  // namespace

std::atomic<bool> error_handling_stopped{false};

const char* ErrCodeToStr(GC_ERROR code) {
  const ErrorCodeEntry* entry = FindErrorCode(code);
  return entry != nullptr ? entry->name : kUnknownErrorCode;
}

const char* DefaultErrorString(GC_ERROR code) {
  const ErrorCodeEntry* entry = FindErrorCode(code);
  return entry != nullptr ? entry->text : kUnknownErrorCode;
}

TLSControl::TLSControl() {
  valid_ = pthread_key_create(&key_, DestroyTlsErrorInfo) == 0;
}

TLSControl::~TLSControl() {
  if (!valid_) return;
  // After the key is gone no thread's exit reaches this control's records any more.
  pthread_key_delete(key_);
  ScopeLock<SimpleLock> lock(slot_lock_);
  for (ErrorInfo* record : tls_slots_) delete record;
  tls_slots_.clear();
}

bool TLSControl::Set(GC_ERROR code, const std::string& text) {
  if (!valid_) return false;
  // Copied before the record is touched, so that a failed copy leaves the record as it was.
  std::string copy;
  try {
    copy = text;
  } catch (...) {
    return false;
  }
  ScopeLock<SimpleLock> lock(slot_lock_);
  auto* record = static_cast<ErrorInfo*>(pthread_getspecific(key_));
  if (record == nullptr) {
    record = new (std::nothrow) ErrorInfo();
    if (record == nullptr) return false;
    try {
      tls_slots_.insert(record);
    } catch (...) {
      delete record;
      return false;
    }
    if (pthread_setspecific(key_, record) != 0) {
      tls_slots_.erase(record);
      delete record;
      return false;
    }
  }
  record->code = code;
  record->text = std::move(copy);
  return true;
}

bool TLSControl::Get(ErrorInfo& info) {
  if (!valid_) return false;
  try {
    ScopeLock<SimpleLock> lock(slot_lock_);
    const auto* record = static_cast<const ErrorInfo*>(pthread_getspecific(key_));
    info = record != nullptr ? *record : ErrorInfo();
  } catch (...) {
    return false;
  }
  return true;
}

void TLSControl::ResetAll() {
  ScopeLock<SimpleLock> lock(slot_lock_);
  for (ErrorInfo* record : tls_slots_) {
    record->code = GC_ERR_SUCCESS;
    // "No Error" fits the small-string buffer: assigning it never allocates.
    record->text = "No Error";
  }
}

void TLSControl::ForgetAndDestroySlot(ErrorInfo* record) {
  if (!valid_ || record == nullptr) return;
  ScopeLock<SimpleLock> lock(slot_lock_);
  if (tls_slots_.erase(record) != 0) delete record;
}

void TLSControl::PrepareForShutdown() {
  error_handling_stopped.store(true);
}

size_t TLSControl::SlotCount() {
  ScopeLock<SimpleLock> lock(slot_lock_);
  return tls_slots_.size();
}

namespace {
// Creates the control if there is none; called with control_lifetime_mutex held.
TLSControl* CurrentOrNewControl() {
  TLSControl* control = tls_control.load(std::memory_order_relaxed);
  if (control == nullptr) {
    control = new (std::nothrow) TLSControl();
    tls_control.store(control, std::memory_order_release);
  }
  return control;
}
}  // namespace

TLSControl* InitErrorHandling() {
  TLSControl* control = tls_control.load(std::memory_order_acquire);
  if (control != nullptr) return control;
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  return CurrentOrNewControl();
}

void DestroyErrorHandlingControl() {
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  delete tls_control.exchange(nullptr, std::memory_order_acq_rel);
}

void LogErrorInfo(GC_ERROR code, const std::string& text) {
  if (code == GC_ERR_SUCCESS) return;
  TLLOG("TLErr", TLLOG_ERROR,
        "GenTL interface call failure: " << ErrCodeToStr(code) << ", " << text);
}

// The record operations hold the lifetime mutex while they use the control, so that a call still
// running during unload never meets a deleted control.
bool SetTLErrorInfo(GC_ERROR code, const std::string& text) {
  if (error_handling_stopped.load()) return false;
  LogErrorInfo(code, text);
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  TLSControl* control = CurrentOrNewControl();
  return control != nullptr && control->Set(code, text);
}

bool SetTLErrorInfo(GC_ERROR code) {
  if (error_handling_stopped.load()) return false;
  try {
    return SetTLErrorInfo(code, DefaultErrorString(code));
  } catch (...) {
    // No memory for the text: the failure is still returned by the caller.
    return false;
  }
}

bool GetTLErrorInfo(ErrorInfo& info) {
  if (error_handling_stopped.load()) return false;
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  TLSControl* control = CurrentOrNewControl();
  return control != nullptr && control->Get(info);
}

void ResetAllTLErrorInfo() {
  if (error_handling_stopped.load()) return;
  std::lock_guard<std::mutex> guard(control_lifetime_mutex);
  TLSControl* control = tls_control.load(std::memory_order_relaxed);
  if (control != nullptr) control->ResetAll();
}
