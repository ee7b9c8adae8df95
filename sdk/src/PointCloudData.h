// Storage behind Morlo::PointCloud and the factories that the library uses to build frames.
#pragma once

#include <cstddef>
#include <memory>

#include "Morlo/Frame.h"
#include "Morlo/Point.h"
#include "Morlo/PointCloud.h"

namespace Morlo::Detail {

struct PointCloudData {
  std::size_t width = 0;
  std::size_t height = 0;
  std::unique_ptr<PointXYZColorRGBA[]> points;
  std::unique_ptr<float[]> snrs;

  static PointCloud wrap(std::shared_ptr<const PointCloudData> data) {
    return PointCloud(std::move(data));
  }
};

/// Storage for a width x height cloud. Storage of clouds that are no longer used is kept for
/// reuse (a few per size), so that steady capturing does not allocate and fault in new memory for
/// every frame.
std::shared_ptr<PointCloudData> allocatePointCloudData(std::size_t width, std::size_t height);

struct FrameAccess {
  static Frame make(PointCloud pointCloud, Settings settings) {
    return Frame(std::move(pointCloud), std::move(settings));
  }
};

}  // namespace Morlo::Detail
