#include "MorloGenTLDataStream.h"

#include <new>
#include <string>

#include "ErrorHandling.h"
#include "Logger.h"
#include "MorloGenTLBuffer.h"
#include "MorloPayload.h"

namespace MorloGenTL {
namespace {

constexpr const char* kChannel = "MorloDataStream";

using Morlo::Exceptions::GCStandardException;

const SharedPointer<MorloStreamTag>& CheckedTag(const SharedPointer<MorloStreamTag>& tag) {
  if (!tag) throw GCStandardException("Stream tag is null pointer.");
  return tag;
}

// The mode's name for the log, also for values that have none.
std::string ModeText(AcquisitionMode mode) {
  try {
    return toString(mode);
  } catch (const std::exception&) {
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
  return GuardedHook<std::string>(kChannel, "GetUniqueString", std::string(),
                                  [this] { return stream_unique_; });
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
  if (!state_) throw GCStandardException("SharedState is null pointer.");
}

MorloDataStream::~MorloDataStream() {
  state_->resetAcquisitionStartStopOrAbortHasBeenCalled();
}

bool MorloDataStream::ModifiesPayload() const {
  return GuardedHook<bool>(kChannel, "ModifiesPayload", false, [] { return false; });
}

bool MorloDataStream::KnowsPayloadSize() const {
  return GuardedHook<bool>(kChannel, "KnowsPayloadSize", true, [] { return true; });
}

size_t MorloDataStream::PayloadSize() const {
  return GuardedHook<size_t>(kChannel, "PayloadSize", 0,
                             [this] { return static_cast<size_t>(state_->getPayloadSize()); });
}

SharedPointer<GenTLBuffer> MorloDataStream::CreateBuffer(void* base, size_t size, void* user_ptr,
                                                         bool auxiliary) {
  return GuardedHook<SharedPointer<GenTLBuffer>>(
      kChannel, "CreateBuffer", SharedPointer<GenTLBuffer>(), [&]() -> SharedPointer<GenTLBuffer> {
        return MakeSharedPointer<MorloBuffer>(base, size, user_ptr, auxiliary,
                                              SharedPointer<StreamTag>(tag_));
      });
}

GC_ERROR MorloDataStream::ConfigureStream() {
  return GuardedCodeHook(kChannel, "ConfigureStream", [] { return GC_ERR_SUCCESS; });
}

bool MorloDataStream::PrepareBufferForStreaming(GenTLBuffer* buffer) {
  return GuardedHook<bool>(kChannel, "PrepareBufferForStreaming", false, [buffer] {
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

void MorloDataStream::ArmAcquisitionEngine() {
  GuardedVoidHook(kChannel, "ArmAcquisitionEngine", [this] {
    {
      ScopeLock<ConditionVariable> lock(engine_cond_);
      abort_ = false;
      engine_cond_.Broadcast();
    }
    state_->resetAcquisitionStartStopOrAbortHasBeenCalled();
    if (!capture_thread_.CreateThread())
      throw GCStandardException("The capture thread could not be started.");
  });
}

void MorloDataStream::AbortAcquisitionEngine() {
  GuardedVoidHook(kChannel, "AbortAcquisitionEngine", [this] {
    {
      ScopeLock<ConditionVariable> lock(engine_cond_);
      abort_ = true;
      engine_cond_.Broadcast();
    }
    state_->setAcquisitionStartStopOrAbortHasBeenCalledAndNotify();
    // A capture that runs finishes first; its buffer, if filled, is released with the others.
    if (capture_thread_.IsStarted()) capture_thread_.JoinThread();
  });
}

void MorloDataStream::ScheduleBufferForAcquisition(GenTLBuffer* buffer) {
  GuardedVoidHook(kChannel, "ScheduleBufferForAcquisition", [this, buffer] {
    ScopeLock<SimpleLock> lock(engine_lock_);
    if (buffer->IsAuxiliary()) throw GCStandardException("Auxiliary buffers are not supported.");
    scheduled_.push_back(buffer);
  });
}

WaitBufferStatus MorloDataStream::WaitForBuffer(GenTLBuffer*& buffer) {
  return GuardedHook<WaitBufferStatus>(kChannel, "WaitForBuffer", WAITBUF_FAILED, [&] {
    if (buffer != nullptr) throw GCStandardException("Buffer is not nullptr");
    ScopeLock<ConditionVariable> lock(engine_cond_);
    for (;;) {
      if (abort_.load()) return WAITBUF_ABORTED;
      if (!completed_.empty()) {
        GenTLBuffer* filled = completed_.front();
        completed_.pop_front();
        if (filled == nullptr) throw GCStandardException("Buffer module is null pointer.");
        buffer = filled;
        return WAITBUF_SUCCESS;
      }
      const WaitResult waited = engine_cond_.Wait();
      if (waited != WaitSignaled && waited != WaitAborted)
        throw GCStandardException("Unexpected failure of wait operation.");
    }
  });
}

void MorloDataStream::ReleaseScheduledBuffers(std::vector<GenTLBuffer*>& buffers) {
  GuardedVoidHook(kChannel, "ReleaseScheduledBuffers", [this, &buffers] {
    if (!buffers.empty()) {
      throw GCStandardException("Buffer vector is not empty. Size: " +
                                std::to_string(buffers.size()));
    }
    {
      ScopeLock<SimpleLock> lock(engine_lock_);
      buffers.insert(buffers.end(), scheduled_.begin(), scheduled_.end());
      scheduled_.clear();
    }
    ScopeLock<ConditionVariable> lock(engine_cond_);
    buffers.insert(buffers.end(), completed_.begin(), completed_.end());
    completed_.clear();
  });
}

uint64_t MorloDataStream::GetCounterValue(StreamCounter /*counter*/) const {
  return GuardedHook<uint64_t>(kChannel, "GetCounterValue",
                               static_cast<uint64_t>(static_cast<int64_t>(GC_ERR_ERROR)),
                               [] { return uint64_t{0}; });
}

void MorloDataStream::ResetAcquisitionEngine() {
  GuardedVoidHook(kChannel, "ResetAcquisitionEngine", [] {});
}

void MorloDataStream::CleanupAcquisitionEngine() {
  GuardedVoidHook(kChannel, "CleanupAcquisitionEngine", [] {});
}

// ---- The capture thread ----

bool MorloDataStream::abortRequested() {
  ScopeLock<ConditionVariable> lock(engine_cond_);
  return abort_.load();
}

void MorloDataStream::acquisitionLoop() {
  GuardedVoidHook(kChannel, "acquisitionLoop", [this] {
    const AcquisitionMode mode = state_->getAcquisitionMode();
    TLLOG(kChannel, TLLOG_TRACE, "Choosing acquisition mode: " << ModeText(mode));
    switch (mode) {
      case AcquisitionMode::SingleFrame:
        state_->waitForAcquisitionStartStopOrAbortToBeCalled();
        while (state_->acquisitionStarted() && !abort_.load()) {
          TLLOG(kChannel, TLLOG_TRACE, "Calling capture");
          if (!captureAndDeliver(AcquisitionMode::SingleFrame)) break;
          TLLOG(kChannel, TLLOG_TRACE, "capture done");
        }
        break;
      case AcquisitionMode::MultiAcquisitionFrame:
        state_->waitForAcquisitionStartStopOrAbortToBeCalled();
        if (state_->acquisitionStarted() && !abort_.load())
          captureAndDeliver(AcquisitionMode::MultiAcquisitionFrame);
        break;
      case AcquisitionMode::Continuous:
        throw GCStandardException("Continuous not implemented.");
      case AcquisitionMode::MultiFrame:
        throw GCStandardException("MultiFrame not implemented.");
      default:
        throw GCStandardException("Unsupported acquisition mode.");
    }
  });
}

bool MorloDataStream::captureAndDeliver(AcquisitionMode mode) {
  const Morlo::Settings settings = state_->settings(mode);
  Morlo::Frame frame;
  state_->capture(settings, frame, abort_);
  ScopeLock<SimpleLock> lock(engine_lock_);
  if (scheduled_.empty() && abortRequested()) return false;
  copyDataToBuffer(frame.pointCloud());
  return true;
}

void MorloDataStream::copyDataToBuffer(const Morlo::PointCloud& cloud) {
  if (scheduled_.empty()) {
    TLLOG(kChannel, TLLOG_WARNING, "No buffers available.");
    return;
  }
  // The buffer leaves the scheduled queue only once it is filled: a failure below leaves it
  // there, and the stop gives it back to the input pool.
  MorloBuffer* buffer = dynamic_cast<MorloBuffer*>(scheduled_.front());
  if (buffer == nullptr) throw GCStandardException("Buffer is null pointer.");
  const size_t payload = static_cast<size_t>(state_->getPayloadSize());
  if (buffer->GetSize() < payload) {
    throw GCStandardException("The size of the buffer: " + std::to_string(buffer->GetSize()) +
                              ", is less than the payload: " + std::to_string(payload));
  }
  const size_t bytes = PayloadBytes(cloud.width(), cloud.height());
  if (bytes == 0) throw GCStandardException("The captured point cloud is empty.");
  if (buffer->GetSize() < bytes) {
    throw GCStandardException("Buffer size: " + std::to_string(buffer->GetSize()) +
                              ", is smaller than point cloud size: " + std::to_string(bytes));
  }
  WritePointCloudPayload(cloud, static_cast<unsigned char*>(buffer->GetBasePtr()));
  buffer->storeAcquiredImageInfo(cloud.width(), cloud.height(), bytes, false, true);
  BufferTransferResults_ results;
  results.filled_data_bytes = bytes;
  results.real_data_length = bytes;
  results.is_complete = true;
  results.data_larger_than_buffer = false;
  buffer->StoreTransferResults(results);
  scheduled_.pop_front();

  ScopeLock<ConditionVariable> lock(engine_cond_);
  completed_.push_back(buffer);
  engine_cond_.Signal();
}

}  // namespace MorloGenTL
