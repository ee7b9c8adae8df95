/*
 * Simulated cameras live in a registry that reads its configuration from environment variables and
 * creates one SimulatedCamera per configured serial number. It keeps known_, every camera since
 * the last reset keyed by serial, and attached_, the plugged-in cameras in plug order. A capture
 * checks and updates camera state under the camera's mutex, renders a noisy cloud outside it, and
 * optionally sleeps for the modelled duration. It then rechecks under the mutex that the
 * connection did not change meanwhile. Failures come from a per-camera fault plan and a
 * pending-failure count, and holds let tests park finished captures before they return.
 */
#include "Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Morlo/Exception.h"
#include "PointCloudData.h"
#include "Renderer.h"
#include "Scene.h"

namespace Morlo::Detail {
namespace {

// Hashing the serial gives each camera a stable identity, so the same serial produces the same
// noise across replugs and runs.
std::uint64_t hashText(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;  // FNV-1a
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  }
  return mix64(hash);
}

// Combines seed, camera identity and capture index, so each capture of each camera gets its own
// noise that repeats for the same three values.
std::uint64_t noiseSeed(std::uint64_t seed, std::uint64_t identity, std::uint64_t captureIndex) {
  return mix64(mix64(seed) ^ identity ^ mix64(captureIndex + 0x51ED270B27AB1D4DULL));
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

// identity_ is initialised from info_, which works only because info_ is declared before it.
SimulatedCamera::SimulatedCamera(CameraInfo info)
    : info_(std::move(info)), identity_(hashText(info_.serialNumber().value())) {}

CameraInfo SimulatedCamera::info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void SimulatedCamera::connect() {
  // A copy is taken under the lock, because the resolution is needed later while unlocked.
  CameraInfo info = [this] {
    std::lock_guard lock(mutex_);
    return info_;
  }();
  // The check reads info_ and the flags, so it must run with mutex_ held.
  const auto check = [this] {
    const std::string& serial = info_.serialNumber().value();
    if (!attached_) {
      throw Exception("Cannot connect to camera " + serial + ": it has been unplugged");
    }
    if (connected_) {
      throw Exception("Cannot connect to camera " + serial +
                      ": it is already connected; disconnect it first");
    }
  };
  {
    std::lock_guard lock(mutex_);
    check();
  }
  // Warm up what captures need, outside the lock: connecting a real camera takes time too.
  const auto size = Simulation::resolution(info.revision());
  sceneGeometry(size.width, size.height);
  // The check runs again because an unplug or another connect may have happened while the lock was
  // released.
  std::lock_guard lock(mutex_);
  check();
  connected_ = true;
  // Bumping connection_ starts a new session, so captures begun earlier see a different number and
  // fail.
  ++connection_;
}

// Disconnecting an already disconnected camera changes nothing, and connection_ is not bumped.
void SimulatedCamera::disconnect() noexcept {
  std::lock_guard lock(mutex_);
  if (connected_) {
    connected_ = false;
    ++connection_;
  }
}

bool SimulatedCamera::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

Frame SimulatedCamera::capture(const Settings& settings) {
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t captureIndex = 0;
  std::uint64_t connection = 0;
  std::string serial;
  Simulation::Resolution size{0, 0};
  bool unplugDuringThisCapture = false;
  {
    std::lock_guard lock(mutex_);
    serial = info_.serialNumber().value();
    if (!attached_) {
      throw Exception("Capture failed: camera " + serial + " has been unplugged");
    }
    if (!connected_) {
      throw Exception("Capture failed: camera " + serial + " is not connected");
    }
    if (settings.acquisitions().isEmpty()) {
      throw Exception("Capture failed: the settings hold no acquisition; at least one is needed");
    }
    // requested counts every capture that reaches this point, including those that then fail, so
    // FaultPlan capture numbers refer to requests since setFaultPlan. Example: failingCaptures {2}
    // fails the second request. While pending failures remain, one is consumed per call.
    const std::uint64_t requested = ++requestedCaptures_;
    const auto& failing = faults_.failingCaptures;
    if (pendingFailures_ > 0 ||
        std::find(failing.begin(), failing.end(), requested) != failing.end()) {
      if (pendingFailures_ > 0) --pendingFailures_;
      throw Exception("Capture failed: camera " + serial + " reported a device error");
    }
    unplugDuringThisCapture = requested == faults_.unplugDuring;
    // captureCount_ advances only past the fault checks, so injected failures do not shift the
    // noise of later frames.
    captureIndex = captureCount_++;
    // The session number is remembered so that the final check can detect a disconnect, unplug or
    // reattach during the capture.
    connection = connection_;
    size = Simulation::resolution(info_.revision());
  }

  Registry& registry = Registry::instance();
  const auto scene = sceneGeometry(size.width, size.height);
  auto data = allocatePointCloudData(size.width, size.height);
  renderPointCloud(*scene, settings, noiseSeed(registry.seed(), identity_, captureIndex), *data);
  if (registry.latency() == Simulation::Latency::realistic) {
    // Sleeping until start plus the modelled duration counts render time towards it. If rendering
    // already took longer, sleep_until returns at once.
    std::this_thread::sleep_until(start + modelledCaptureDuration(settings));
  }
  if (unplugDuringThisCapture) {
    try {
      // This runs outside the camera's mutex: unplug locks the registry and then this camera's
      // mutex, and taking them the other way round could deadlock.
      registry.unplug(serial);
    } catch (const std::invalid_argument&) {
      // Already unplugged by other means: the check below fails the capture all the same.
    }
  }

  {
    std::unique_lock lock(mutex_);
    // waitWhileHeld may release the mutex while it waits. The session check comes after it, so an
    // unplug during a hold still fails the capture.
    waitWhileHeld(lock);
    if (connection_ != connection) {
      throw Exception("Capture failed: camera " + serial +
                      (attached_ ? " was disconnected during the capture"
                                 : " was unplugged during the capture"));
    }
  }
  // The storage returns to the pool when the last copy of the frame's cloud is dropped.
  return FrameAccess::make(PointCloudData::wrap(std::move(data)), settings);
}

// Reattaching leaves the camera disconnected and bumps connection_, so captures begun before the
// unplug still fail.
void SimulatedCamera::attach(const CameraInfo& info) {
  std::lock_guard lock(mutex_);
  info_ = info;
  attached_ = true;
  connected_ = false;
  ++connection_;
}

void SimulatedCamera::detach() {
  std::lock_guard lock(mutex_);
  attached_ = false;
  connected_ = false;
  ++connection_;
  // Wakes held captures so they can fail instead of waiting for a release.
  held_.notify_all();
}

bool SimulatedCamera::isAttached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

void SimulatedCamera::addFailures(unsigned count) {
  std::lock_guard lock(mutex_);
  pendingFailures_ += count;
}

void SimulatedCamera::setFaultPlan(const Simulation::FaultPlan& plan) {
  std::lock_guard lock(mutex_);
  faults_ = plan;
  requestedCaptures_ = 0;
}

// waiting_ counts captures parked here, and waitForHeld compares it with releases_. A release is
// consumed only when the capture wakes while still held and attached. A release granted before any
// capture waits lets the next one through at once.
void SimulatedCamera::waitWhileHeld(std::unique_lock<std::mutex>& lock) {
  if (!holding_) return;
  ++waiting_;
  held_.notify_all();
  held_.wait(lock, [this] { return releases_ > 0 || !holding_ || !attached_; });
  if (releases_ > 0 && holding_ && attached_) --releases_;
  --waiting_;
}

void SimulatedCamera::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

// True once more captures wait than releases were granted, within the timeout. Example: two
// waiting and one release granted gives true.
bool SimulatedCamera::waitForHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return held_.wait_for(lock, timeout, [this] { return waiting_ > releases_; });
}

void SimulatedCamera::releaseOne() {
  std::lock_guard lock(mutex_);
  ++releases_;
  held_.notify_all();
}

// Clearing releases_ drops unused releases, so the next hold starts from zero.
void SimulatedCamera::stopHolding() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  releases_ = 0;
  held_.notify_all();
}

