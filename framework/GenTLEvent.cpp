#include "GenTLEvent.h"

#include "Logger.h"
#include "MorloAssert.h"

GenTLEvent::~GenTLEvent() {
  MORLO_ASSERT_MSG(!IsOpen(), "!IsOpen ()");
}

namespace morlo_detail {
namespace {
// Longer time-outs are cut here; a century is as good as forever for a consumer, and the steady
// clock's range stays far away.
constexpr uint64_t kMaxTimeoutMs = 100ULL * 366 * 24 * 3600 * 1000;
// The longest single timed wait.
constexpr double kMaxSliceSeconds = 3600.0;
}  // namespace

EventWaitDeadline::EventWaitDeadline(uint64_t timeout_ms)
    : end_(std::chrono::steady_clock::now() +
           std::chrono::milliseconds(static_cast<int64_t>(std::min(timeout_ms, kMaxTimeoutMs)))) {}

bool EventWaitDeadline::NextSlice(double& seconds) const {
  const auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  seconds = std::min(std::chrono::duration<double>(left).count(), kMaxSliceSeconds);
  return true;
}

void LogReturnedEntries(size_t count) {
  TLLOG("Event", TLLOG_DEBUG, "Returning " << count << " events");
}

void LogFlushedEntries(size_t count) {
  TLLOG("Event", TLLOG_DEBUG, "Flushing " << count << " events");
}
}  // namespace morlo_detail
