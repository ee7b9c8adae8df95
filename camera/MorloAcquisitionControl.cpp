/*
 * Keeps one camera's acquisition as a set of flags and counters behind one mutex: the feature
 * setters check a value first and then store it, while the commands (start, stop, trigger) and the
 * data stream's calls (arm, abort, disarm, lose) change the counters and wake the capture loop
 * through the condition variable. next() derives the state from those fields in a fixed priority
 * and then either hands out a frame, taking one from frames_left_ and one trigger when triggering
 * is on, or waits. A trigger needs arm() and then start(), and start() before arm() is forgotten.
 */
#include "MorloAcquisitionControl.h"

#include <limits>
#include <string>

#include "ErrorHandling.h"
#include "Logger.h"

namespace MorloGenTL {
namespace {

constexpr const char* kChannel = "MorloDeviceState";
// Marks a Continuous acquisition: next() never decrements this value, so frames_left_ never
// reaches 0 and the acquisition runs until stop().
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

using Morlo::Exceptions::GCException;

// The frames one AcquisitionStart captures in `mode`.
uint64_t FramesOf(AcquisitionMode mode, uint32_t frame_count) {
  switch (mode) {
    case AcquisitionMode::Continuous:
      return kUnlimited;
    case AcquisitionMode::MultiFrame:
      return frame_count;
    // These two modes leave the switch and end at the return of 1 below.
    case AcquisitionMode::SingleFrame:
    case AcquisitionMode::MultiAcquisitionFrame:
      break;
  }
  return 1;
}

// Trigger refusals use GC_ERR_ACCESS_DENIED, which keeps them apart from the GC_ERR_INVALID_VALUE
// thrown for a refused feature value.
[[noreturn]] void RefuseTrigger(const std::string& why) {
  throw GCException(GC_ERR_ACCESS_DENIED, "TriggerSoftware: " + why);
}

}  // namespace

// ---- The features ----

void AcquisitionControl::checkMode(uint32_t mode) {
  // This depends on MultiAcquisitionFrame being the largest enumerator, so every value from 0 to 3
  // passes and 4 is refused.
  if (mode > static_cast<uint32_t>(AcquisitionMode::MultiAcquisitionFrame)) {
    refuse("AcquisitionMode", mode,
           "SingleFrame (0), Continuous (1), MultiFrame (2) and MultiAcquisitionFrame (3)");
  }
}

void AcquisitionControl::checkFrameCount(uint32_t count) {
  // 0 is refused, so a MultiFrame start never begins with no frames left.
  if (count < kMinFrameCount || count > kMaxFrameCount) {
    throw GCException(GC_ERR_INVALID_VALUE,
                      "AcquisitionFrameCount " + std::to_string(count) +
                          " is out of range: " + std::to_string(kMinFrameCount) + " to " +
                          std::to_string(kMaxFrameCount) + " frames.");
  }
}

void AcquisitionControl::checkTriggerSelector(uint32_t selector) {
  if (selector != kFrameStart) refuse("TriggerSelector", selector, "FrameStart (0)");
}

void AcquisitionControl::checkTriggerMode(uint32_t mode) {
  if (mode != kTriggerOff && mode != kTriggerOn) refuse("TriggerMode", mode, "Off (0) and On (1)");
}

void AcquisitionControl::checkTriggerSource(uint32_t source) {
  if (source != kSoftware) refuse("TriggerSource", source, "Software (0)");
}

AcquisitionControl::Features AcquisitionControl::features() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {mode_, frame_count_, trigger_mode_};
}

// All three checks run before the lock is taken, so a refused value throws before any field
// changes; the notify comes after the lock is released, so a woken next() does not block on it at
// once.
void AcquisitionControl::setFeatures(const Features& features) {
  checkMode(static_cast<uint32_t>(features.mode));
  checkFrameCount(features.frame_count);
  checkTriggerMode(features.trigger_mode);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = features.mode;
    frame_count_ = features.frame_count;
    // This goes through setTriggerModeLocked so that writing Off also discards waiting triggers.
    setTriggerModeLocked(features.trigger_mode);
  }
  changed_.notify_all();
}

AcquisitionMode AcquisitionControl::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

// There is no notify here: the running acquisition keeps started_mode_ and its frames_left_, and
// stateLocked does not read mode_.
void AcquisitionControl::setMode(uint32_t mode) {
  checkMode(mode);
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = static_cast<AcquisitionMode>(mode);
  TLLOG(kChannel, TLLOG_TRACE, "Acquisition mode changed to: " << toString(mode_));
}

uint32_t AcquisitionControl::frameCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_count_;
}

void AcquisitionControl::setFrameCount(uint32_t count) {
  checkFrameCount(count);
  std::lock_guard<std::mutex> lock(mutex_);
  frame_count_ = count;
}

uint32_t AcquisitionControl::triggerSelector() const {
  return kFrameStart;
}

// The check is the whole write, because there is only one selector and nothing is stored.
void AcquisitionControl::setTriggerSelector(uint32_t selector) {
  checkTriggerSelector(selector);
}

uint32_t AcquisitionControl::triggerMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trigger_mode_;
}

void AcquisitionControl::setTriggerMode(uint32_t mode) {
  checkTriggerMode(mode);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    setTriggerModeLocked(mode);
    TLLOG(kChannel, TLLOG_TRACE, "Trigger mode " << (mode == kTriggerOn ? "On." : "Off."));
  }
  changed_.notify_all();
}

uint32_t AcquisitionControl::triggerSource() const {
  return kSoftware;
}