// Used by setSeed, so a new seed replays its noise from the first capture.
void SimulatedCamera::restartCaptureCount() {
  std::lock_guard lock(mutex_);
  captureCount_ = 0;
}

Registry& Registry::instance() {
  // Never destroyed: handles may outlive static destruction of other libraries.
  static auto* registry = new Registry;
  return *registry;
}

Registry::Registry() {
  // The lock is taken only because configureFromEnvironment requires mutex_ to be held.
  std::lock_guard lock(mutex_);
  configureFromEnvironment();
}

// Defaults are restored first so that a reset reconfigures from a clean state. On a parse error
// the message is stored, no camera is created and attached() throws it. Settings parsed before the
// failing one keep their parsed values.
void Registry::configureFromEnvironment() {
  configurationError_.clear();
  latency_.store(Simulation::Latency::realistic);
  seed_.store(0);
  faults_ = {};
  std::vector<CameraInfo> cameras;
  try {
    if (const char* text = std::getenv(Simulation::faultsVariable)) {
      faults_ = Simulation::parseFaultPlan(text);
    }
    if (const char* text = std::getenv(Simulation::camerasVariable)) {
      cameras = Simulation::parseCameraList(text);
    } else {
      // Without the cameras variable, one default camera is configured.
      cameras.push_back(Simulation::defaultCamera());
    }
    if (const char* text = std::getenv(Simulation::latencyVariable)) {
      const std::string value = text;
      if (value == "none") {
        latency_.store(Simulation::Latency::none);
      } else if (value != "realistic") {
        throw std::invalid_argument(quoted(value) + " is neither \"realistic\" nor \"none\"");
      }
    }
    if (const char* text = std::getenv(Simulation::seedVariable)) {
      const std::string value = text;
      char* end = nullptr;
      errno = 0;
      const unsigned long long seed = std::strtoull(value.c_str(), &end, 10);
      // strtoull alone would accept a sign, leading spaces or trailing text, so the value must
      // also consist only of digits. Example: "-1" and "12a" are rejected. A value too large for
      // unsigned long long sets ERANGE.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
          errno == ERANGE) {
        throw std::invalid_argument(quoted(value) + " is not a decimal 64-bit number");
      }
      seed_.store(seed);
    }
  } catch (const std::invalid_argument& e) {
    configurationError_ = std::string("Invalid simulated camera configuration (") +
                          Simulation::camerasVariable + ", " + Simulation::faultsVariable + ", " +
                          Simulation::latencyVariable + ", " + Simulation::seedVariable +
                          "): " + e.what();
    return;
  }
  // If the list holds a serial twice, attached_ gets both cameras while known_ keeps the last one.
  for (auto& info : cameras) {
    auto camera = std::make_shared<SimulatedCamera>(info);
    camera->setFaultPlan(faults_);
    known_[info.serialNumber().value()] = camera;
    attached_.push_back(std::move(camera));
  }
}

