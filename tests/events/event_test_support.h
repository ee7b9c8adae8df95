// A small event kind over plain integers, and helpers shared by the event tests.
#ifndef MORLO_TESTS_EVENT_TEST_SUPPORT_H
#define MORLO_TESTS_EVENT_TEST_SUPPORT_H

#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLEvent.h"

namespace event_test {

class IntEvent : public GenTLEventImpl<int> {
 public:
  EVENT_TYPE GetEventType() const override { return EVENT_MODULE; }
  size_t GetMaxEventSize() const override { return sizeof(int); }
  size_t GetMaxValueSize() const override { return sizeof(int); }
  GC_ERROR GetDataInfo(const void*, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*,
                       size_t*) const override {
    return GC_ERR_NOT_IMPLEMENTED;
  }

  // Entries that left the queue undelivered, in order. Touched under the event's mutex only.
  std::vector<int> flushed;

 protected:
  GC_ERROR DoGetData(const int& entry, void* buffer, size_t* size) override {
    if (*size < sizeof(int)) return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL, "test: too small");
    memcpy(buffer, &entry, sizeof(int));
    *size = sizeof(int);
    return RetOK();
  }
  void DoFlushQueueEntry(const int& entry) override { flushed.push_back(entry); }
};

// Builds the event and registers it (opens its handle); the event is closed again on destruction.
template <class E>
class OpenEvent {
 public:
  OpenEvent() : event_(MakeSharedPointer<E>()) {
    event_->PostConstruct();
    event_->Open();
  }
  ~OpenEvent() {
    if (event_->IsOpen()) event_->Close();
  }
  OpenEvent(const OpenEvent&) = delete;
  OpenEvent& operator=(const OpenEvent&) = delete;
  E* operator->() const { return event_.get(); }
  E& operator*() const { return *event_; }

 private:
  SharedPointer<E> event_;
};

// Spins until `done()` holds; false if it does not within ten seconds, so that a fault fails the
// test instead of hanging it.
template <class Done>
bool SpinUntil(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// Until at least `n` GetData calls are inside their wait.
template <class E>
bool WaitUntilWaiting(const E& event, size_t n) {
  return SpinUntil([&event, n] { return event.GetNumWaiting() >= n; });
}

// Unregisters the event when a test leaves early, so that no consumer thread stays blocked;
// declare it after the consumers' futures.
template <class E>
class CloseOnExit {
 public:
  explicit CloseOnExit(E& event) : event_(event) {}
  ~CloseOnExit() {
    if (event_.IsOpen()) event_.Close();
  }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  E& event_;
};

inline void ClearLastError() {
  SetTLErrorInfo(GC_ERR_SUCCESS, "No Error");
}

// The calling thread's last error as "code: text".
inline std::string LastError() {
  ErrorInfo info;
  if (!GetTLErrorInfo(info)) return "<no error record>";
  return std::to_string(info.code) + ": " + info.text;
}

inline std::string Err(GC_ERROR code, const std::string& text) {
  return std::to_string(code) + ": " + text;
}

}  // namespace event_test

#endif  // MORLO_TESTS_EVENT_TEST_SUPPORT_H
