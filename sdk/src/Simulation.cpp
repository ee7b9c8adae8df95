/*
 * Public control surface of the camera simulation. The parsers turn ';'-separated text into a
 * fault plan or a camera list, rejecting bad entries with std::invalid_argument that quotes the
 * trimmed entry. Plugging, fault injection, held captures, latency and seed are forwarded to the
 * Registry singleton, so all callers share that state. The last helpers turn caller-supplied
 * points and settings into the SDK's point cloud and frame types.
 */
#include "Morlo/Simulation.h"

#include <limits>
#include <set>
#include <stdexcept>

#include "PointCloudData.h"
#include "Registry.h"
#include "Renderer.h"

namespace Morlo::Simulation {
namespace {

std::string trimmed(const std::string& text) {
  // Strips spaces, tabs, CR and LF at both ends; an all-whitespace string becomes empty.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Always yields at least one part and keeps empty ones: "a;;b" gives {"a", "", "b"}, and "" gives
// {""}, which callers skip after trimming.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  while (true) {
    const auto end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) {
      return parts;
    }
    begin = end + 1;
  }
}

bool parseNumber(const std::string& text, std::uint32_t& value) {
  // Digits only, at most ten, so stoull cannot throw or overflow; leading zeros are allowed ("007"
  // is 7), and "4294967296" passes this test but fails the range check below.
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long parsed = std::stoull(text);
  if (parsed > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

}  // namespace

CameraInfo defaultCamera() {
  return CameraInfo{CameraInfo::SerialNumber{"20077B66"}, CameraInfo::ModelName{"Morlo M70"},
                    CameraInfo::Revision{0, 7}};
}

FaultPlan parseFaultPlan(const std::string& text) {
  FaultPlan plan;
  // E.g. "capture:2; capture:2; unplug:5" gives failingCaptures {2, 2} and unplugDuring 5;
  // repeated capture numbers are kept.
  for (const std::string& rawEntry : split(text, ';')) {
    const std::string entry = trimmed(rawEntry);
    if (entry.empty()) {
      continue;
    }
    const auto fail = [&entry](const std::string& reason) {
      throw std::invalid_argument("fault '" + entry + "' " + reason);
    };
    const auto colon = entry.find(':');
    if (colon == std::string::npos) {
      fail("is not KIND:N");
    }
    const std::string kind = trimmed(entry.substr(0, colon));
    std::uint32_t number = 0;
    if (!parseNumber(trimmed(entry.substr(colon + 1)), number) || number == 0) {
      fail("does not give a capture number from 1 on");
    }
    if (kind == "capture") {
      plan.failingCaptures.push_back(number);
    } else if (kind == "unplug") {
      // Zero marks "no unplug" here, which works because number 0 is rejected above.
      if (plan.unplugDuring != 0) {
        fail("unplugs a second time; a camera can be unplugged once");
      }
      plan.unplugDuring = number;
    } else {
      fail("is unknown; the faults are capture:N and unplug:N");
    }
  }
  return plan;
}

std::vector<CameraInfo> parseCameraList(const std::string& text) {
  std::vector<CameraInfo> cameras;
  std::set<std::string> serials;
  for (const std::string& rawEntry : split(text, ';')) {
    const std::string entry = trimmed(rawEntry);
    if (entry.empty()) {
      continue;
    }
    const auto fail = [&entry](const std::string& reason) {
      throw std::invalid_argument("entry '" + entry + "' " + reason);
    };
    // Exactly three fields, so a colon inside a model name is rejected.
    const auto fields = split(entry, ':');
    if (fields.size() != 3) {
      fail("is not SERIAL:MODEL:REVISION");
    }
    const std::string serial = trimmed(fields[0]);
    const std::string model = trimmed(fields[1]);
    const std::string revision = trimmed(fields[2]);
    if (serial.empty()) {
      fail("has an empty serial number");
    }
    if (model.empty()) {
      fail("has an empty model name");
    }
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    const auto dot = revision.find('.');
    // "4" gives revision 4.0, and "4.2" gives 4.2; "4." fails because the empty minor is not a
    // number.
    const bool revisionValid = dot == std::string::npos
                                   ? parseNumber(revision, major)
                                   : parseNumber(revision.substr(0, dot), major) &&
                                         parseNumber(revision.substr(dot + 1), minor);
    if (!revisionValid) {
      fail("has the revision '" + revision + "'; expected MAJOR or MAJOR.MINOR in decimal");
    }
    // Serials are compared after trimming, and only after the entry is otherwise valid, so a
    // malformed repeat reports its format error first.
    if (!serials.insert(serial).second) {
      fail("repeats the serial number '" + serial + "'");
    }
    cameras.emplace_back(CameraInfo::SerialNumber{serial}, CameraInfo::ModelName{model},
                         CameraInfo::Revision{major, minor});
  }
  return cameras;
}

void reset() {
  Detail::Registry::instance().reset();
}
void plug(const CameraInfo& camera) {
  Detail::Registry::instance().plug(camera);
}
void unplug(const std::string& serialNumber) {
  Detail::Registry::instance().unplug(serialNumber);
}
void unplugAll() {
  Detail::Registry::instance().unplugAll();
}
std::vector<CameraInfo> pluggedCameras() {
  return Detail::Registry::instance().pluggedInfos();
}

void failNextCaptures(const std::string& serialNumber, unsigned count) {
  Detail::Registry::instance().failNextCaptures(serialNumber, count);
}

void holdCaptures(const std::string& serialNumber) {
  Detail::Registry::instance().known(serialNumber)->hold();
}
bool waitForHeldCapture(const std::string& serialNumber, std::chrono::milliseconds timeout) {
  return Detail::Registry::instance().known(serialNumber)->waitForHeld(timeout);
}
void releaseHeldCapture(const std::string& serialNumber) {
  Detail::Registry::instance().known(serialNumber)->releaseOne();
}
void stopHoldingCaptures(const std::string& serialNumber) {
  Detail::Registry::instance().known(serialNumber)->stopHolding();
}

void setLatency(Latency value) {
  Detail::Registry::instance().setLatency(value);
}
Latency latency() {
  return Detail::Registry::instance().latency();
}

std::chrono::microseconds captureDuration(const Settings& settings) {
  return Detail::modelledCaptureDuration(settings);
}

void setSeed(std::uint64_t value) {
  Detail::Registry::instance().setSeed(value);
}
std::uint64_t seed() {
  return Detail::Registry::instance().seed();
}

Resolution resolution(const CameraInfo::Revision& revision) {
  // Major 4 cameras get 1944 x 1200 points, and every other revision 1920 x 1200.
  if (revision.get<CameraInfo::Revision::Major>().value() == 4) {
    return {1944, 1200};
  }
  return {1920, 1200};
}

PointCloud makePointCloud(std::size_t width, std::size_t height,
                          const std::vector<PointXYZColorRGBA>& points,
                          const std::vector<float>& snrs) {
  // Checks the product before forming it; a zero width skips the check and gives zero points, so
  // both vectors must be empty.
  if (width != 0 && height > std::numeric_limits<std::size_t>::max() / width) {
    throw std::invalid_argument("makePointCloud: " + std::to_string(width) + " x " +
                                std::to_string(height) + " points is too large");
  }
  const std::size_t count = width * height;
  if (points.size() != count || snrs.size() != count) {
    throw std::invalid_argument("makePointCloud: " + std::to_string(width) + " x " +
                                std::to_string(height) + " needs " + std::to_string(count) +
                                " points and SNRs, got " + std::to_string(points.size()) + " and " +
                                std::to_string(snrs.size()));
  }
  auto data = Detail::allocatePointCloudData(width, height);
  std::copy(points.begin(), points.end(), data->points.get());
  std::copy(snrs.begin(), snrs.end(), data->snrs.get());
  return Detail::PointCloudData::wrap(std::move(data));
}

Frame makeFrame(PointCloud pointCloud, Settings settings) {
  return Detail::FrameAccess::make(std::move(pointCloud), std::move(settings));
}

}  // namespace Morlo::Simulation
