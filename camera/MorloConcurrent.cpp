#include "MorloConcurrent.h"

namespace MorloGenTL {

ConcurrentCamera& ConcurrentCamera::operator=(ConcurrentCamera&& other) {
  if (this == &other) return *this;
  // Take both mutexes without a fixed order: two objects assigned crosswise cannot deadlock.
  std::scoped_lock lock(mutex_, other.mutex_);
  camera_ = other.camera_;
  return *this;
}

ConcurrentCamera& ConcurrentCamera::operator=(const ConcurrentCamera& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  camera_ = other.camera_;
  return *this;
}

std::string ConcurrentCamera::serialNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return camera_.info().serialNumber().toString();
}

std::string ConcurrentCamera::modelName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return camera_.info().modelName().toString();
}

Morlo::CameraInfo ConcurrentCamera::cameraInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return camera_.info();
}

Morlo::Settings ConcurrentCamera::defaultSequenceSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Morlo::Detail::defaultValue<Morlo::Settings>(camera_.info());
}

Morlo::Settings::Acquisition ConcurrentCamera::defaultAcquisitionSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera_.info());
}

bool ConcurrentCamera::isSameCamera(const ConcurrentCamera& other) const {
  if (this == &other) return true;
  const Morlo::Camera theirs = other.LockedCopy();
  std::lock_guard<std::mutex> lock(mutex_);
  return camera_ == theirs;
}

void ConcurrentCamera::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A moved-from SDK handle is empty.
  Morlo::Camera gone = std::move(camera_);
}

std::vector<ConcurrentCamera> ConcurrentApplication::cameras() {
  std::vector<Morlo::Camera> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    found = application_.cameras();
  }
  std::vector<ConcurrentCamera> result;
  result.reserve(found.size());
  for (Morlo::Camera& camera : found) result.emplace_back(std::move(camera));
  return result;
}

}  // namespace MorloGenTL
