// The simulated scene as one camera resolution sees it, computed once per resolution.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Morlo/Point.h"

namespace Morlo::Detail {

/// Everything about a pixel that does not change between frames.
struct SceneGeometry {
  std::size_t width = 0;
  std::size_t height = 0;
  /// Noise-free point in camera coordinates (mm; NaN where the view misses the scene or the
  /// projector does not light the surface) and the surface colour as the colour camera sees it
  /// at the reference exposure.
  std::vector<PointXYZColorRGBA> points;
  /// Relative signal strength of the point: sqrt(reflectance * cos(incidence)) / distance to the
  /// projector in metres; 0 for NaN points.
  std::vector<float> signal;
  /// 1 / distance from the camera (1/mm); 0 for NaN points.
  std::vector<float> inverseRange;
};

/// The geometry for a width x height camera. Built on first use and shared afterwards; safe to
/// call from any thread.
std::shared_ptr<const SceneGeometry> sceneGeometry(std::size_t width, std::size_t height);

}  // namespace Morlo::Detail