// A copy is returned, so callers can use the list after the lock is released.
std::vector<std::shared_ptr<SimulatedCamera>> Registry::attached() const {
  std::lock_guard lock(mutex_);
  if (!configurationError_.empty()) {
    throw Exception(configurationError_);
  }
  return attached_;
}

// Unlike attached(), this reports no configuration error. After an error, attached_ is empty, so
// the list is empty.
std::vector<CameraInfo> Registry::pluggedInfos() const {
  std::lock_guard lock(mutex_);
  std::vector<CameraInfo> infos;
  infos.reserve(attached_.size());
  for (const auto& camera : attached_) {
    // The camera's mutex is taken under the registry's: the order is registry first, then camera.
    infos.push_back(camera->info());
  }
  return infos;
}

// Held captures are released and every camera detached before the maps are cleared, so in-flight
// captures fail rather than wait. Old handles keep their cameras, which stay detached because a
// later plug of the same serial creates a new object.
void Registry::reset() {
  std::lock_guard lock(mutex_);
  for (auto& [serial, camera] : known_) {
    camera->stopHolding();
    camera->detach();
  }
  known_.clear();
  attached_.clear();
  configureFromEnvironment();
}

void Registry::plug(const CameraInfo& info) {
  const std::string& serial = info.serialNumber().value();
  if (serial.empty()) {
    throw std::invalid_argument("Cannot plug in a camera without a serial number");
  }
  std::lock_guard lock(mutex_);
  for (const auto& camera : attached_) {
    // Compares against each attached camera's current info.
    if (camera->info().serialNumber().value() == serial) {
      throw std::invalid_argument("A camera with serial number " + quoted(serial) +
                                  " is already plugged in");
    }
  }
  // A serial seen before reuses its SimulatedCamera, so old handles work again after reconnecting,
  // and its fault plan and counters carry on. A new serial gets the registry's current fault plan.
  auto& known = known_[serial];
  if (known) {
    known->attach(info);
  } else {
    known = std::make_shared<SimulatedCamera>(info);
    known->setFaultPlan(faults_);
  }
  attached_.push_back(known);
}

// Throws std::invalid_argument for a serial that is not attached, and capture relies on that when
// the camera is already unplugged.
void Registry::unplug(const std::string& serialNumber) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(attached_.begin(), attached_.end(), [&](const auto& camera) {
    return camera->info().serialNumber().value() == serialNumber;
  });
  if (it == attached_.end()) {
    throw std::invalid_argument("No camera with serial number " + quoted(serialNumber) +
                                " is plugged in");
  }
  (*it)->detach();
  attached_.erase(it);
}

// Detached cameras stay in known_, so plug can bring the same objects back.
void Registry::unplugAll() {
  std::lock_guard lock(mutex_);
  for (auto& camera : attached_) {
    camera->detach();
  }
  attached_.clear();
}

std::shared_ptr<SimulatedCamera> Registry::known(const std::string& serialNumber) const {
  std::lock_guard lock(mutex_);
  const auto it = known_.find(serialNumber);
  if (it == known_.end()) {
    throw std::invalid_argument("No camera with serial number " + quoted(serialNumber) +
                                " is known");
  }
  return it->second;
}

// Failures accrue even on a detached camera. An unknown serial throws std::invalid_argument from
// known().
void Registry::failNextCaptures(const std::string& serialNumber, unsigned count) {
  known(serialNumber)->addFailures(count);
}

// Restarting every capture count makes the following captures repeat the noise seen after any
// earlier setSeed with the same value.
void Registry::setSeed(std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  seed_.store(seed);
  for (auto& [serial, camera] : known_) {
    camera->restartCaptureCount();
  }
}

}  // namespace Morlo::Detail
