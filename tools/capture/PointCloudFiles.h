// Files written for each captured point cloud: a binary little-endian PLY of the valid points
// and PNG previews (colour, false-colour depth, signal-to-noise ratio) of the parts captured.
#ifndef MORLO_TOOLS_CAPTURE_POINT_CLOUD_FILES_H
#define MORLO_TOOLS_CAPTURE_POINT_CLOUD_FILES_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace morlo_capture {

// One organised point cloud as the parts of a delivered buffer hold it, row by row: x, y, z as
// 32-bit floats; the signal-to-noise ratio as a 32-bit float; the colour as the bytes blue,
// green, red, alpha. A part the camera did not send is null. The pointers need no particular
// alignment.
struct PointCloudView {
  size_t width = 0;
  size_t height = 0;
  const void* xyz = nullptr;
  const void* snr = nullptr;
  const void* bgra = nullptr;

  size_t size() const { return width * height; }
};

// A point is valid when its coordinates are finite and not all zero (the camera stores points it
// could not measure as (0, 0, 0)).
bool IsValidPoint(float x, float y, float z);
// The valid points; 0 for a cloud without coordinates.
size_t CountValidPoints(const PointCloudView& cloud);

// Writes the valid points in row order: x, y, z (float), then red, green, blue (uchar) when the
// cloud has colour, then snr (float) when it has signal-to-noise values. The file appears
// complete or not at all (written beside and renamed). Returns the number of points written.
// Throws std::runtime_error naming the file and the reason, also for a cloud without
// coordinates.
size_t WritePly(const std::filesystem::path& file, const PointCloudView& cloud,
                const std::string& comment);

// Each image needs its own part of the cloud and throws std::runtime_error naming the file
// without it.
// The colour image (8-bit RGB).
void WriteColorPng(const std::filesystem::path& file, const PointCloudView& cloud);
// z as a false-colour image (8-bit RGB) from the nearest valid point to the farthest; invalid
// points black, and no valid point is ever black.
void WriteDepthPng(const std::filesystem::path& file, const PointCloudView& cloud);
// The signal-to-noise ratio as 8-bit grey, 0 black and the 99th percentile of the positive
// values (or more) white.
void WriteSnrPng(const std::filesystem::path& file, const PointCloudView& cloud);

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_POINT_CLOUD_FILES_H
