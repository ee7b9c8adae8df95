/*
 * Every query on a ConcurrentCamera is a lambda passed to withCamera, so it holds the camera's
 * shared mutex for just that one SDK call. ConcurrentApplication::cameras checks each newly
 * enumerated SDK handle against the Shared states it handed out earlier. A camera still held
 * elsewhere therefore keeps its one handle and mutex across enumerations.
 */
#include "MorloConcurrent.h"

#include <algorithm>

namespace MorloGenTL {

ConcurrentCamera::ConcurrentCamera(Morlo::Camera camera)
    : shared_(std::make_shared<Shared>(std::move(camera))) {}

std::string ConcurrentCamera::serialNumber() const {
  return withCamera([](Morlo::Camera& camera) { return camera.info().serialNumber().toString(); });
}

std::string ConcurrentCamera::modelName() const {
  return withCamera([](Morlo::Camera& camera) { return camera.info().modelName().toString(); });
}

Morlo::CameraInfo ConcurrentCamera::cameraInfo() const {
  return withCamera([](Morlo::Camera& camera) { return camera.info(); });
}

Morlo::Settings ConcurrentCamera::defaultSequenceSettings() const {
  return withCamera([](Morlo::Camera& camera) {
    return Morlo::Detail::defaultValue<Morlo::Settings>(camera.info());
  });
}

Morlo::Settings::Acquisition ConcurrentCamera::defaultAcquisitionSettings() const {
  return withCamera([](Morlo::Camera& camera) {
    return Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera.info());
  });
}

bool ConcurrentCamera::isConnected() const {
  return withCamera([](Morlo::Camera& camera) { return camera.isConnected(); });
}

std::optional<bool> ConcurrentCamera::isConnectedIfIdle() const {
  std::unique_lock<std::mutex> lock(shared_->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return shared_->camera.isConnected();
}

bool ConcurrentCamera::isSameCamera(const ConcurrentCamera& other) const {
  // Two holders of one Shared are the same camera without asking the SDK. Otherwise the other
  // handle is copied out under its own mutex, then compared under this one, so no thread holds two
  // camera mutexes at once.
  if (shared_ == other.shared_) return true;
  const Morlo::Camera theirs = other.withCamera([](Morlo::Camera& camera) { return camera; });
  return withCamera([&theirs](Morlo::Camera& camera) { return camera == theirs; });
}

void ConcurrentCamera::clear() {
  // A moved-from SDK handle is empty: move a copy away and keep what is left.
  Morlo::Camera handle = withCamera([](Morlo::Camera& camera) { return camera; });
  const Morlo::Camera moved_away = std::move(handle);
  // Only this holder gets a fresh Shared; every other holder still points at the old one and its
  // live handle.
  shared_ = std::make_shared<Shared>(std::move(handle));
}

std::vector<ConcurrentCamera> ConcurrentApplication::cameras() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<Morlo::Camera> found = application_.cameras();
  // Pruning first stops handed_out_ from growing with cameras that nothing holds any more.
  std::erase_if(handed_out_, [](const auto& weak) { return weak.expired(); });
  std::vector<ConcurrentCamera> result;
  result.reserve(found.size());
  for (const Morlo::Camera& camera : found) {
    std::shared_ptr<ConcurrentCamera::Shared> shared;
    for (const auto& weak : handed_out_) {
      std::shared_ptr<ConcurrentCamera::Shared> known = weak.lock();
      if (!known) continue;
      // The comparison is an SDK call, so it runs under that camera's mutex, taken here always
      // after the application mutex.
      std::lock_guard<std::mutex> camera_lock(known->mutex);
      if (known->camera == camera) {
        shared = std::move(known);
        break;
      }
    }
    // No live holder matched, so a new Shared is recorded and the next enumeration of this camera
    // returns it.
    if (!shared) {
      shared = std::make_shared<ConcurrentCamera::Shared>(camera);
      handed_out_.push_back(shared);
    }
    result.push_back(ConcurrentCamera(std::move(shared)));
  }
  return result;
}

}  // namespace MorloGenTL
