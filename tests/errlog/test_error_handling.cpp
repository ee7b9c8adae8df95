/*
 * Checks the per-thread error records: the code-to-name and default-text tables, that each thread
 * reads and writes only its own record, that ResetAllTLErrorInfo clears every live thread's
 * record, that a thread's exit frees its slot, that nothing happens after PrepareForShutdown, and
 * that the control can be destroyed while threads still run. TaskThread keeps one worker thread,
 * and so one record, alive across several Run calls, each of which blocks until its task has
 * ended. The ErrorRecords fixture fetches the control and clears all records before each test.
 * GuardedHooks adds trace-level logging so the hook guards' log lines and return values can be
 * checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "errlog_support.h"

namespace errlog_test {
namespace {

// A thread that runs the tasks it is given, one at a time, until it is stopped; lets a test keep
// a thread (and its error record) alive across several steps.
class TaskThread {
 public:
  // thread_ is declared last, so the mutex, condition variable, task and stop flag are built
  // before Loop starts using them.
  TaskThread() : thread_([this] { Loop(); }) {}
  // Stopping here joins the thread, so the std::thread is never destroyed while still joinable.
  ~TaskThread() { Stop(); }
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Hands the task to the worker and blocks until Loop clears task_, so the task and its EXPECTs
  // have finished before Run returns. The wait predicate also covers a notify that arrives before
  // this thread waits. The worker must still be running, since after Stop nothing clears task_.
  void Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = task;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !task_; });
  }
  // Ends the thread and waits for it.
  void Stop() {
    {
      // stop_ is written under the lock so Loop cannot test its predicate between the write and
      // the notify and miss the wakeup.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      cv_.notify_all();
    }
    // joinable makes the destructor's second Stop harmless after an explicit Stop.
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Holds the mutex at all times except while waiting, so each task runs under the lock and must
  // not call Run or Stop on the same TaskThread. A pending task runs before stop_ is honoured; the
  // thread returns only when stop_ is set and no task is pending.
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || task_; });
      if (task_) {
        task_();
        // Clearing task_ is the condition Run waits for, and the notify wakes it.
        task_ = nullptr;
        cv_.notify_all();
      } else {
        return;
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> task_;
  bool stop_ = false;
  std::thread thread_;
};

// Prefills code and text with values no test expects, so a read that reports success without
// filling the struct shows up in the comparisons.
ErrorInfo LastError() {
  ErrorInfo info;
  info.code = 12345;
  info.text = "unset";
  EXPECT_TRUE(GetTLErrorInfo(info));
  return info;
}

void ExpectRecord(const ErrorInfo& info, GC_ERROR code, const std::string& text) {
  EXPECT_EQ(info.code, code);
  EXPECT_EQ(info.text, text);
}

// SetUp clears records left behind by earlier tests in the same process, so each test starts from
// empty records on every live thread.
class ErrorRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = InitErrorHandling();
    ASSERT_NE(control_, nullptr);
    ASSERT_TRUE(control_->IsValid());
    ResetAllTLErrorInfo();
  }
  TLSControl* control_ = nullptr;
};

// Code 0 has its own name and text; codes outside -1022 to -1001, positive codes and
// GC_ERR_CUSTOM_ID all map to "Unknown error code" for both name and text.
TEST(ErrorCodes, NamesAndDefaultTexts) {
  struct Case {
    GC_ERROR code;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {0, "GC_ERR_SUCCESS", "No error"},
      {-1001, "GC_ERR_ERROR", "Unspecified runtime error."},
      {-1006, "GC_ERR_INVALID_HANDLE",
       "Invalid handle or the handle does not support the operation"},
      {-1009, "GC_ERR_INVALID_PARAMETER",
       "One of the parameter given was invalid or out of range."},
      {-1016, "GC_ERR_BUFFER_TOO_SMALL",
       "A provided buffer is too small to receive the expected amount of data."},
      {-1022, "GC_ERR_BUSY",
       "The required operation cannot be executed because the responsible entity is busy "
       "executing other actions."},
      {-1023, "Unknown error code", "Unknown error code"},
      {-1000, "Unknown error code", "Unknown error code"},
      {1, "Unknown error code", "Unknown error code"},
      {GC_ERR_CUSTOM_ID, "Unknown error code", "Unknown error code"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ErrCodeToStr(c.code), c.name) << c.code;
    EXPECT_STREQ(DefaultErrorString(c.code), c.text) << c.code;
  }
  // Every standard code from -1001 to -1022 has its own name.
  for (GC_ERROR code = -1022; code <= -1001; ++code) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(std::string(ErrCodeToStr(code)).rfind("GC_ERR_", 0), 0u) << code;
  }
}

TEST_F(ErrorRecords, FailuresStayOnTheirThreadAndSurviveSuccess) {
  // A thread that never failed reads (0, "No Error") without getting a record.
  TaskThread b;
  // Comparing SlotCount before and after the read shows that reading on a thread that never failed
  // allocates no record.
  const size_t slots = control_->SlotCount();
  // The text for a thread without a record is "No Error", which is not the "No error" that
  // DefaultErrorString gives for code 0.
  b.Run([] { ExpectRecord(LastError(), 0, "No Error"); });
  EXPECT_EQ(control_->SlotCount(), slots);

  TaskThread a;
  // Only RetErrMsg stores a record here: RetOK, RetRethrow and RetErrDirect return their code but
  // leave the earlier record, so the final read still shows the invalid-handle text.
  a.Run([] {
    EXPECT_EQ(RetErrMsg(GC_ERR_INVALID_HANDLE, "QueueBuffer: bad"), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(RetOK(), GC_ERR_SUCCESS);
    EXPECT_EQ(RetRethrow(GC_ERR_IO), GC_ERR_IO);
    EXPECT_EQ(RetErrDirect(GC_ERR_ABORT), GC_ERR_ABORT);
    ExpectRecord(LastError(), GC_ERR_INVALID_HANDLE, "QueueBuffer: bad");
  });
  // Thread b and the main thread still read the empty record, so a's failure stayed on a's thread.
  b.Run([] { ExpectRecord(LastError(), 0, "No Error"); });
  ExpectRecord(LastError(), 0, "No Error");

  // RetErrNoTLS reports without replacing the record; the one-argument form uses the default text.
  a.Run([] {
    EXPECT_EQ(RetErrNoTLS(GC_ERR_NOT_INITIALIZED, "x"), GC_ERR_NOT_INITIALIZED);
    ExpectRecord(LastError(), GC_ERR_INVALID_HANDLE, "QueueBuffer: bad");
    EXPECT_TRUE(SetTLErrorInfo(GC_ERR_TIMEOUT));
    ExpectRecord(LastError(), GC_ERR_TIMEOUT, "An operation's timeout time expired.");
  });
}

// Both workers stay alive across the reset, so their records exist when one call from the main
// thread clears them along with its own.
TEST_F(ErrorRecords, ResetAllClearsEveryLiveThreadsRecord) {
  TaskThread a;
  TaskThread b;
  a.Run([] { SetTLErrorInfo(GC_ERR_IO, "a failed"); });
  b.Run([] { SetTLErrorInfo(GC_ERR_BUSY, "b failed"); });
  SetTLErrorInfo(GC_ERR_ERROR, "main failed");
  ResetAllTLErrorInfo();
  a.Run([] { ExpectRecord(LastError(), 0, "No Error"); });
  b.Run([] { ExpectRecord(LastError(), 0, "No Error"); });
  ExpectRecord(LastError(), 0, "No Error");
  // A reset record takes new failures as before.
  a.Run([] {
    SetTLErrorInfo(GC_ERR_IO, "again");
    ExpectRecord(LastError(), GC_ERR_IO, "again");
  });
}

TEST_F(ErrorRecords, ThreadExitFreesItsRecord) {
  const size_t slots = control_->SlotCount();
  {
    TaskThread a;
    a.Run([] {
      SetTLErrorInfo(GC_ERR_IO, "first");
      SetTLErrorInfo(GC_ERR_BUSY, "second");  // the same record is reused
    });
    // One slot for the worker although it failed twice, since the second call reuses its record.
    EXPECT_EQ(control_->SlotCount(), slots + 1);
  }
  // Leaving the scope stops and joins the worker, and its exit gives the slot back.
  EXPECT_EQ(control_->SlotCount(), slots);

  std::vector<std::thread> many;
  for (int i = 0; i < 8; ++i)
    many.emplace_back([i] { SetTLErrorInfo(GC_ERR_IO, std::to_string(i)); });
  for (std::thread& t : many) t.join();
  // Eight threads that each record once and then end leave the slot count where it started once
  // joined.
  EXPECT_EQ(control_->SlotCount(), slots);
}

TEST_F(ErrorRecords, FailuresAreLoggedOnTLErrExceptCodeZero) {
  ScopedLogLevel level(TLLOG_ERROR);
  CerrCapture capture;
  RetErrMsg(GC_ERR_INVALID_PARAMETER, "QueueBuffer: the buffer is already queued");
  const std::string line = capture.Text();
  // The line starts with the channel and severity columns at fixed widths; the thread id and time
  // stamp between them vary, so only the head and tail are compared.
  EXPECT_EQ(line.rfind("TLErr       Error   ", 0), 0u) << line;
  const std::string tail =
      "    GenTL interface call failure: GC_ERR_INVALID_PARAMETER, QueueBuffer: the buffer is "
      "already queued\n";
  // Asserting the length first keeps substr from throwing on a line shorter than the tail.
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);

  // Code 0 is recorded but not logged; unknown codes print their name as such.
  RetErrMsg(GC_ERR_SUCCESS, "odd");
  ExpectRecord(LastError(), 0, "odd");
  // Code -5 is logged under the name "Unknown error code", and the record still holds code 0 with
  // "odd".
  RetErrNoTLS(-5, "strange");
  const std::string all = capture.Text();
  EXPECT_EQ(all.find("odd"), std::string::npos);
  EXPECT_NE(all.find("GenTL interface call failure: Unknown error code, strange\n"),
            std::string::npos);
  ExpectRecord(LastError(), 0, "odd");
}

// After PrepareForShutdown, Set returns false, RetErrMsg still returns its code, ResetAll and Get
// do nothing, and nothing reaches cerr even at trace level.
TEST_F(ErrorRecords, NothingIsRecordedReadOrLoggedOnceStopped) {
  SetTLErrorInfo(GC_ERR_IO, "before");
  ScopedLogLevel level(TLLOG_TRACE);
  CerrCapture capture;
  control_->PrepareForShutdown();
  EXPECT_TRUE(error_handling_stopped.load());
  EXPECT_FALSE(SetTLErrorInfo(GC_ERR_BUSY, "after"));
  EXPECT_FALSE(SetTLErrorInfo(GC_ERR_BUSY));
  EXPECT_EQ(RetErrMsg(GC_ERR_BUSY, "after"), GC_ERR_BUSY);
  ResetAllTLErrorInfo();
  ErrorInfo info;
  EXPECT_FALSE(GetTLErrorInfo(info));
  EXPECT_EQ(capture.Text(), "");
  // Clearing the flag by hand lets later tests work and shows the record set before shutdown was
  // left untouched.
  error_handling_stopped.store(false);
  ExpectRecord(LastError(), GC_ERR_IO, "before");
}

// Unload deletes the control with the records of threads that are still running; those threads
// may end afterwards, and a new control starts from scratch.
TEST(ErrorControlLifetime, ThreadsMayOutliveTheControl) {
  ASSERT_NE(InitErrorHandling(), nullptr);
  TaskThread survivor;
  survivor.Run([] { SetTLErrorInfo(GC_ERR_IO, "outlives the control"); });
  SetTLErrorInfo(GC_ERR_IO, "main");

  // Destroys the control while the survivor and the main thread still hold records.
  DestroyErrorHandlingControl();
  survivor.Stop();  // its key destructor finds no control and touches nothing

  // A new control starts with no slots, and the main thread's old record went with the old
  // control, so it reads the empty record.
  TLSControl* fresh = InitErrorHandling();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->SlotCount(), 0u);
  ExpectRecord(LastError(), 0, "No Error");
  TaskThread later;
  later.Run([] {
    SetTLErrorInfo(GC_ERR_BUSY, "new control");
    ExpectRecord(LastError(), GC_ERR_BUSY, "new control");
  });
  later.Stop();
  // The later thread's record was freed when it ended, so the count is back to zero.
  EXPECT_EQ(fresh->SlotCount(), 0u);
}

// Unload racing with threads that end, and with threads still recording failures: no record is
// freed twice, touched after deletion or leaked.
TEST(ErrorControlLifetime, DestroyRacesWithThreadExitAndLateFailures) {
  // Twenty rounds widen the timing window. Three threads each record a failure and then block
  // until go; once all three have recorded, go releases them to end while
  // DestroyErrorHandlingControl runs, and a fourth thread keeps recording throughout.
  for (int round = 0; round < 20; ++round) {
    ASSERT_NE(InitErrorHandling(), nullptr);
    std::mutex mutex;
    std::condition_variable cv;
    int recorded = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&] {
        SetTLErrorInfo(GC_ERR_IO, "ending");
        std::unique_lock<std::mutex> lock(mutex);
        ++recorded;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
      });  // ends, and so frees its record, while the control goes away
    }
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) SetTLErrorInfo(GC_ERR_IO, "late");
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waiting for recorded to reach 3 makes sure each of the three holds a record before the
      // control is destroyed.
      cv.wait(lock, [&] { return recorded == 3; });
      go = true;
      cv.notify_all();
    }
    DestroyErrorHandlingControl();
    for (std::thread& t : threads) t.join();
  }
  // A control must be creatable again after the last destroy, which leaves error handling usable
  // for the tests that follow.
  ASSERT_NE(InitErrorHandling(), nullptr);
}

// Four threads each set and read back their own record 300 times while the main thread resets all
// records 300 times.
TEST_F(ErrorRecords, ConcurrentSetGetAndReset) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string text = "thread " + std::to_string(t);
      for (int i = 0; i < 300; ++i) {
        SetTLErrorInfo(GC_ERR_IO, text);
        const ErrorInfo info = LastError();
        // Either this thread's failure or a reset by another thread, never someone else's text.
        EXPECT_TRUE((info.code == GC_ERR_IO && info.text == text) ||
                    (info.code == 0 && info.text == "No Error"))
            << info.code << ' ' << info.text;
      }
    });
  }
  for (int i = 0; i < 300; ++i) ResetAllTLErrorInfo();
  for (std::thread& t : threads) t.join();
}

// The guard of camera-layer hooks.
class GuardedHooks : public ErrorRecords {
 protected:
  // Built with the fixture object, before SetUp, and restored when it is destroyed; trace level
  // lets success lines through as well.
  ScopedLogLevel level_{TLLOG_TRACE};
};

// GuardedCodeHook returns the body's code when it returns, the GCException's code for that
// exception, and GC_ERR_ERROR for any other exception, including one not derived from
// std::exception. Each call logs one line under the given channel: trace on success, error on a
// throw.
TEST_F(GuardedHooks, CodeHookConvertsEveryException) {
  struct Case {
    std::function<GC_ERROR()> body;
    GC_ERROR expected;
    std::string line_head;
    std::string line_tail;
  };
  const std::string trace = "MorloSystem Trace   ";
  const std::string error = "MorloSystem Error   ";
  const std::vector<Case> cases = {
      {[] { return GC_ERR_NOT_AVAILABLE; }, GC_ERR_NOT_AVAILABLE, trace,
       "    DoThing returned sucessfully.\n"},
      {[]() -> GC_ERROR { throw Morlo::Exceptions::GCException(GC_ERR_IO, "camera gone"); },
       GC_ERR_IO, error, "    camera gone\n"},
      {[]() -> GC_ERROR { throw Morlo::Exceptions::GCStandardException("sdk refused"); },
       GC_ERR_ERROR, error, "    sdk refused\n"},
      {[]() -> GC_ERROR { throw std::out_of_range("index 7"); }, GC_ERR_ERROR, error,
       "    index 7\n"},
      {[]() -> GC_ERROR { throw 42; }, GC_ERR_ERROR, error, "    A critical error has occured.\n"},
  };
  // Set before the loop so the final check can tell an untouched record from one the guard would
  // have overwritten.
  SetTLErrorInfo(GC_ERR_BUSY, "earlier");
  for (size_t i = 0; i < cases.size(); ++i) {
    CerrCapture capture;
    EXPECT_EQ(GuardedCodeHook("MorloSystem", "DoThing", cases[i].body), cases[i].expected) << i;
    const std::string out = capture.Text();
    EXPECT_EQ(out.rfind(cases[i].line_head, 0), 0u) << out;
    ASSERT_GE(out.size(), cases[i].line_tail.size());
    EXPECT_EQ(out.substr(out.size() - cases[i].line_tail.size()), cases[i].line_tail) << out;
    // Exactly one newline means a throw logs only the error line, with no success line after it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // The guard records no per-thread text.
  ExpectRecord(LastError(), GC_ERR_BUSY, "earlier");
}

// GuardedHook returns the fallback on any exception and the body's value otherwise;
// GuardedVoidHook swallows exceptions. Each logs the exception text or a success line.
TEST_F(GuardedHooks, ValueHooksReturnTheirFallbackEvenForCodedExceptions) {
  CerrCapture capture;
  // An integer result is not an error code: a GCException must not turn into one.
  EXPECT_EQ(GuardedHook<int32_t>(
                "MorloBranding", "XMLVersionMajor", -1,
                []() -> int32_t { throw Morlo::Exceptions::GCException(GC_ERR_IO, "no version"); }),
            -1);
  EXPECT_EQ(GuardedHook<int32_t>("MorloBranding", "XMLVersionMajor", -1, [] { return 2; }), 2);
  EXPECT_EQ(GuardedHook<std::string>("MorloBranding", "TLTypeName", "fallback",
                                     []() -> std::string { throw std::bad_alloc(); }),
            "fallback");
  EXPECT_EQ(GuardedHook<std::string>("MorloBranding", "TLTypeName", "",
                                     [] { return std::string("Custom"); }),
            "Custom");

  int ran = 0;
  GuardedVoidHook("MorloGenTLLibrary", "LogHostTLOverview", [&ran] { ++ran; });
  GuardedVoidHook("MorloGenTLLibrary", "Broken",
                  []() { throw Morlo::Exceptions::GCException(GC_ERR_IO, "void hook"); });
  EXPECT_EQ(ran, 1);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("no version\n"), std::string::npos);
  EXPECT_NE(out.find("XMLVersionMajor returned sucessfully.\n"), std::string::npos);
  EXPECT_NE(out.find("TLTypeName returned sucessfully.\n"), std::string::npos);
  EXPECT_NE(out.find("LogHostTLOverview returned sucessfully.\n"), std::string::npos);
  EXPECT_NE(out.find("void hook\n"), std::string::npos);
  // The throwing void hook logs no success line.
  EXPECT_EQ(out.find("Broken returned"), std::string::npos);
}

}  // namespace
}  // namespace errlog_test
