// The data stream of a Morlo camera: the acquisition engine behind the framework's data stream.
//
// Two threads meet here. The framework's acquisition thread schedules buffers and waits for filled
// ones (WaitForBuffer); the capture thread (acquisitionLoop) waits for the consumer's
// AcquisitionStart on the remote device, captures point clouds through the device state with the
// settings of the current acquisition mode, writes each into the oldest scheduled buffer and hands
// it over through the completed queue.
//
// Locks: the engine lock guards the scheduled queue and is held while a point cloud is written
// into a buffer; the engine condition's mutex guards the completed queue and the abort flag. Lock
// order: engine lock, then the engine condition's mutex. The capture thread never takes the
// stream lock; it is created and joined by consumer threads that hold it.
#ifndef MORLO_GENTL_MORLO_DATA_STREAM_H
#define MORLO_GENTL_MORLO_DATA_STREAM_H

#include <Morlo/PointCloud.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "GenTLBuffer.h"
#include "GenTLDataStream.h"
#include "MorloGenTLDeviceState.h"
#include "SyncObjects.h"

namespace MorloGenTL {

// The description of a camera's one stream: the camera's serial number and an empty stream
// string.
class MorloStreamTag : public StreamTag {
 public:
  explicit MorloStreamTag(std::string device_unique) : device_unique_(std::move(device_unique)) {}
  std::string GetDeviceUniqueString() const override;
  std::string GetUniqueString() const override;
  std::string GetInfoString() const override;

 private:
  std::string device_unique_;
  std::string stream_unique_;
};

class MorloDataStream : public GenTLDataStream {
 public:
  // Both must be present (a GCStandardException otherwise).
  MorloDataStream(const SharedPointer<MorloStreamTag>& tag,
                  const SharedPointer<MorloDeviceState>& state);
  // The capture thread has been joined by the stream's close.
  ~MorloDataStream() override;

  bool ModifiesPayload() const override;
  bool KnowsPayloadSize() const override;
  size_t PayloadSize() const override;

 protected:
  // Every hook runs in the camera layer's guard (channel "MorloDataStream"): failures reach the
  // log only, and the hook returns its fallback.
  SharedPointer<GenTLBuffer> CreateBuffer(void* base, size_t size, void* user_ptr,
                                          bool auxiliary) override;
  GC_ERROR ConfigureStream() override;
  bool PrepareBufferForStreaming(GenTLBuffer* buffer) override;
  GC_ERROR StartStream() override;
  bool StopStream() override;
  void AbortAcquisitionEngine() override;
  void ArmAcquisitionEngine() override;
  void ScheduleBufferForAcquisition(GenTLBuffer* buffer) override;
  WaitBufferStatus WaitForBuffer(GenTLBuffer*& buffer) override;
  void ReleaseScheduledBuffers(std::vector<GenTLBuffer*>& buffers) override;
  uint64_t GetCounterValue(StreamCounter counter) const override;
  void ResetAcquisitionEngine() override;
  void CleanupAcquisitionEngine() override;

 private:
  // The body of the capture thread.
  void acquisitionLoop();
  // Captures one frame in `mode` and hands it over. False when the stream is being stopped and
  // nothing can take the frame any more.
  bool captureAndDeliver(AcquisitionMode mode);
  // Writes `cloud` into the oldest scheduled buffer and moves that buffer to the completed queue;
  // drops the frame when nothing is scheduled. Called with the engine lock held.
  void copyDataToBuffer(const Morlo::PointCloud& cloud);
  bool abortRequested();

  SharedPointer<MorloStreamTag> tag_;
  SharedPointer<MorloDeviceState> state_;
  SimpleLock engine_lock_;
  ConditionVariable engine_cond_;
  std::atomic<bool> abort_{false};
  std::deque<GenTLBuffer*> scheduled_;
  std::deque<GenTLBuffer*> completed_;
  MemFunThread capture_thread_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DATA_STREAM_H
