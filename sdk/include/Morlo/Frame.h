// The result of one capture.
#pragma once

#include <utility>

#include "Morlo/PointCloud.h"
#include "Morlo/Settings.h"

namespace Morlo {

namespace Detail {
struct FrameAccess;
}

/// A captured frame: its point cloud and the settings it was captured with. A default-constructed
/// frame is empty. Frames are cheap to move and to copy (copies share the point cloud's data).
class Frame {
 public:
  Frame() = default;

  const PointCloud& pointCloud() const { return pointCloud_; }
  const Settings& settings() const { return settings_; }

 private:
  friend struct Detail::FrameAccess;
  Frame(PointCloud pointCloud, Settings settings)
      : pointCloud_(std::move(pointCloud)), settings_(std::move(settings)) {}

  PointCloud pointCloud_;
  Settings settings_;
};

}  // namespace Morlo
