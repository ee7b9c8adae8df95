// Control of the simulated cameras behind libMorloCore.so, for tests and tools. A camera
// consumer (the producer) never needs this header: without any call here the library simulates
// the cameras configured in the environment.
//
// Cameras without code: the environment variable MORLO_SIM_CAMERAS, read when the library state
// is first used and again by reset(), lists the attached cameras:
//
//   MORLO_SIM_CAMERAS="SERIAL:MODEL:REVISION;SERIAL:MODEL:REVISION;..."
//
// SERIAL is the serial number (not empty, no ':' or ';'), MODEL the model name (may hold blanks,
// not empty) and REVISION "MAJOR" or "MAJOR.MINOR" in decimal. Blanks around fields and empty
// entries are ignored; an empty value means no camera at all. When the variable is not set, one
// camera is attached: defaultCamera(). An invalid value attaches no camera and makes
// Application::cameras() fail with a Morlo::Exception that names the fault. Example:
//
//   MORLO_SIM_CAMERAS="20077B66:Morlo M70:0.7;21104C3E:Morlo L110:4.1"
//
// MORLO_SIM_FAULTS, read at the same moments, makes captures fail without code, so that any
// consumer can watch its failure paths:
//
//   MORLO_SIM_FAULTS="capture:3;unplug:7"
//
// "capture:N" makes the N-th capture of every camera fail once with a device error (the camera
// stays usable); "unplug:N" unplugs every camera during its N-th capture, which then fails as
// for unplug(). N counts the captures a connected camera was asked for since the configuration
// was read, from 1. Entries are separated by ';', blanks around them are ignored, and "capture"
// may be given more than once. An unknown fault, a count that is not a positive decimal number
// or a second "unplug" attaches no camera and makes Application::cameras() fail with a
// Morlo::Exception that names the fault.
//
// MORLO_SIM_LATENCY, read at the same moments, selects the capture time: "realistic" (the
// default) or "none". MORLO_SIM_SEED sets the noise seed (a decimal number; default 0).
//
// Resolution: a camera whose hardware revision has major number 4 captures 1944 x 1200 points,
// every other camera 1920 x 1200.
//
// The scene every camera sees: a pinhole camera 800 mm above a table, pitched 45 degrees down,
// looking at a textured table top with a sphere, a box and a cylinder on it; coordinates in
// millimetres, 0.5 m to 1.8 m away. Points where the view misses the table, or that the
// projector (150 mm to the right of the camera) does not light, are NaN. The signal-to-noise
// ratio of a point rises with the brightness, exposure time and gain of each acquisition, with a
// wider aperture (a smaller f-number) and with the number of acquisitions, and falls with the
// distance and at grazing angles. Depth noise lies along the line of sight, grows with distance
// and falls with the SNR; smoothing lowers it. The region-of-interest box and depth range, the
// noise filter (SNR threshold) and the outlier filter (millimetres off the surface) remove
// points; colour balance, gamma and the colour mode change the colours. The cluster,
// contrast-distortion, hole-filling and reflection filters and the diagnostics switch are kept in
// the settings but do not change the simulated cloud. The stripe engine lowers the noise a little
// and takes longer.
//
// Determinism: the noise of a capture depends only on the seed, the camera's serial number and
// the number of captures of that camera since the seed was last set. After setSeed(s), a camera
// given the same settings delivers the same clouds, bit for bit, in the same order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Morlo/Api.h"
#include "Morlo/CameraInfo.h"
#include "Morlo/Frame.h"
#include "Morlo/PointCloud.h"
#include "Morlo/Settings.h"

