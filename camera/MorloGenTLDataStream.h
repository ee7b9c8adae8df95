// The data stream of a Morlo camera: the acquisition engine behind the framework's data stream.
//
// Two threads meet here. The framework's acquisition thread schedules buffers and waits for filled
// ones (WaitForBuffer); the capture thread (acquisitionLoop) runs from DSStartAcquisition to the
// stream's stop and does what the device's acquisition state machine (AcquisitionControl) orders:
// it waits for AcquisitionStart or a trigger, captures point clouds through the device state with
// the settings of the acquisition's mode, writes each into the oldest scheduled buffer and hands it
// over through the completed queue. AcquisitionStop only ends the frames to come; a frame whose
// capture runs is delivered.
//
// Every frame the capture thread begins takes the stream's next frame ID (1 for the first after
// the stream opened), whatever becomes of it, so a consumer sees lost frames as gaps:
// - captured, with a buffer: written, stamped with the end of the capture, delivered;
// - captured, no buffer scheduled: refills the oldest undelivered buffer in OldestFirstOverwrite,
//   otherwise lost and counted as an underrun;
// - the capture failed: the buffer meant for it is delivered incomplete and empty (with no buffer
//   scheduled, the frame is lost and counted as an underrun), and the failure goes to the device's
//   and the stream's error events with its code and the SDK's text; acquisition goes on with the
//   next frame;
// - the camera is gone: the stream is declared failed first (DSQueueBuffer refused from then on),
//   then as a failed capture, then the engine fails: the stream stops grabbing, and the waits for
//   new buffers end with GC_ERR_IO once the buffers handed over are delivered.
//
// Locks: the engine lock guards the scheduled queue and the buffer being filled; the engine
// condition's mutex guards the completed queue and the abort and failure flags. Lock order: engine
// lock, then the engine condition's mutex. The capture thread never takes the stream lock, and
// holds neither engine lock while it calls back into the stream; it is created and joined by
// consumer threads that hold the stream lock.
#ifndef MORLO_GENTL_MORLO_DATA_STREAM_H
#define MORLO_GENTL_MORLO_DATA_STREAM_H

#include <Morlo/PointCloud.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "GenTLBuffer.h"
#include "GenTLDataStream.h"
#include "MorloGenTLBuffer.h"
#include "MorloGenTLDeviceState.h"
#include "SyncObjects.h"

namespace MorloGenTL {

// The description of a camera's one stream: the camera's serial number; its own unique string is
// empty, as the camera has one stream.
class MorloStreamTag : public StreamTag {
 public:
  explicit MorloStreamTag(std::string device_unique) : device_unique_(std::move(device_unique)) {}
  std::string GetDeviceUniqueString() const override;
  std::string GetUniqueString() const override;
  std::string GetInfoString() const override;

 private:
  std::string device_unique_;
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
  GC_ERROR ArmAcquisitionEngine() override;
  void ScheduleBufferForAcquisition(GenTLBuffer* buffer) override;
  WaitBufferStatus WaitForBuffer(GenTLBuffer*& buffer) override;
  void ReleaseScheduledBuffers(std::vector<GenTLBuffer*>& buffers) override;
  uint64_t GetCounterValue(StreamCounter counter) const override;
  void ResetAcquisitionEngine() override;
  void CleanupAcquisitionEngine() override;
  // The engine fills only the consumer's buffers.
  uint32_t MaxAuxBuffers() const override { return 0; }

 private:
  // The body of the capture thread.
  void acquisitionLoop();
  // Captures one frame in `mode` and hands it over. False when the capture loop must end: the
  // stream is being stopped, or the camera is gone.
  bool captureAndDeliver(AcquisitionMode mode);
  // The buffer for the next frame: the oldest scheduled one, else (when `refill`) an undelivered
  // one the stream gives back; null when there is none. The buffer becomes the one being filled.
  MorloBuffer* takeBufferForFrame(bool refill);
  // Hands the buffer being filled over to the acquisition thread.
  void complete(MorloBuffer* buffer);
  // Writes `cloud` into `buffer` and records the frame.
  void writeFrame(MorloBuffer* buffer, const Morlo::PointCloud& cloud, uint64_t frame_id,
                  uint64_t timestamp_ns);
  // A frame that failed: delivers its buffer incomplete, reports the failure, and fails the engine
  // when the camera is gone. False when the capture loop must end.
  // `buffer` is the one meant for the frame, if already taken.
  bool handleFailedFrame(uint64_t frame_id, uint64_t timestamp_ns, GC_ERROR code,
                         const std::string& reason, MorloBuffer* buffer = nullptr);
  // WaitForBuffer reports the engine failed once the completed queue is empty.
  void failEngine();
  // The camera was found lost while no capture ran: the stream fails, the consumer is told.
  void loseCamera();

  SharedPointer<MorloStreamTag> tag_;
  SharedPointer<MorloDeviceState> state_;
  mutable SimpleLock engine_lock_;
  ConditionVariable engine_cond_;
  std::atomic<bool> abort_{false};
  bool failed_ = false;  // under the engine condition's mutex
  std::deque<GenTLBuffer*> scheduled_;
  MorloBuffer* filling_ = nullptr;  // under the engine lock
  std::deque<GenTLBuffer*> completed_;
  // The last frame ID given out; frames the engine began; frames lost for want of a buffer.
  std::atomic<uint64_t> last_frame_id_{0};
  std::atomic<uint64_t> frames_started_{0};
  std::atomic<uint64_t> underruns_{0};
  MemFunThread capture_thread_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DATA_STREAM_H
