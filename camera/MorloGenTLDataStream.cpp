/*
 * Streams the camera's frames into consumer buffers. A capture thread runs acquisitionLoop, takes
 * orders from the device state's AcquisitionControl, and for each capture either fills the oldest
 * scheduled buffer with the point-cloud payload or marks a buffer as a failed frame. Buffers move
 * from scheduled_ to filling_, both guarded by engine_lock_, and then to completed_, guarded by
 * engine_cond_, where WaitForBuffer hands them out; ReleaseScheduledBuffers gathers all three
 * back. ArmAcquisitionEngine clears abort_ and failed_ and starts the thread;
 * AbortAcquisitionEngine sets abort_ and joins it. A lost camera sets failed_, after which waiters
 * drain completed_ and then get WAITBUF_FAILED.
 */
#include "MorloGenTLDataStream.h"

#include <chrono>
#include <new>
#include <string>

#include "ErrorHandling.h"
#include "Logger.h"
#include "MorloGenTLBuffer.h"
#include "MorloPayload.h"

namespace MorloGenTL {
namespace {

// Log channel and guard name of every hook in this file.
constexpr const char* kChannel = "MorloDataStream";
// How long the capture loop waits with nothing to do before it looks whether the camera is still
// there, so that a camera lost while no capture runs ends the consumer's wait for buffers too.
constexpr std::chrono::milliseconds kCameraCheckPeriod{500};

using Morlo::Exceptions::GCException;
using Morlo::Exceptions::GCStandardException;

const SharedPointer<MorloStreamTag>& CheckedTag(const SharedPointer<MorloStreamTag>& tag) {
  // Runs inside the base class initializer, so a null tag throws before the base is built around
  // it.
  if (!tag) throw GCStandardException("Stream tag is null pointer.");
  return tag;
}

// The mode's name for the log, also for values that have none.
std::string ModeText(AcquisitionMode mode) {
  try {
    return toString(mode);
  } catch (const std::exception&) {
    // toString throws for an unnamed value, and this fallback shows its number instead.
    return std::to_string(static_cast<uint32_t>(mode));
  }
}

}  // namespace

// ---- MorloStreamTag ----

std::string MorloStreamTag::GetDeviceUniqueString() const {
  return GuardedHook<std::string>(kChannel, "GetDeviceUniqueString", std::string(),
                                  [this] { return device_unique_; });
}

std::string MorloStreamTag::GetUniqueString() const {
  // The stream itself has no unique string of its own here; the string is empty.
  return GuardedHook<std::string>(kChannel, "GetUniqueString", std::string(),
                                  [] { return std::string(); });
}

std::string MorloStreamTag::GetInfoString() const {
  return GuardedHook<std::string>(kChannel, "GetInfoString", std::string(),
                                  [] { return std::string("Data stream for a Morlo camera."); });
}

// ---- MorloDataStream ----

MorloDataStream::MorloDataStream(const SharedPointer<MorloStreamTag>& tag,
                                 const SharedPointer<MorloDeviceState>& state)
    : GenTLDataStream(SharedPointer<StreamTag>(CheckedTag(tag))),
      tag_(tag),
      state_(state),
      capture_thread_(&MorloDataStream::acquisitionLoop, this) {
  // The capture thread object is already built at this point, but its thread is created only in
  // ArmAcquisitionEngine.
  if (!state_) throw GCStandardException("SharedState is null pointer.");
}

MorloDataStream::~MorloDataStream() = default;

bool MorloDataStream::ModifiesPayload() const {
  // Buffers are delivered with the payload exactly as writeFrame stored it.
  return GuardedHook<bool>(kChannel, "ModifiesPayload", false, [] { return false; });
}

bool MorloDataStream::KnowsPayloadSize() const {
  return GuardedHook<bool>(kChannel, "KnowsPayloadSize", true, [] { return true; });
}

size_t MorloDataStream::PayloadSize() const {
  // Whatever the device state reports for the current components; writeFrame checks each buffer
  // against the actual frame size.
  return GuardedHook<size_t>(kChannel, "PayloadSize", 0,
                             [this] { return static_cast<size_t>(state_->getPayloadSize()); });
}

SharedPointer<GenTLBuffer> MorloDataStream::CreateBuffer(void* base, size_t size, void* user_ptr,
                                                         bool auxiliary) {
  return GuardedHook<SharedPointer<GenTLBuffer>>(
      kChannel, "CreateBuffer", SharedPointer<GenTLBuffer>(), [&]() -> SharedPointer<GenTLBuffer> {
        // Every buffer shares the stream's tag.
        return MakeSharedPointer<MorloBuffer>(base, size, user_ptr, auxiliary,
                                              SharedPointer<StreamTag>(tag_));
      });
}

GC_ERROR MorloDataStream::ConfigureStream() {
  return GuardedConsumerHook(kChannel, "ConfigureStream", [this]() -> GC_ERROR {
    // The component mask is empty, so a capture would produce no parts.
    if (state_->components() == 0) {
      throw GCException(GC_ERR_INVALID_PARAMETER,
                        "StartAcquisition: no component is enabled; enable at least one of Range, "
                        "Confidence and Intensity (ComponentSelector, ComponentEnable).");
    }
    return GC_ERR_SUCCESS;
  });
}

bool MorloDataStream::PrepareBufferForStreaming(GenTLBuffer* buffer) {
  return GuardedHook<bool>(kChannel, "PrepareBufferForStreaming", false, [buffer] {
    // Only MorloBuffer is accepted, because a buffer of another type would be cast to null when
    // the capture thread takes it.
    if (dynamic_cast<MorloBuffer*>(buffer) == nullptr)
      throw GCStandardException("Buffer type is not MorloBuffer.");
    return true;
  });
}

GC_ERROR MorloDataStream::StartStream() {
  return GuardedCodeHook(kChannel, "StartStream", [] { return GC_ERR_SUCCESS; });
}

bool MorloDataStream::StopStream() {
  return GuardedHook<bool>(kChannel, "StopStream", true, [] { return true; });
}

GC_ERROR MorloDataStream::ArmAcquisitionEngine() {
  return GuardedConsumerHook(kChannel, "ArmAcquisitionEngine", [this]() -> GC_ERROR {
    if (!state_->isCameraReady()) {
      throw GCException(GC_ERR_IO,
                        "StartAcquisition: the camera is not connected (unplugged or lost); close "
                        "the device and open it again once the camera is back.");
    }
    {
      // Flags from an earlier run are cleared under the condition lock, and the broadcast makes
      // every waiter check them again.
      ScopeLock<ConditionVariable> lock(engine_cond_);
      abort_ = false;
      failed_ = false;
      engine_cond_.Broadcast();
    }
    // An AcquisitionStart written before the stream started does not count.
    state_->acquisition().arm();
    // The components stay as they are until the engine stops.
    state_->setStreamActive(true);
    // If the thread cannot start, the arming and the active flag are undone, so the device state
    // matches a stream that never started.
    if (!capture_thread_.CreateThread()) {
      state_->acquisition().disarm();
      state_->setStreamActive(false);
      throw GCException(GC_ERR_RESOURCE_EXHAUSTED,
                        "StartAcquisition: the capture thread could not be started.");
    }
    return GC_ERR_SUCCESS;
  });
}

void MorloDataStream::AbortAcquisitionEngine() {
  GuardedVoidHook(kChannel, "AbortAcquisitionEngine", [this] {
    {
      ScopeLock<ConditionVariable> lock(engine_cond_);
      // abort_ is set before the thread is joined: WaitForBuffer then returns WAITBUF_ABORTED, and
      // captureAndDeliver drops a frame whose capture was still running.
      abort_ = true;
      engine_cond_.Broadcast();
    }
    state_->acquisition().abort();
    // A capture that runs finishes first; its buffer, if filled, is released with the others.
    if (capture_thread_.IsStarted()) capture_thread_.JoinThread();
    // Disarmed only after the join, so the thread takes no new order.
    state_->acquisition().disarm();
    state_->setStreamActive(false);
  });
}

void MorloDataStream::ScheduleBufferForAcquisition(GenTLBuffer* buffer) {
  GuardedVoidHook(kChannel, "ScheduleBufferForAcquisition", [this, buffer] {
    ScopeLock<SimpleLock> lock(engine_lock_);
    // Refused under the lock, before the buffer reaches scheduled_.
    if (buffer->IsAuxiliary()) throw GCStandardException("Auxiliary buffers are not supported.");
    scheduled_.push_back(buffer);
  });
}

WaitBufferStatus MorloDataStream::WaitForBuffer(GenTLBuffer*& buffer) {
  return GuardedHook<WaitBufferStatus>(kChannel, "WaitForBuffer", WAITBUF_FAILED, [&] {
    // The caller must pass in a null pointer.
    if (buffer != nullptr) throw GCStandardException("Buffer is not nullptr");
    ScopeLock<ConditionVariable> lock(engine_cond_);
    for (;;) {
      // abort_ is checked first, so after a stop the completed buffers stay queued for
      // ReleaseScheduledBuffers and are not delivered.
      if (abort_.load()) return WAITBUF_ABORTED;
      if (!completed_.empty()) {
        GenTLBuffer* filled = completed_.front();
        completed_.pop_front();
        if (filled == nullptr) throw GCStandardException("Buffer module is null pointer.");
        buffer = filled;
        return WAITBUF_SUCCESS;
      }
      // Every buffer handed over before the failure is delivered first.
      if (failed_) return WAITBUF_FAILED;
      // The wait gives up the lock while asleep; a WaitAborted result only leads back to the
      // checks above.
      const WaitResult waited = engine_cond_.Wait();
      if (waited != WaitSignaled && waited != WaitAborted)
        throw GCStandardException("Unexpected failure of wait operation.");
    }
  });
}

void MorloDataStream::ReleaseScheduledBuffers(std::vector<GenTLBuffer*>& buffers) {
  GuardedVoidHook(kChannel, "ReleaseScheduledBuffers", [this, &buffers] {
    // The vector passed in must be empty; the buffers are appended to it.
    if (!buffers.empty()) {
      throw GCStandardException("Buffer vector is not empty. Size: " +
                                std::to_string(buffers.size()));
    }
    {
      ScopeLock<SimpleLock> lock(engine_lock_);
      // Returned in this order: scheduled, then the one being filled, then completed.
      buffers.insert(buffers.end(), scheduled_.begin(), scheduled_.end());
      scheduled_.clear();
      // The capture thread has ended: nothing is being filled any more.
      if (filling_ != nullptr) buffers.push_back(filling_);
      filling_ = nullptr;
    }
    ScopeLock<ConditionVariable> lock(engine_cond_);
    // Taken after engine_lock_ has been released, which keeps the lock order used in complete().
    buffers.insert(buffers.end(), completed_.begin(), completed_.end());
    completed_.clear();
  });
}

uint64_t MorloDataStream::GetCounterValue(StreamCounter counter) const {
  return GuardedHook<uint64_t>(
      kChannel, "GetCounterValue", static_cast<uint64_t>(static_cast<int64_t>(GC_ERR_ERROR)),
      [this, counter]() -> uint64_t {
        switch (counter) {
          case STREAM_COUNTER_STARTED:
            // Counts every frame begun, including frames that failed or were lost.
            return frames_started_.load();
          case STREAM_COUNTER_QUEUED: {
            // Buffers waiting to be filled, and the one being filled.
            ScopeLock<SimpleLock> lock(engine_lock_);
            return scheduled_.size() + (filling_ != nullptr ? 1 : 0);
          }
          case STREAM_COUNTER_UNDERRUN:
            return underruns_.load();
          default:
            throw GCStandardException("Unknown stream counter " +
                                      std::to_string(static_cast<uint32_t>(counter)));
        }
      });
}

void MorloDataStream::ResetAcquisitionEngine() {
  GuardedVoidHook(kChannel, "ResetAcquisitionEngine", [this] {
    // The next frame is numbered 1 again, since captureAndDeliver increments before using the
    // number.
    last_frame_id_ = 0;
    frames_started_ = 0;
    underruns_ = 0;
  });
}

void MorloDataStream::CleanupAcquisitionEngine() {
  GuardedVoidHook(kChannel, "CleanupAcquisitionEngine", [] {});
}

// ---- The capture thread ----

void MorloDataStream::acquisitionLoop() {
  GuardedVoidHook(kChannel, "acquisitionLoop", [this] {
    AcquisitionControl& acquisition = state_->acquisition();
    for (;;) {
      // Each order ends the wait; CheckCamera comes when kCameraCheckPeriod passes with nothing to
      // do.
      const AcquisitionControl::Order order = acquisition.next(kCameraCheckPeriod);
      switch (order.kind) {
        case AcquisitionControl::Order::End:
          // The thread's function returns, and the join in AbortAcquisitionEngine completes.
          return;
        case AcquisitionControl::Order::CheckCamera:
          // Nothing to capture for a while: a camera that went away meanwhile comes back as Lose.
          state_->checkCamera();
          break;
        case AcquisitionControl::Order::Lose:
          // After a loss, failed_ is set and the thread ends; a new arm is needed to capture
          // again.
          loseCamera();
          return;
        case AcquisitionControl::Order::Capture:
          TLLOG(kChannel, TLLOG_TRACE, "Calling capture (" << ModeText(order.mode) << ")");
          // False when the stream was stopped during the capture or the camera was lost.
          if (!captureAndDeliver(order.mode)) return;
          TLLOG(kChannel, TLLOG_TRACE, "capture done");
          break;
      }
    }
  });
}

void MorloDataStream::loseCamera() {
  // The text is taken once, so all three reports carry the same words.
  const std::string text = state_->lostText();
  DeclareEngineFailure(GC_ERR_IO, text);
  state_->reportFailure(GC_ERR_IO, text);
  ReportStreamError(GC_ERR_IO, text);
  // failed_ is set last, so a consumer woken by it finds the error already reported.
  failEngine();
}

namespace {
uint64_t WallClockNs() {
  // Nanoseconds of the system clock since its epoch, the unit of MorloBuffer::kTimestampFrequency.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

bool MorloDataStream::captureAndDeliver(AcquisitionMode mode) {
  // A frame number is used up even by a frame that fails or is lost, so gaps in delivered numbers
  // show frames that were not delivered.
  const uint64_t frame_id = ++last_frame_id_;
  ++frames_started_;
  Morlo::Frame frame;
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string reason;
  try {
    // Settings are built anew for every frame, so register writes made between frames apply to the
    // next capture.
    const Morlo::Settings settings = state_->settings(mode);
    state_->capture(settings, frame, abort_);
  } catch (const GCException& e) {
    code = e.errorCode();
    reason = e.what();
  } catch (const std::exception& e) {
    code = GC_ERR_ERROR;
    reason = e.what();
  }
  // Taken when the capture returns, also for failed frames, so both kinds carry the time the
  // capture ended.
  const uint64_t timestamp_ns = WallClockNs();
  // A stop while the capture ran: the frame goes nowhere.
  if (abort_.load()) return false;
  // A capture that reports success but delivers no points is treated as a failure.
  if (code == GC_ERR_SUCCESS && frame.pointCloud().size() == 0) {
    code = GC_ERR_ERROR;
    reason = "The captured point cloud is empty.";
  }
  if (code != GC_ERR_SUCCESS) return handleFailedFrame(frame_id, timestamp_ns, code, reason);

  // With refill set, a buffer the consumer has not yet received may be taken back and overwritten
  // when none is scheduled.
  MorloBuffer* buffer = takeBufferForFrame(true);
  if (buffer == nullptr) {
    // Not a failure: the loop goes on, and the lost frame shows only in the underrun counter.
    ++underruns_;
    TLLOG(kChannel, TLLOG_WARNING, "No buffers available: frame " << frame_id << " is lost.");
    return true;
  }
  try {
    // Throws when the buffer is smaller than the payload; nothing is written in that case.
    writeFrame(buffer, frame.pointCloud(), frame_id, timestamp_ns);
  } catch (const std::exception& e) {
    // The buffer cannot take the frame: it is delivered empty, and the consumer told why.
    return handleFailedFrame(frame_id, timestamp_ns, GC_ERR_ERROR, e.what(), buffer);
  }
  complete(buffer);
  return true;
}

MorloBuffer* MorloDataStream::takeBufferForFrame(bool refill) {
  // Under the engine lock: the buffer becomes the one being filled.
  const auto fill = [this](GenTLBuffer* buffer) {
    // Null for a null buffer or a foreign type, which PrepareBufferForStreaming refuses up front.
    filling_ = dynamic_cast<MorloBuffer*>(buffer);
    if (filling_ == nullptr) throw GCStandardException("Buffer is null pointer.");
    return filling_;
  };
  {
    ScopeLock<SimpleLock> lock(engine_lock_);
    // Buffers are filled in the order they were scheduled.
    if (!scheduled_.empty()) {
      MorloBuffer* const buffer = fill(scheduled_.front());
      scheduled_.pop_front();
      return buffer;
    }
  }
  // Without refill, a buffer the consumer has not yet received is never taken back;
  // handleFailedFrame asks this way.
  if (!refill) return nullptr;
  // Called without the engine lock: the stream takes the output queue's lock.
  GenTLBuffer* undelivered = TakeUndeliveredBufferForRefill();
  if (undelivered == nullptr) return nullptr;
  // The engine lock is taken again only to record the buffer as the one being filled.
  ScopeLock<SimpleLock> lock(engine_lock_);
  return fill(undelivered);
}

void MorloDataStream::complete(MorloBuffer* buffer) {
  ScopeLock<SimpleLock> lock(engine_lock_);
  filling_ = nullptr;
  // Holding both locks, the buffer leaves filling_ and enters completed_ in one step, so neither
  // the counters nor ReleaseScheduledBuffers see it twice or miss it.
  ScopeLock<ConditionVariable> completed_lock(engine_cond_);
  completed_.push_back(buffer);
  // Each completed buffer wakes one waiter.
  engine_cond_.Signal();
}

void MorloDataStream::writeFrame(MorloBuffer* buffer, const Morlo::PointCloud& cloud,
                                 uint64_t frame_id, uint64_t timestamp_ns) {
  // The components cannot change while the engine runs.
  const ComponentMask components = state_->components();
  // The size is computed from the frame's own width and height, not from the stream's reported
  // payload size.
  const size_t bytes = PayloadBytes(cloud.width(), cloud.height(), components);
  // The size is checked before any byte is written, so a buffer that is too small keeps its
  // contents and the caller reports the frame as failed.
  if (buffer->GetSize() < bytes) {
    throw GCStandardException("Buffer size: " + std::to_string(buffer->GetSize()) +
                              ", is smaller than point cloud size: " + std::to_string(bytes));
  }
  WritePointCloudPayload(cloud, static_cast<unsigned char*>(buffer->GetBasePtr()), components);
  buffer->storeAcquiredImageInfo(frame_id, timestamp_ns, cloud.width(), cloud.height(), components,
                                 bytes);
  // All the bytes written count as data, and the frame is complete.
  BufferTransferResults_ results;
  results.filled_data_bytes = bytes;
  results.real_data_length = bytes;
  results.is_complete = true;
  results.data_larger_than_buffer = false;
  buffer->StoreTransferResults(results);
}

bool MorloDataStream::handleFailedFrame(uint64_t frame_id, uint64_t timestamp_ns, GC_ERROR code,
                                        const std::string& reason, MorloBuffer* buffer) {
  // Read once: a lost camera turns any failure code into GC_ERR_IO and ends the engine below.
  const bool lost = state_->isLost();
  if (lost) code = GC_ERR_IO;
  const std::string text = "Frame " + std::to_string(frame_id) + " failed: " + reason;
  // The stream stops taking buffers before the consumer can see this frame's.
  if (lost) DeclareEngineFailure(GC_ERR_IO, state_->lostText());
  // The buffer meant for the frame (not one waiting for the consumer) tells of it, empty.
  if (buffer == nullptr) buffer = takeBufferForFrame(false);
  if (buffer != nullptr) {
    // The buffer holds no parts, but it carries the failed frame's number and time.
    buffer->storeFailedFrameInfo(frame_id, timestamp_ns);
    BufferTransferResults_ results;
    // Only the incomplete mark is set; the other results keep their defaults.
    results.is_complete = false;
    buffer->StoreTransferResults(results);
    complete(buffer);
  } else {
    // No buffer to tell of it: the frame is lost like one captured without a buffer, and counted
    // so, so that the frames begun are always those delivered, waiting and lost.
    ++underruns_;
  }
  // Reported both to the device state and to the stream, with the same code and text.
  state_->reportFailure(code, text);
  ReportStreamError(code, text);
  // A failure without a loss lets the loop go on to the next frame.
  if (!lost) return true;
  failEngine();
  return false;
}

void MorloDataStream::failEngine() {
  ScopeLock<ConditionVariable> lock(engine_cond_);
  // Set under the condition lock and broadcast, so every waiter checks again and gets
  // WAITBUF_FAILED once completed_ is empty.
  failed_ = true;
  engine_cond_.Broadcast();
}

}  // namespace MorloGenTL