namespace Morlo::Simulation {

inline constexpr const char* camerasVariable = "MORLO_SIM_CAMERAS";
inline constexpr const char* latencyVariable = "MORLO_SIM_LATENCY";
inline constexpr const char* seedVariable = "MORLO_SIM_SEED";
inline constexpr const char* faultsVariable = "MORLO_SIM_FAULTS";

/// The camera attached when MORLO_SIM_CAMERAS is not set: serial "20077B66", model "Morlo M70",
/// revision 0.7 (1920 x 1200 points).
MORLO_API CameraInfo defaultCamera();

/// Parses the MORLO_SIM_CAMERAS format. Throws std::invalid_argument naming the faulty entry.
MORLO_API std::vector<CameraInfo> parseCameraList(const std::string& text);

/// The failures that MORLO_SIM_FAULTS injects into the captures of every camera.
struct FaultPlan {
  /// Capture numbers (from 1) that fail once with a device error.
  std::vector<std::uint64_t> failingCaptures;
  /// The capture number during which the camera is unplugged; 0 for none.
  std::uint64_t unplugDuring = 0;
  bool operator==(const FaultPlan&) const = default;
};

/// Parses the MORLO_SIM_FAULTS format. Throws std::invalid_argument naming the faulty entry.
MORLO_API FaultPlan parseFaultPlan(const std::string& text);

/// Restores the start-up state: cameras, faults, latency and seed from the environment as described
/// above, no pending failures. Cameras attached before are detached: their handles fail from now
/// on, as those of unplugged cameras.
MORLO_API void reset();

/// Attaches a camera; it appears last in Application::cameras(). A camera with the same serial
/// number that was unplugged before comes back as the same physical camera (handles from before
/// compare equal), with the given model and revision, not connected. Throws
/// std::invalid_argument when a camera with that serial number is attached or the serial number
/// is empty.
MORLO_API void plug(const CameraInfo& camera);

/// Detaches a camera: it leaves Application::cameras(), loses its connection, and its handles'
/// next connect() or capture() fails (a capture running at that moment fails too). Throws
/// std::invalid_argument when no attached camera has that serial number.
MORLO_API void unplug(const std::string& serialNumber);

/// Detaches every camera.
MORLO_API void unplugAll();

/// The attached cameras, in attach order.
MORLO_API std::vector<CameraInfo> pluggedCameras();

/// Makes the next `count` captures of the camera fail with a Morlo::Exception (captures that
/// fail for other reasons, such as a missing connection, do not count). Throws
/// std::invalid_argument when no camera with that serial number is known.
MORLO_API void failNextCaptures(const std::string& serialNumber, unsigned count = 1);

/// Holding captures, so that a test can act while a capture of the camera is in progress,
/// deterministically: once held, every capture of the camera is computed and then waits, before it
/// returns, until a release lets it go. A camera unplugged while a capture waits lets it go, and
/// it fails as a capture during which the camera was unplugged. reset() ends every hold. Each call
/// throws std::invalid_argument when no camera with that serial number is known.
///
/// holdCaptures: captures of the camera wait from now on.
MORLO_API void holdCaptures(const std::string& serialNumber);
/// Waits until a capture of the camera is waiting (true), or `timeout` has passed (false).
MORLO_API bool waitForHeldCapture(const std::string& serialNumber,
                                  std::chrono::milliseconds timeout);
/// Lets one capture go: the one waiting, or else the next one to wait.
MORLO_API void releaseHeldCapture(const std::string& serialNumber);
/// Lets every waiting capture go and holds no more.
MORLO_API void stopHoldingCaptures(const std::string& serialNumber);

enum class Latency {
  /// A capture takes as long as the latency model says (captureDuration()).
  realistic,
  /// A capture returns as soon as the cloud is computed: for tests and benchmarks.
  none,
};

MORLO_API void setLatency(Latency latency);
MORLO_API Latency latency();

/// The capture time of the realistic latency model: 40 ms of processing plus, for each
/// acquisition, 8 ms of set-up and the exposure time of every projected pattern (8 patterns with
/// the phase engine, 12 with the stripe engine).
MORLO_API std::chrono::microseconds captureDuration(const Settings& settings);

/// Sets the noise seed and restarts the capture count of every camera (see Determinism).
MORLO_API void setSeed(std::uint64_t seed);
MORLO_API std::uint64_t seed();

struct Resolution {
  std::size_t width;
  std::size_t height;
  bool operator==(const Resolution&) const = default;
};

/// The number of points a camera of this revision captures.
MORLO_API Resolution resolution(const CameraInfo::Revision& revision);

/// A point cloud with the given contents, for tests of point cloud consumers. Throws
/// std::invalid_argument unless both vectors hold width * height elements.
MORLO_API PointCloud makePointCloud(std::size_t width, std::size_t height,
                                    const std::vector<PointXYZColorRGBA>& points,
                                    const std::vector<float>& snrs);

/// A frame holding the given point cloud and settings.
MORLO_API Frame makeFrame(PointCloud pointCloud, Settings settings = {});

}  // namespace Morlo::Simulation
