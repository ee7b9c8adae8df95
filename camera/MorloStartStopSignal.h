// The wake-up of a camera's capture loop.
//
// The loop sleeps until something it must look at has happened: the consumer wrote AcquisitionStart
// or AcquisitionStop, or the data stream aborts. The signal is a flag with its own mutex and
// condition: raising it sets the flag and wakes every sleeper; waiting returns at once while the
// flag is set and never clears it, so a raise between two looks of the loop is not lost. The loop
// clears the flag itself once it has looked at the reason.
//
// The mutex is a leaf: nothing else is locked while it is held, so the signal may be raised under
// any other lock.
#ifndef MORLO_GENTL_MORLO_START_STOP_SIGNAL_H
#define MORLO_GENTL_MORLO_START_STOP_SIGNAL_H

#include <condition_variable>
#include <mutex>

namespace MorloGenTL {

class StartStopSignal {
 public:
  // Sets the flag and wakes every waiter.
  void raise() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      raised_ = true;
    }
    condition_.notify_all();
  }

  // Sets or clears the flag without waking anyone.
  void set(bool raised) {
    std::lock_guard<std::mutex> guard(mutex_);
    raised_ = raised;
  }

  // Returns once the flag is set (at once if it already is); spurious wake-ups wait again.
  void wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    condition_.wait(guard, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool raised_ = false;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_START_STOP_SIGNAL_H
