/*
 * Camera is a copyable handle that shares one simulated camera through a shared_ptr and forwards
 * each call to it. A handle emptied by a move makes info, connect and capture throw
 * Morlo::Exception. disconnect and isConnected treat an empty handle as disconnected instead.
 */
#include "Morlo/Camera.h"

#include "Morlo/Exception.h"
#include "Registry.h"

namespace Morlo {

Camera::Camera(std::shared_ptr<Detail::SimulatedCamera> camera) : camera_(std::move(camera)) {}
Camera::Camera(const Camera&) = default;
Camera::Camera(Camera&&) noexcept = default;
Camera& Camera::operator=(const Camera&) = default;
Camera& Camera::operator=(Camera&&) noexcept = default;
Camera::~Camera() = default;

namespace {
Detail::SimulatedCamera& checked(const std::shared_ptr<Detail::SimulatedCamera>& camera) {
  if (!camera) {
    throw Exception("The camera handle is empty (it was moved from)");
  }
  return *camera;
}
}  // namespace

CameraInfo Camera::info() const {
  return checked(camera_).info();
}
void Camera::connect() {
  checked(camera_).connect();
}
void Camera::disconnect() noexcept {
  if (camera_) {
    camera_->disconnect();
  }
}
bool Camera::isConnected() const {
  return camera_ && camera_->isConnected();
}
Frame Camera::capture(const Settings& settings) {
  return checked(camera_).capture(settings);
}
// Equality is identity: handles compare equal only when they share the same simulated camera
// object, which includes two empty handles.
bool Camera::operator==(const Camera& other) const {
  return camera_ == other.camera_;
}

}  // namespace Morlo
