// The acquisition of one camera as one state machine: what the consumer's acquisition and trigger
// features ask for, and what the capture loop of the data stream does next.
//
// States (state()):
//
//   Disarmed         no data stream acquires; nothing is captured. Arm() (DSStartAcquisition)
//                    goes to Stopped, forgetting an AcquisitionStart written before it.
//   Stopped          armed, acquisition stopped: the loop waits for AcquisitionStart.
//   Streaming        acquisition started, TriggerMode Off: frames are captured back to back until
//                    the mode's frames are begun (Continuous: until AcquisitionStop).
//   AwaitingTrigger  acquisition started, TriggerMode On, no trigger waiting: the loop waits.
//   Triggered        acquisition started, TriggerMode On, triggers waiting: each begins a frame.
//   Lost             the camera is gone: the loop ends, the stream fails; until the device closes.
//   Aborted          the data stream stops (abort()): the loop ends; disarm() goes to Disarmed.
//
// The commands and their effects:
//
//   AcquisitionStart  (re)starts: frames left := 1 (SingleFrame, MultiAcquisitionFrame),
//                     AcquisitionFrameCount (MultiFrame) or unlimited (Continuous), of the mode
//                     then set; the mode's settings are used until the next AcquisitionStart.
//   AcquisitionStop   stops at once: no further frame begins, waiting triggers are discarded; a
//                     frame whose capture runs is delivered all the same.
//   TriggerSoftware   accepted only while started with TriggerMode On, and only while the triggers
//                     waiting are fewer than the frames left; refused otherwise
//                     (GC_ERR_ACCESS_DENIED), so that every accepted trigger begins exactly one
//                     frame, after the captures before it, and nothing is captured that nobody
//                     asked for.
//   TriggerMode       may change at any time; Off discards waiting triggers and streams again.
//
// When a frame begins (next()), it is taken from the frames left; once none is left the
// acquisition has ended by itself (Stopped) and a new AcquisitionStart captures again.
//
// Locking: one mutex, a leaf (nothing else is locked under it), so the register writes call in
// under the device state's lock; the capture loop waits on the condition holding nothing else.
#ifndef MORLO_GENTL_MORLO_ACQUISITION_CONTROL_H
#define MORLO_GENTL_MORLO_ACQUISITION_CONTROL_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "MorloGenTLCaptureSettings.h"

namespace MorloGenTL {

class AcquisitionControl {
 public:
  enum class State { Disarmed, Stopped, Streaming, AwaitingTrigger, Triggered, Lost, Aborted };

  // AcquisitionFrameCount's range.
  static constexpr uint32_t kMinFrameCount = 1;
  static constexpr uint32_t kMaxFrameCount = 10000;
  // The one entry of TriggerSelector and of TriggerSource; TriggerMode's two.
  static constexpr uint32_t kFrameStart = 0;
  static constexpr uint32_t kSoftware = 0;
  static constexpr uint32_t kTriggerOff = 0;
  static constexpr uint32_t kTriggerOn = 1;

  // The features a user set keeps (TriggerSelector and TriggerSource have one value each).
  struct Features {
    AcquisitionMode mode = AcquisitionMode::Continuous;
    uint32_t frame_count = kMinFrameCount;
    uint32_t trigger_mode = kTriggerOff;
  };

  // ---- The features. A refused value throws GCException GC_ERR_INVALID_VALUE and changes nothing.
  Features features() const;
  // All three at once, each checked as its own write is (checkMode, checkFrameCount,
  // checkTriggerMode) before any changes.
  void setFeatures(const Features& features);
  static void checkMode(uint32_t mode);
  static void checkFrameCount(uint32_t count);
  static void checkTriggerSelector(uint32_t selector);
  static void checkTriggerMode(uint32_t mode);
  static void checkTriggerSource(uint32_t source);

  AcquisitionMode mode() const;
  void setMode(uint32_t mode);
  uint32_t frameCount() const;
  void setFrameCount(uint32_t count);
  uint32_t triggerSelector() const;
  void setTriggerSelector(uint32_t selector);
  uint32_t triggerMode() const;
  void setTriggerMode(uint32_t mode);
  uint32_t triggerSource() const;
  void setTriggerSource(uint32_t source);

  void start();
  void stop();
  // GCException GC_ERR_ACCESS_DENIED when the trigger cannot begin a frame (see above).
  void trigger();

  // ---- The capture loop and the data stream.
  // What the capture loop does next.
  struct Order {
    enum Kind { Capture, CheckCamera, Lose, End } kind;
    // Capture: the mode whose settings the frame is captured with.
    AcquisitionMode mode = AcquisitionMode::Continuous;
  };
  // Waits until a frame begins (Capture; it is taken from the frames left), the camera is lost
  // (Lose), the stream aborts (End), or `idle` passes with nothing to do (CheckCamera: the loop
  // looks whether the camera is still there).
  Order next(std::chrono::milliseconds idle);

  // DSStartAcquisition: Stopped, with no trigger waiting.
  void arm();
  // The data stream stops: next() answers End from now on, until arm().
  void abort();
  // The capture loop has ended: Disarmed.
  void disarm();
  // The camera is gone: next() answers Lose; triggers are refused from now on.
  void lose();

  State state() const;

 private:
  State stateLocked() const;
  // TriggerMode := `mode` (checked), with the mutex held.
  void setTriggerModeLocked(uint32_t mode);
  // Stopped (armed) or Disarmed, with no trigger waiting; with the mutex held.
  void resetAcquisition(bool armed);
  // GCException GC_ERR_INVALID_VALUE "<feature> <value> ...; the values are <choices>."
  [[noreturn]] static void refuse(const char* feature, uint32_t value, const char* choices);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The features.
  AcquisitionMode mode_ = AcquisitionMode::Continuous;
  uint32_t frame_count_ = kMinFrameCount;
  uint32_t trigger_mode_ = kTriggerOff;
  // The acquisition.
  bool armed_ = false;
  bool aborted_ = false;
  bool lost_ = false;
  bool started_ = false;
  AcquisitionMode started_mode_ = AcquisitionMode::Continuous;
  uint64_t frames_left_ = 0;  // kUnlimited in Continuous
  uint64_t triggers_waiting_ = 0;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_ACQUISITION_CONTROL_H