void AcquisitionControl::setTriggerSource(uint32_t source) {
  checkTriggerSource(source);
}

void AcquisitionControl::setTriggerModeLocked(uint32_t mode) {
  trigger_mode_ = mode;
  // Triggers wait only while triggering is on: Off streams again, without them.
  if (mode == kTriggerOff) triggers_waiting_ = 0;
}

// The message names the feature, the refused value and the accepted choices; for example,
// TriggerMode 2 lists "Off (0) and On (1)".
void AcquisitionControl::refuse(const char* feature, uint32_t value, const char* choices) {
  throw GCException(GC_ERR_INVALID_VALUE, std::string(feature) + " " + std::to_string(value) +
                                              " is not a value of this camera; the values are " +
                                              choices + ".");
}

// ---- The commands ----

void AcquisitionControl::start() {
  {
    // A restart while started resets frames_left_ but keeps the waiting triggers. It does not
    // check armed_, and arm() clears started_, so a start written before arm() has no effect.
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    started_mode_ = mode_;
    frames_left_ = FramesOf(mode_, frame_count_);
    TLLOG(kChannel, TLLOG_TRACE, "Acquisition started.");
  }
  changed_.notify_all();
}

void AcquisitionControl::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only frames that next() has not yet handed out are cancelled; a frame already ordered is
    // captured all the same.
    started_ = false;
    frames_left_ = 0;
    triggers_waiting_ = 0;
    TLLOG(kChannel, TLLOG_TRACE, "Acquisition stopped.");
  }
  changed_.notify_all();
}

void AcquisitionControl::trigger() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The order of these checks decides which reason is reported when several apply.
    if (trigger_mode_ != kTriggerOn)
      RefuseTrigger("TriggerMode is Off; set it to On to capture one frame per trigger.");
    if (lost_) RefuseTrigger("the camera is lost.");
    if (!armed_ || !started_) {
      RefuseTrigger(
          "the acquisition is not started; execute AcquisitionStart once the data stream "
          "acquires (DSStartAcquisition).");
    }
    // For example, with SingleFrame frames_left_ is 1: the first trigger passes (0 < 1) and the
    // second is refused (1 >= 1) until the next start().
    if (triggers_waiting_ >= frames_left_) {
      RefuseTrigger("the " + toString(started_mode_) +
                    " acquisition has no frame left for another trigger; execute "
                    "AcquisitionStart for more.");
    }
    ++triggers_waiting_;
    TLLOG(kChannel, TLLOG_TRACE, "Trigger received; waiting: " << triggers_waiting_);
  }
  changed_.notify_all();
}

// ---- The capture loop ----

AcquisitionControl::Order AcquisitionControl::next(std::chrono::milliseconds idle) {
  // The deadline is fixed on entry, so wakeups that leave nothing to do still end within `idle` in
  // total, and a spurious wakeup only evaluates the state again.
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + idle;
  for (;;) {
    switch (stateLocked()) {
      case State::Aborted:
      case State::Disarmed:
        return {Order::End};
      case State::Lost:
        return {Order::Lose};
      case State::Streaming:
      case State::Triggered:
        // Streaming requires TriggerMode Off, so a trigger is consumed only in the Triggered
        // state.
        if (trigger_mode_ == kTriggerOn) --triggers_waiting_;
        if (frames_left_ != kUnlimited) --frames_left_;
        // For example, MultiFrame 2: the first call leaves 1, the second leaves 0 and clears
        // started_ while still returning Capture, and the third call finds the state Stopped and
        // waits.
        if (frames_left_ == 0) {
          started_ = false;
          TLLOG(kChannel, TLLOG_TRACE,
                "Last frame of the " << toString(started_mode_) << " acquisition begins.");
        }
        return {Order::Capture, started_mode_};
      case State::Stopped:
      case State::AwaitingTrigger:
        // A notify before the deadline loops back to evaluate the state again; CheckCamera is
        // returned only after the deadline has really passed.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
          return {Order::CheckCamera};
        }
        break;
    }
  }
}

// lost_ is not cleared here, and no method in this class clears it.
void AcquisitionControl::arm() {
  std::lock_guard<std::mutex> lock(mutex_);
  resetAcquisition(true);
}

// stateLocked checks aborted_ before anything else, so End takes priority over Lose; arm() or
// disarm() clears it.
void AcquisitionControl::abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
  }
  changed_.notify_all();
}

void AcquisitionControl::disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  resetAcquisition(false);
}

// Only the acquisition is reset: the features and lost_ keep their values.
void AcquisitionControl::resetAcquisition(bool armed) {
  armed_ = armed;
  aborted_ = false;
  started_ = false;
  frames_left_ = 0;
  triggers_waiting_ = 0;
}

void AcquisitionControl::lose() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    triggers_waiting_ = 0;
  }
  changed_.notify_all();
}

AcquisitionControl::State AcquisitionControl::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stateLocked();
}

// The checks run in priority order: aborted, lost, disarmed, stopped (including a started
// acquisition with no frames left), and then the trigger mode decides between streaming and the
// two trigger states.
AcquisitionControl::State AcquisitionControl::stateLocked() const {
  if (aborted_) return State::Aborted;
  if (lost_) return State::Lost;
  if (!armed_) return State::Disarmed;
  if (!started_ || frames_left_ == 0) return State::Stopped;
  if (trigger_mode_ == kTriggerOff) return State::Streaming;
  return triggers_waiting_ > 0 ? State::Triggered : State::AwaitingTrigger;
}

}  // namespace MorloGenTL
