#include "Morlo/Settings.h"

namespace Morlo::Detail {
namespace {

/// Revision major 4 is the long-range model: a wider lens opening, more projector power, a
/// shorter exposure and a warmer colour balance for its sensor.
bool isLongRange(const CameraInfo& cameraInfo) {
  return cameraInfo.revision().get<CameraInfo::Revision::Major>().value() == 4;
}

}  // namespace

Settings defaultSettings(const CameraInfo& cameraInfo) {
  Settings settings;
  if (isLongRange(cameraInfo)) {
    settings.set(Settings::Processing::Color::Balance::Blue{1.2})
        .set(Settings::Processing::Color::Balance::Red{1.1})
        .set(Settings::Processing::Filters::Noise::Removal::Threshold{5.0})
        .set(Settings::RegionOfInterest::Depth::Range{300.0, 3000.0});
  }
  return settings;
}

Settings::Acquisition defaultAcquisition(const CameraInfo& cameraInfo) {
  Settings::Acquisition acquisition;
  if (isLongRange(cameraInfo)) {
    acquisition.set(Settings::Acquisition::Aperture{4.0})
        .set(Settings::Acquisition::Brightness{2.2})
        .set(Settings::Acquisition::ExposureTime{std::chrono::microseconds{8333}});
  }
  return acquisition;
}

}  // namespace Morlo::Detail
