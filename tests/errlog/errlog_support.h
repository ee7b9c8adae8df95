// Helpers shared by the log, error-record and info-reporting tests.
#ifndef MORLO_TESTS_ERRLOG_SUPPORT_H
#define MORLO_TESTS_ERRLOG_SUPPORT_H

#include <iostream>
#include <sstream>
#include <string>

#include "GenTLBranding.h"
#include "Logger.h"

namespace errlog_test {

// Sets the process-wide log level for one test and puts the previous one back.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(uint64_t level) : saved_(tllog_severity_level.load()) {
    tllog_severity_level.store(level);
  }
  ~ScopedLogLevel() { tllog_severity_level.store(saved_); }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

 private:
  uint64_t saved_;
};

// Collects what is written to std::cerr while it lives (single-threaded writers only).
class CerrCapture {
 public:
  CerrCapture() : saved_(std::cerr.rdbuf(captured_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(saved_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  std::string Text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* saved_;
};

// Injects a branding for one test and returns to the default branding afterwards.
class ScopedBranding {
 public:
  explicit ScopedBranding(GenTLBranding* branding) {
    InitBranding()->StartupConfigure(SharedPointer<GenTLBranding>(branding));
  }
  ~ScopedBranding() { InitBranding()->StartupConfigure(SharedPointer<GenTLBranding>()); }
  ScopedBranding(const ScopedBranding&) = delete;
  ScopedBranding& operator=(const ScopedBranding&) = delete;
};

}  // namespace errlog_test

#endif  // MORLO_TESTS_ERRLOG_SUPPORT_H
