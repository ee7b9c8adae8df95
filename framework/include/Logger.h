// The diagnostic log: one line per message on the standard error stream, with channel, severity,
// thread number and time stamp. One process-wide level decides which severities are written.
#ifndef MORLO_LOGGER_H
#define MORLO_LOGGER_H

#include <stdint.h>

#include <atomic>
#include <exception>
#include <sstream>
#include <string>

#include "GenTLBranding.h"

enum TLLogSeverity : uint64_t {
  TLLOG_CRITICAL = 1,
  TLLOG_ERROR = 2,
  TLLOG_WARNING = 3,
  TLLOG_INFO = 4,
  TLLOG_DEBUG = 5,
  TLLOG_TRACE = 6
};

// Written during load and shutdown only, read by every writer.
extern std::atomic<uint64_t> tllog_severity_level;

inline bool TLLogEnabled(uint64_t severity) {
  return severity <= tllog_severity_level.load(std::memory_order_relaxed);
}

const char* SeverityToStr(uint64_t severity);

// Converts a "MORLO_LOG_LEVEL" text: unsigned with base detection (0x hex, leading 0 octal),
// stopping at the first character that does not fit. Returns false when the level must stay
// unchanged (the conversion gave the largest unsigned 64-bit value).
bool ParseLogLevel(const char* text, uint64_t* level);

// One line under construction: the constructor writes the line head (channel, severity, thread,
// time), the writer streams the text and a newline, the destructor writes the whole line to
// standard error in one insertion.
class TLLogMessage : public std::ostringstream {
 public:
  TLLogMessage(const char* channel, uint64_t severity);
  ~TLLogMessage() override;
  TLLogMessage(const TLLogMessage&) = delete;
  TLLogMessage& operator=(const TLLogMessage&) = delete;
};

// Writes one line if the level lets it through; the message is formatted only then. A line that
// cannot be built (no memory) is dropped: logging never makes the caller fail.
#define TLLOG(channel, severity, message)            \
  do {                                               \
    if (TLLogEnabled(severity)) {                    \
      try {                                          \
        TLLogMessage tllog_line_(channel, severity); \
        tllog_line_ << message << '\n';              \
      } catch (const std::exception&) {              \
      }                                              \
    }                                                \
  } while (0)

class LoggerInit : public StaticInitializationHelper {
 public:
  // Applies the log-level variable named by the branding, if it is set.
  void StartupConfigure(const SharedPointer<GenTLBranding>& branding) override;
  // The level drops to 0: nothing is logged during shutdown.
  void PrepareForShutdown() override;
};

// The one logging control, created on first use (null only if it cannot be allocated).
LoggerInit* InitLogging();
// Deletes the control at unload; a later InitLogging creates a new one.
void DestroyLoggingControl();

#endif  // MORLO_LOGGER_H
