// The camera SDK's application and cameras, with the mutexes under which every SDK call on them is
// made.
//
// A physical camera has one SDK handle and one mutex in the whole producer, however many objects
// hold it: the discovery record, the device and its camera state each keep a ConcurrentCamera,
// and every copy, every assignment and every later enumeration of the same camera share that one
// handle and mutex. Two SDK calls on one camera are therefore never made at the same time.
#ifndef MORLO_GENTL_MORLO_CONCURRENT_H
#define MORLO_GENTL_MORLO_CONCURRENT_H

#include <Morlo/Morlo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace MorloGenTL {

class ConcurrentCamera {
 public:
  // A camera of its own (one that no enumeration of an application has handed out).
  explicit ConcurrentCamera(Morlo::Camera camera);
  // Copies and assignments share the camera and its mutex.
  ConcurrentCamera(const ConcurrentCamera& other) = default;
  ConcurrentCamera& operator=(const ConcurrentCamera& other) = default;

  std::string serialNumber() const;
  std::string modelName() const;
  Morlo::CameraInfo cameraInfo() const;
  Morlo::Settings defaultSequenceSettings() const;
  Morlo::Settings::Acquisition defaultAcquisitionSettings() const;
  bool isConnected() const;
  // Whether the camera is connected, asked only when no other SDK call on it runs at this moment
  // (a capture, say): empty then, without waiting.
  std::optional<bool> isConnectedIfIdle() const;
  bool isSameCamera(const ConcurrentCamera& other) const;
  // This holder lets go of the camera: its later SDK calls fail as on an empty SDK handle. Other
  // holders keep the camera.
  void clear();

  // Runs `call` with the SDK camera under the camera's mutex (connect, disconnect, capture).
  template <class Call>
  auto withCamera(Call&& call) const -> decltype(call(std::declval<Morlo::Camera&>())) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return call(shared_->camera);
  }

 private:
  friend class ConcurrentApplication;
  struct Shared {
    explicit Shared(Morlo::Camera c) : camera(std::move(c)) {}
    Morlo::Camera camera;
    std::mutex mutex;
  };
  explicit ConcurrentCamera(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

class ConcurrentApplication {
 public:
  explicit ConcurrentApplication(const std::string& name) : application_(name) {}
  ConcurrentApplication(const ConcurrentApplication&) = delete;
  ConcurrentApplication& operator=(const ConcurrentApplication&) = delete;
  // One camera per SDK camera, in the SDK's order. A camera that an earlier enumeration handed out
  // and that is still held somewhere comes back as that same camera (same handle, same mutex).
  // Throws what the SDK throws.
  std::vector<ConcurrentCamera> cameras();

 private:
  // Makes the SDK usable before the application object is built.
  Morlo::Detail::InitializeStaticState static_state_;
  Morlo::Application application_;
  std::mutex mutex_;
  // Every camera handed out, while anything holds it.
  std::vector<std::weak_ptr<ConcurrentCamera::Shared>> handed_out_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_CONCURRENT_H
