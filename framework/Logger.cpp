/*
 * Holds the process-wide severity threshold, formats log lines and manages a lazily created
 * logging-control object. TLLogMessage writes a fixed-width prefix of channel, severity name,
 * thread id and epoch seconds, collects the message in its own stream, and emits it to stderr in
 * one write when destroyed. LoggerInit can load the threshold from an environment variable named
 * by the branding, and sets it to 0 at shutdown.
 */
#include "Logger.h"

#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <new>

// Starts at 0 and is set back to 0 by PrepareForShutdown.
std::atomic<uint64_t> tllog_severity_level{0};

const char* SeverityToStr(uint64_t severity) {
  switch (severity) {
    case TLLOG_CRITICAL:
      return "Critical";
    case TLLOG_ERROR:
      return "Error";
    case TLLOG_WARNING:
      return "Warning";
    case TLLOG_INFO:
      return "Info";
    case TLLOG_DEBUG:
      return "Debug";
    case TLLOG_TRACE:
      return "Trace";
    default:
      return "?";
  }
}

bool ParseLogLevel(const char* text, uint64_t* level) {
  if (text == nullptr || level == nullptr) return false;
  // Base 0: "0x" hexadecimal, a leading 0 octal, otherwise decimal. Text without digits gives 0;
  // a negative number wraps and an overflow saturates, both to the largest value.
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  // Refusing the all-ones result rejects both negative input and overflow; e.g. "-1" returns false
  // and leaves *level unchanged.
  if (value == ~0ULL) return false;
  *level = static_cast<uint64_t>(value);
  return true;
}

TLLogMessage::TLLogMessage(const char* channel, uint64_t severity) {
  // Restoring the flags keeps the left adjustment used for the prefix from carrying into the
  // caller's message text.
  const std::ios_base::fmtflags saved = flags();
  *this << std::left << std::setw(12) << (channel != nullptr ? channel : "") << std::setw(8)
        << SeverityToStr(severity) << std::right << std::setw(8)
        << static_cast<unsigned long long>(pthread_self()) << std::setw(16)
        << static_cast<long long>(std::time(nullptr)) << "    ";
  flags(saved);
}

TLLogMessage::~TLLogMessage() {
  // Exceptions are swallowed because a destructor must not throw.
  try {
    // One insertion per line, so that lines of concurrent writers never interleave.
    const std::string line = str();
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
  }
}

void LoggerInit::StartupConfigure(const SharedPointer<GenTLBranding>& branding) {
  if (!branding) return;
  const std::string name = branding->EnvvarLogLevel();
  if (name.empty()) return;
  uint64_t level = 0;
  // A missing variable gives null, which ParseLogLevel refuses, so the level stays as it was.
  if (ParseLogLevel(std::getenv(name.c_str()), &level)) {
    tllog_severity_level.store(level, std::memory_order_relaxed);
  }
}

void LoggerInit::PrepareForShutdown() {
  tllog_severity_level.store(0, std::memory_order_relaxed);
}

namespace {
std::mutex logging_control_mutex;
std::atomic<LoggerInit*> logging_control{nullptr};
}  // namespace

LoggerInit* InitLogging() {
  // Double-checked creation: the acquire load lets later callers skip the mutex, and the re-check
  // under the lock stops two racing first callers from both creating one. A failed nothrow
  // allocation stores null, so the next call tries again.
  LoggerInit* control = logging_control.load(std::memory_order_acquire);
  if (control != nullptr) return control;
  std::lock_guard<std::mutex> guard(logging_control_mutex);
  control = logging_control.load(std::memory_order_relaxed);
  if (control == nullptr) {
    control = new (std::nothrow) LoggerInit();
    logging_control.store(control, std::memory_order_release);
  }
  return control;
}

void DestroyLoggingControl() {
  std::lock_guard<std::mutex> guard(logging_control_mutex);
  // Clears the shared pointer and deletes what it held; if nothing was created this deletes null,
  // and a later InitLogging builds a fresh object.
  delete logging_control.exchange(nullptr, std::memory_order_acq_rel);
}
