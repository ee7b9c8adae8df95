// The camera SDK's application and camera objects, each with its own mutex: every SDK call on one
// of them is made under that mutex.
#ifndef MORLO_GENTL_MORLO_CONCURRENT_H
#define MORLO_GENTL_MORLO_CONCURRENT_H

#include <Morlo/Morlo.h>

#include <mutex>
#include <string>
#include <vector>

namespace MorloGenTL {

class ConcurrentCamera {
 public:
  explicit ConcurrentCamera(Morlo::Camera camera) : camera_(std::move(camera)) {}
  // A copy denotes the same physical camera and has a new mutex of its own.
  ConcurrentCamera(const ConcurrentCamera& other) : camera_(other.LockedCopy()) {}
  ConcurrentCamera& operator=(ConcurrentCamera&& other);
  ConcurrentCamera& operator=(const ConcurrentCamera& other);

  std::string serialNumber() const;
  std::string modelName() const;
  Morlo::CameraInfo cameraInfo() const;
  Morlo::Settings defaultSequenceSettings() const;
  Morlo::Settings::Acquisition defaultAcquisitionSettings() const;
  bool isSameCamera(const ConcurrentCamera& other) const;
  // Replaces the camera with an empty SDK handle: every later SDK call on it fails.
  void clear();

  // Runs `call` with the SDK camera under this object's mutex (connect, disconnect, capture).
  template <class Call>
  auto withCamera(Call&& call) -> decltype(call(std::declval<Morlo::Camera&>())) {
    std::lock_guard<std::mutex> lock(mutex_);
    return call(camera_);
  }

 private:
  Morlo::Camera LockedCopy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return camera_;
  }

  Morlo::Camera camera_;
  mutable std::mutex mutex_;
};

class ConcurrentApplication {
 public:
  explicit ConcurrentApplication(const std::string& name) : application_(name) {}
  ConcurrentApplication(const ConcurrentApplication&) = delete;
  ConcurrentApplication& operator=(const ConcurrentApplication&) = delete;
  // One camera per SDK camera handle, in the SDK's order. Throws what the SDK throws.
  std::vector<ConcurrentCamera> cameras();

 private:
  // Makes the SDK usable before the application object is built.
  Morlo::Detail::InitializeStaticState static_state_;
  Morlo::Application application_;
  std::mutex mutex_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_CONCURRENT_H
