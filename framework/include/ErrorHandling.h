// GenTL result codes, the per-thread last-error records behind GCGetLastError, the return helpers
// through which every framework operation ends, and the guard of the camera layer's hooks.
#ifndef MORLO_ERROR_HANDLING_H
#define MORLO_ERROR_HANDLING_H

#include <pthread.h>

#include <atomic>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "GenTLBranding.h"
#include "GenTLCInterface.h"
#include "Logger.h"
#include "SyncObjects.h"

const char* ErrCodeToStr(GC_ERROR code);
const char* DefaultErrorString(GC_ERROR code);

struct ErrorInfo {
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string text = "No Error";
};

// Owns every thread's last-error record.
class TLSControl : public StaticInitializationHelper {
 public:
  TLSControl();
  ~TLSControl() override;
  bool Set(GC_ERROR code, const std::string& text);
  bool Get(ErrorInfo& info);
  void ResetAll();
  void ForgetAndDestroySlot(ErrorInfo* record);
  void PrepareForShutdown() override;
  bool IsValid() const { return valid_; }

 private:
  pthread_key_t key_{};
  bool valid_ = false;
  std::set<ErrorInfo*> tls_slots_;
  SimpleLock slot_lock_;
};

TLSControl* InitErrorHandling();
void DestroyErrorHandlingControl();

extern std::atomic<bool> error_handling_stopped;

void LogErrorInfo(GC_ERROR code, const std::string& text);
bool SetTLErrorInfo(GC_ERROR code, const std::string& text);
bool SetTLErrorInfo(GC_ERROR code);
bool GetTLErrorInfo(ErrorInfo& info);
void ResetAllTLErrorInfo();

inline GC_ERROR RetOK() { return GC_ERR_SUCCESS; }
inline GC_ERROR RetErrMsg(GC_ERROR code, const std::string& text) {
  SetTLErrorInfo(code, text);
  return code;
}
inline GC_ERROR RetRethrow(GC_ERROR code) { return code; }
inline GC_ERROR RetErrDirect(GC_ERROR code) { return code; }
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

// The one guard of every camera-layer hook. Runs `body`; on success writes "<name> returned
// sucessfully." at Trace on `channel`; on an exception writes its text at Error and returns
// `fallback` (for GC_ERROR hooks: the exception's code, or GC_ERR_ERROR). Records no per-thread
// text. `fallback` is what a non-code hook returns when the body throws.
template <class R, class Body>
R GuardedHook(const char* channel, const char* name, R fallback, Body&& body) noexcept {
  try {
    R result = body();
    TLLOG(channel, TLLOG_TRACE, name << " returned sucessfully.");
    return result;
  } catch (const Morlo::Exceptions::GCException& e) {
    TLLOG(channel, TLLOG_ERROR, e.errorMessage());
    if constexpr (std::is_same_v<R, GC_ERROR>) return e.errorCode();
    return fallback;
  } catch (const std::exception& e) {
    TLLOG(channel, TLLOG_ERROR, e.what());
    return fallback;
  } catch (...) {
    TLLOG(channel, TLLOG_ERROR, "A critical error has occured.");
    return fallback;
  }
}

// The same for hooks that return nothing.
template <class Body>
void GuardedVoidHook(const char* channel, const char* name, Body&& body) noexcept {
  GuardedHook<int>(channel, name, 0, [&] {
    body();
    return 0;
  });
}

// For hooks returning GC_ERROR: exceptions without a code become GC_ERR_ERROR.
template <class Body>
GC_ERROR GuardedCodeHook(const char* channel, const char* name, Body&& body) noexcept {
  return GuardedHook<GC_ERROR>(channel, name, GC_ERR_ERROR, std::forward<Body>(body));
}

#endif  // MORLO_ERROR_HANDLING_H
