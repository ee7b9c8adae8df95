// Point and colour types of point clouds and settings.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace Morlo {

/// A point in the camera's coordinate system, in millimetres: x to the right, y down, z along the
/// optical axis. A point that was not measured has NaN coordinates.
struct PointXYZ {
  float x;
  float y;
  float z;

  bool isNaN() const { return std::isnan(x) || std::isnan(y) || std::isnan(z); }
  constexpr bool operator==(const PointXYZ&) const = default;
};

/// An 8-bit colour with alpha, in the byte order red, green, blue, alpha.
struct ColorRGBA {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
  std::uint8_t a;

  constexpr bool operator==(const ColorRGBA&) const = default;
};

/// A point with its colour: x, y, z as 32-bit floats, then red, green, blue and alpha bytes.
struct PointXYZColorRGBA {
  PointXYZ point;
  ColorRGBA color;

  constexpr bool operator==(const PointXYZColorRGBA&) const = default;
};

static_assert(sizeof(PointXYZ) == 12 && std::is_trivially_copyable_v<PointXYZ>);
static_assert(sizeof(ColorRGBA) == 4 && std::is_trivially_copyable_v<ColorRGBA>);
static_assert(sizeof(PointXYZColorRGBA) == 16 && std::is_trivially_copyable_v<PointXYZColorRGBA>);

}  // namespace Morlo
