// The simulated cameras: each physical camera's state, and the registry of attached cameras.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Morlo/Camera.h"
#include "Morlo/CameraInfo.h"
#include "Morlo/Frame.h"
#include "Morlo/Settings.h"
#include "Morlo/Simulation.h"

namespace Morlo::Detail {

/// One physical camera. Its state is guarded by its own mutex; no other lock is taken under it.
class SimulatedCamera {
 public:
  explicit SimulatedCamera(CameraInfo info);

  CameraInfo info() const;
  void connect();
  void disconnect() noexcept;
  bool isConnected() const;
  Frame capture(const Settings& settings);

  /// Attaches the camera again, with a possibly new model and revision; not connected.
  void attach(const CameraInfo& info);
  /// Detaches the camera: connection lost, further connects and captures fail.
  void detach();
  bool isAttached() const;
  void addFailures(unsigned count);
  void restartCaptureCount();
  /// The failures the configuration injects; the capture numbers count from this call on.
  void setFaultPlan(const Simulation::FaultPlan& plan);
  /// See Simulation::holdCaptures and its siblings.
  void hold();
  bool waitForHeld(std::chrono::milliseconds timeout);
  void releaseOne();
  void stopHolding();

 private:
  /// A capture that is done waits here while captures are held (with mutex_ held).
  void waitWhileHeld(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  CameraInfo info_;
  const std::uint64_t identity_;  // hash of the serial number, for the noise
  bool attached_ = true;
  bool connected_ = false;
  std::uint64_t connection_ = 0;  // changes whenever the connection is made or lost
  unsigned pendingFailures_ = 0;
  std::uint64_t captureCount_ = 0;  // captures that produced a cloud, for the noise
  Simulation::FaultPlan faults_;
  std::uint64_t requestedCaptures_ = 0;  // captures asked of the connected camera, for faults_
  // Holding captures: whether they are held, how many wait, how many may go.
  std::condition_variable held_;
  bool holding_ = false;
  unsigned waiting_ = 0;
  unsigned releases_ = 0;
};

/// The cameras known to the simulation and the global controls. One instance, never destroyed.
class Registry {
 public:
  static Registry& instance();

  /// Attached cameras in attach order; throws Morlo::Exception for an invalid configuration.
  std::vector<std::shared_ptr<SimulatedCamera>> attached() const;
  std::vector<CameraInfo> pluggedInfos() const;

  void reset();
  void plug(const CameraInfo& info);
  void unplug(const std::string& serialNumber);
  void unplugAll();
  void failNextCaptures(const std::string& serialNumber, unsigned count);
  /// The camera with that serial number, attached or not; throws std::invalid_argument if none.
  std::shared_ptr<SimulatedCamera> known(const std::string& serialNumber) const;

  void setLatency(Simulation::Latency latency) { latency_.store(latency); }
  Simulation::Latency latency() const { return latency_.load(); }
  void setSeed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_.load(); }

 private:
  Registry();
  void configureFromEnvironment();  // with mutex_ held

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SimulatedCamera>> known_;  // every camera since reset
  std::vector<std::shared_ptr<SimulatedCamera>> attached_;
  std::string configurationError_;
  Simulation::FaultPlan faults_;
  std::atomic<Simulation::Latency> latency_{Simulation::Latency::realistic};
  std::atomic<std::uint64_t> seed_{0};
};

struct CameraAccess {
  static Camera make(std::shared_ptr<SimulatedCamera> camera) { return Camera(std::move(camera)); }
};

}  // namespace Morlo::Detail
