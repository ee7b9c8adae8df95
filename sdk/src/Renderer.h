// Turns the precomputed scene and the capture settings into one frame's point cloud.
#pragma once

#include <chrono>
#include <cstdint>

#include "Morlo/Settings.h"
#include "PointCloudData.h"
#include "Scene.h"

namespace Morlo::Detail {

/// Fills `out` (of the scene's size) with the cloud that `settings` give; `noiseSeed` selects
/// the frame's noise. The result depends on nothing else.
void renderPointCloud(const SceneGeometry& scene, const Settings& settings, std::uint64_t noiseSeed,
                      PointCloudData& out);

/// The time a real capture with these settings takes.
std::chrono::microseconds modelledCaptureDuration(const Settings& settings);

/// A well-mixed 64-bit hash (the SplitMix64 finaliser).
constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

}  // namespace Morlo::Detail
