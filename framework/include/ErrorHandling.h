// GenTL result codes, the per-thread last-error records behind GCGetLastError, the return helpers
// through which every framework operation ends, and the guard of the camera layer's hooks.
#ifndef MORLO_ERROR_HANDLING_H
#define MORLO_ERROR_HANDLING_H

#include <pthread.h>

#include <atomic>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "GenTLBranding.h"
#include "GenTLCInterface.h"
#include "Logger.h"
#include "SyncObjects.h"

const char* ErrCodeToStr(GC_ERROR code);
const char* DefaultErrorString(GC_ERROR code);

// One thread's last error. A new or reset record holds (0, "No Error").
struct ErrorInfo {
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string text = "No Error";
};

// Owns every thread's last-error record. A thread gets its record at its first recorded failure;
// the record lives until the thread ends or the control is destroyed. All records are touched
// only under the slot lock, since ResetAll and thread exit reach records of other threads.
class TLSControl : public StaticInitializationHelper {
 public:
  TLSControl();
  ~TLSControl() override;
  TLSControl(const TLSControl&) = delete;
  TLSControl& operator=(const TLSControl&) = delete;
  // Stores code and text in the calling thread's record, creating it if needed; false when the
  // control is not valid or the record cannot be created.
  bool Set(GC_ERROR code, const std::string& text);
  // Copies the calling thread's record, or (0, "No Error") if it has none; never creates one.
  bool Get(ErrorInfo& info);
  void ResetAll();
  // Removes and deletes a record that this control owns; other pointers are left alone.
  void ForgetAndDestroySlot(ErrorInfo* record);
  // Stops all recording, reading and logging of records.
  void PrepareForShutdown() override;
  bool IsValid() const { return valid_; }
  // The number of records that exist, over all threads.
  size_t SlotCount();

 private:
  pthread_key_t key_{};
  bool valid_ = false;
  std::set<ErrorInfo*> tls_slots_;
  SimpleLock slot_lock_;
};

// The one error-handling control, created on first use; null if it cannot be allocated.
TLSControl* InitErrorHandling();
// Deletes the control with every remaining record (at unload); a later InitErrorHandling creates
// a new one. Safe against threads that end at the same time.
void DestroyErrorHandlingControl();

// Set once by TLSControl::PrepareForShutdown: no record is written, read or logged afterwards.
extern std::atomic<bool> error_handling_stopped;

void LogErrorInfo(GC_ERROR code, const std::string& text);
bool SetTLErrorInfo(GC_ERROR code, const std::string& text);
bool SetTLErrorInfo(GC_ERROR code);
bool GetTLErrorInfo(ErrorInfo& info);
void ResetAllTLErrorInfo();

inline GC_ERROR RetOK() {
  return GC_ERR_SUCCESS;
}
inline GC_ERROR RetErrMsg(GC_ERROR code, const std::string& text) {
  SetTLErrorInfo(code, text);
  return code;
}
inline GC_ERROR RetRethrow(GC_ERROR code) {
  return code;
}
inline GC_ERROR RetErrDirect(GC_ERROR code) {
  return code;
}
inline GC_ERROR RetErrNoTLS(GC_ERROR code, const std::string& text) {
  LogErrorInfo(code, text);
  return code;
}

namespace Morlo::Exceptions {
// The camera layer's exception with a GenTL code.
class GCException : public std::exception {
 public:
  GCException(GC_ERROR code, std::string message) : code_(code), message_(std::move(message)) {}
  GC_ERROR errorCode() const noexcept { return code_; }
  const std::string& errorMessage() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  GC_ERROR code_;
  std::string message_;
};

// The camera layer's exception for failures that carry no GenTL code.
class GCStandardException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace Morlo::Exceptions

namespace morlo_detail {
// Runs `body` inside the guard of a camera-layer hook. With kCodeResult the hook returns a
// GC_ERROR and a GCException yields its own code; otherwise every exception yields `fallback`.
template <bool kCodeResult, class R, class Body>
R RunGuarded(const char* channel, const char* name, R fallback, Body& body) noexcept {
  try {
    R result = body();
    TLLOG(channel, TLLOG_TRACE, name << " returned sucessfully.");
    return result;
  } catch (const Morlo::Exceptions::GCException& e) {
    TLLOG(channel, TLLOG_ERROR, e.errorMessage());
    if constexpr (kCodeResult) return e.errorCode();
    return fallback;
  } catch (const std::exception& e) {
    TLLOG(channel, TLLOG_ERROR, e.what());
    return fallback;
  } catch (...) {
    TLLOG(channel, TLLOG_ERROR, "A critical error has occured.");
    return fallback;
  }
}
}  // namespace morlo_detail

// The one guard of every camera-layer hook that returns a value other than a GenTL code. Runs
// `body`; on success writes "<name> returned sucessfully." at Trace on `channel`; on any exception
// writes its text at Error and returns `fallback`. Records no per-thread text.
template <class R, class Body>
R GuardedHook(const char* channel, const char* name, R fallback, Body&& body) noexcept {
  return morlo_detail::RunGuarded<false, R>(channel, name, std::move(fallback), body);
}

// GuardedHook for hooks that create a module: running out of memory is not theirs to hide, so
// after the guard has logged it std::bad_alloc goes on to the caller, which answers
// GC_ERR_OUT_OF_MEMORY instead of carrying on as if there were nothing to create.
template <class R, class Body>
R GuardedCreateHook(const char* channel, const char* name, R fallback, Body&& body) {
  bool out_of_memory = false;
  R created = GuardedHook<R>(channel, name, std::move(fallback), [&body, &out_of_memory]() -> R {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      throw;
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  return created;
}

// The same for hooks that return nothing.
template <class Body>
void GuardedVoidHook(const char* channel, const char* name, Body&& body) noexcept {
  auto run = [&body] {
    body();
    return 0;
  };
  morlo_detail::RunGuarded<false, int>(channel, name, 0, run);
}

// For hooks returning GC_ERROR: a GCException yields its code, any other exception GC_ERR_ERROR.
template <class Body>
GC_ERROR GuardedCodeHook(const char* channel, const char* name, Body&& body) noexcept {
  return morlo_detail::RunGuarded<true, GC_ERROR>(channel, name, GC_ERR_ERROR, body);
}

// The same, for a hook whose failure the consumer gets as the result of its call: the failure's
// text also becomes the calling thread's last error, so that GCGetLastError explains the code.
template <class Body>
GC_ERROR GuardedConsumerHook(const char* channel, const char* name, Body&& body) noexcept {
  return GuardedCodeHook(channel, name, [&body]() -> GC_ERROR {
    try {
      return body();
    } catch (const Morlo::Exceptions::GCException& e) {
      SetTLErrorInfo(e.errorCode(), e.errorMessage());
      throw;
    } catch (const std::exception& e) {
      SetTLErrorInfo(GC_ERR_ERROR, e.what());
      throw;
    }
  });
}

#endif  // MORLO_ERROR_HANDLING_H
