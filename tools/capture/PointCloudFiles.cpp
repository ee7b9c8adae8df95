/*
 * Turns one organised point cloud into files: a binary PLY of its valid points and PNG previews of
 * its colour, depth and signal-to-noise parts. Each writer first checks the array it needs with
 * RequireCloud, then builds its output in memory (the PLY in fixed-size chunks). It writes to the
 * target path plus ".part", and Publish renames that over the target, so the target never holds a
 * half-written file. On any failure the temporary is removed and a std::runtime_error naming the
 * target is thrown. Every array is read byte by byte, so unaligned pointers and any host byte
 * order give the same values.
 */
#include "PointCloudFiles.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace morlo_capture {
namespace {

const unsigned char* Bytes(const void* pointer) {
  return static_cast<const unsigned char*>(pointer);
}

// Assembles the four bytes lowest first, so the stored float is read as little-endian whatever the
// host order or the pointer's alignment; bit_cast reinterprets the bits without type punning.
float LoadFloat(const unsigned char* p) {
  const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return std::bit_cast<float>(bits);
}

// Inverse of LoadFloat: writes the lowest byte first, matching the binary_little_endian format the
// PLY header declares.
void StoreFloat(unsigned char* p, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(bits);
  p[1] = static_cast<unsigned char>(bits >> 8);
  p[2] = static_cast<unsigned char>(bits >> 16);
  p[3] = static_cast<unsigned char>(bits >> 24);
}

struct Point {
  float x, y, z;
};

Point LoadPoint(const PointCloudView& cloud, size_t index) {
  // Three 4-byte floats per point, so point 5 starts at byte 60 of the xyz array.
  const unsigned char* p = Bytes(cloud.xyz) + index * 12;
  return {LoadFloat(p), LoadFloat(p + 4), LoadFloat(p + 8)};
}

// `part` is the array the file is made from, `what` its name in the message when it is missing.
void RequireCloud(const PointCloudView& cloud, const std::filesystem::path& file, const void* part,
                  const char* what) {
  // The empty check comes first, so a 0 by 0 cloud reports "empty" even when the array pointer is
  // also null.
  if (cloud.width == 0 || cloud.height == 0)
    throw std::runtime_error("cannot write " + file.string() + ": the point cloud is empty");
  if (part == nullptr)
    throw std::runtime_error("cannot write " + file.string() + ": the point cloud has no " + what);
  // Each side must fit in a quarter of the png_uint_32 range; WritePng casts width and height to
  // that type.
  if (cloud.width > std::numeric_limits<png_uint_32>::max() / 4 ||
      cloud.height > std::numeric_limits<png_uint_32>::max() / 4)
    throw std::runtime_error("cannot write " + file.string() + ": the point cloud is too large");
}

// Appends to the whole name, so "out/cloud.ply" becomes "out/cloud.ply.part" in the same folder as
// the target.
std::filesystem::path TemporaryBeside(const std::filesystem::path& file) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  return temporary;
}

// The rename replaces an existing target. If it fails, the temporary is removed and a
// runtime_error naming the target is thrown.
void Publish(const std::filesystem::path& temporary, const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error("cannot write " + file.string() + ": " + error.message());
  }
}

// Writes 8-bit pixels (grey or RGB) through libpng's simplified interface.
void WritePng(const std::filesystem::path& file, const PointCloudView& cloud,
              const std::vector<unsigned char>& pixels, bool rgb) {
  png_image image;
  // libpng's simplified interface requires a zeroed png_image with only the version set before the
  // other fields are filled in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(cloud.width);
  image.height = static_cast<png_uint_32>(cloud.height);
  image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  image.flags = PNG_IMAGE_FLAG_FAST;
  const std::filesystem::path temporary = TemporaryBeside(file);
  // Rows are tightly packed: 3 bytes per pixel for RGB, 1 for grey, so a 640-wide RGB image has a
  // stride of 1920.
  const png_int_32 stride = static_cast<png_int_32>(cloud.width * (rgb ? 3 : 1));
  // A return of 0 means failure. The message lives inside the png_image, so it is copied before
  // png_image_free, and only then is the temporary removed.
  if (png_image_write_to_file(&image, temporary.c_str(), 0, pixels.data(), stride, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot write " + file.string() + ": " + reason);
  }
  Publish(temporary, file);
}

// A rainbow from dark blue through green and yellow to dark red (a polynomial fit of the
// "turbo" map); every entry has some light, so that black stays free for invalid points.
const std::array<std::array<unsigned char, 3>, 256>& FalseColours() {
  // The lambda runs once, on the first call; C++ guarantees a static local is initialised exactly
  // once even under concurrent calls.
  static const auto table = [] {
    std::array<std::array<unsigned char, 3>, 256> colours{};
    for (int i = 0; i < 256; ++i) {
      // i from 0 to 255 maps t evenly onto [0, 1]; each channel is a fifth-degree polynomial in t,
      // evaluated in Horner form.
      const double t = i / 255.0;
      const double r =
          0.13572138 +
          t * (4.61539260 +
               t * (-42.66032258 + t * (132.13108234 + t * (-152.94239396 + t * 59.28637943))));
      const double g =
          0.09140261 +
          t * (2.19418839 +
               t * (4.84296658 + t * (-14.18503333 + t * (4.27729857 + t * 2.82956604))));
      const double b =
          0.10667330 +
          t * (12.64194608 +
               t * (-60.58204836 + t * (110.36276771 + t * (-89.90310912 + t * 27.34824973))));
      // The polynomials can overshoot [0, 1] near the ends, so each value is clamped before it is
      // scaled and rounded to 0..255.
      auto level = [](double v) {
        return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
      };
      colours[static_cast<size_t>(i)] = {level(r), level(g), level(b)};
      // An entry that rounds to pure black gets blue 1, which keeps black for invalid pixels only.
      if (colours[static_cast<size_t>(i)] == std::array<unsigned char, 3>{0, 0, 0})
        colours[static_cast<size_t>(i)][2] = 1;
    }
    return colours;
  }();
  return table;
}

}  // namespace

bool IsValidPoint(float x, float y, float z) {
  // The all-zero test uses ==, so negative zeros count as zero as well.
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) &&
         !(x == 0.0F && y == 0.0F && z == 0.0F);
}

size_t CountValidPoints(const PointCloudView& cloud) {
  // A cloud without coordinates counts as 0 valid points; otherwise all width × height points are
  // tested.
  if (cloud.xyz == nullptr) return 0;
  size_t count = 0;
  for (size_t i = 0; i < cloud.size(); ++i) {
    const Point p = LoadPoint(cloud, i);
    count += IsValidPoint(p.x, p.y, p.z) ? 1 : 0;
  }
  return count;
}

size_t WritePly(const std::filesystem::path& file, const PointCloudView& cloud,
                const std::string& comment) {
  RequireCloud(cloud, file, cloud.xyz, "coordinates");
  const bool colour = cloud.bgra != nullptr;
  const bool snr = cloud.snr != nullptr;
  // The vertex count must appear in the header before any data, so the valid points are counted in
  // a first pass and written in a second.
  const size_t count = CountValidPoints(cloud);
  const std::filesystem::path temporary = TemporaryBeside(file);
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  std::string header = "ply\nformat binary_little_endian 1.0\n";
  std::string safe_comment = comment;
  // A line break in the comment would end the "comment" line early and break the header, so CR and
  // LF become spaces.
  std::replace(safe_comment.begin(), safe_comment.end(), '\n', ' ');
  std::replace(safe_comment.begin(), safe_comment.end(), '\r', ' ');
  if (!safe_comment.empty()) header += "comment " + safe_comment + "\n";
  header += "element vertex " + std::to_string(count) +
            "\nproperty float x\nproperty float y\nproperty float z\n";
  if (colour) header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  if (snr) header += "property float snr\n";
  header += "end_header\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();

  // Records are packed with no padding: 12 bytes of xyz, plus 3 for colour, plus 4 for snr. With
  // both parts that is 19 bytes.
  const size_t record_size = 12 + (colour ? 3 : 0) + (snr ? 4 : 0);
  // 65536 records per chunk; at 19 bytes each the buffer holds 1,245,184 bytes.
  constexpr size_t kChunkPoints = 1 << 16;
  std::vector<unsigned char> chunk(record_size * kChunkPoints);
  size_t used = 0;
  size_t written = 0;
  // Once a write fails, ok turns false and the loop stops.
  for (size_t i = 0; ok && i < cloud.size(); ++i) {
    const Point p = LoadPoint(cloud, i);
    if (!IsValidPoint(p.x, p.y, p.z)) continue;
    unsigned char* record = chunk.data() + used * record_size;
    StoreFloat(record, p.x);
    StoreFloat(record + 4, p.y);
    StoreFloat(record + 8, p.z);
    size_t at = 12;
    if (colour) {
      // Colour is 4 bytes per pixel in blue, green, red, alpha order. The bytes are stored as red,
      // green, blue and alpha is dropped.
      const unsigned char* bgra = Bytes(cloud.bgra) + i * 4;
      record[at++] = bgra[2];
      record[at++] = bgra[1];
      record[at++] = bgra[0];
    }
    if (snr) std::memcpy(record + at, Bytes(cloud.snr) + i * 4, 4);  // already little-endian
    ++written;
    // A full chunk is written out and the buffer is refilled from the start.
    if (++used == kChunkPoints) {
      ok = std::fwrite(chunk.data(), record_size, used, out) == used;
      used = 0;
    }
  }
  if (ok && used > 0) ok = std::fwrite(chunk.data(), record_size, used, out) == used;
  // When ok is false, the reason uses this errno, saved after the writes. When only fclose failed,
  // it uses errno as fclose left it.
  const int saved_errno = errno;
  ok = ok && std::fflush(out) == 0;
  // fclose runs whether or not the writes succeeded, so the handle is released before the
  // temporary is removed.
  const bool closed = std::fclose(out) == 0;
  if (!ok || !closed) {
    const std::string reason = std::strerror(ok ? errno : saved_errno);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot write " + file.string() + ": " + reason);
  }
  Publish(temporary, file);
  return written;
}

void WriteColorPng(const std::filesystem::path& file, const PointCloudView& cloud) {
  RequireCloud(cloud, file, cloud.bgra, "colour");
  std::vector<unsigned char> pixels(cloud.size() * 3);
  const unsigned char* colour = Bytes(cloud.bgra);
  // Each pixel swaps blue and red and drops alpha to give packed RGB.
  for (size_t i = 0; i < cloud.size(); ++i) {
    pixels[i * 3] = colour[i * 4 + 2];
    pixels[i * 3 + 1] = colour[i * 4 + 1];
    pixels[i * 3 + 2] = colour[i * 4];
  }
  WritePng(file, cloud, pixels, true);
}

void WriteDepthPng(const std::filesystem::path& file, const PointCloudView& cloud) {
  RequireCloud(cloud, file, cloud.xyz, "coordinates");
  // The first pass finds the smallest and largest z among valid points only.
  float near = std::numeric_limits<float>::infinity();
  float far = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < cloud.size(); ++i) {
    const Point p = LoadPoint(cloud, i);
    if (!IsValidPoint(p.x, p.y, p.z)) continue;
    near = std::min(near, p.z);
    far = std::max(far, p.z);
  }
  const auto& colours = FalseColours();
  // span is 0 when every valid point has the same z, or when there is none (near stays +inf, far
  // stays -inf). Every valid pixel then gets the middle colour, t = 0.5.
  const double span = far > near ? static_cast<double>(far) - near : 0.0;
  // Pixels start at zero, so invalid points stay black.
  std::vector<unsigned char> pixels(cloud.size() * 3, 0);
  for (size_t i = 0; i < cloud.size(); ++i) {
    const Point p = LoadPoint(cloud, i);
    if (!IsValidPoint(p.x, p.y, p.z)) continue;
    // Near points warm, far points cool.
    const double t = span > 0 ? (static_cast<double>(far) - p.z) / span : 0.5;
    const auto& colour = colours[static_cast<size_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255))];
    std::memcpy(&pixels[i * 3], colour.data(), 3);
  }
  WritePng(file, cloud, pixels, true);
}

void WriteSnrPng(const std::filesystem::path& file, const PointCloudView& cloud) {
  RequireCloud(cloud, file, cloud.snr, "signal-to-noise values");
  std::vector<float> positive;
  positive.reserve(cloud.size());
  for (size_t i = 0; i < cloud.size(); ++i) {
    const float snr = LoadFloat(Bytes(cloud.snr) + i * 4);
    // Only finite positive values take part in the percentile; NaN, infinities, zero and negative
    // values are left out.
    if (std::isfinite(snr) && snr > 0) positive.push_back(snr);
  }
  float white = 0;
  if (!positive.empty()) {
    // Integer rank of the 99th percentile: 1000 values give (999 × 99) / 100 = 989. nth_element
    // puts the value of that rank there without a full sort.
    const size_t rank = (positive.size() - 1) * 99 / 100;
    std::nth_element(positive.begin(), positive.begin() + static_cast<ptrdiff_t>(rank),
                     positive.end());
    white = positive[rank];
  }
  std::vector<unsigned char> pixels(cloud.size(), 0);
  // white stays 0 when no value is positive and finite, and the image is then all black.
  if (white > 0) {
    for (size_t i = 0; i < cloud.size(); ++i) {
      const float snr = LoadFloat(Bytes(cloud.snr) + i * 4);
      if (!std::isfinite(snr) || snr <= 0) continue;
      // The ratio is capped at 1, so values at or above white are white. For example, white 20 and
      // snr 5 give 0.25 × 255 = 63.75, rounded to 64.
      pixels[i] = static_cast<unsigned char>(std::lround(std::min(snr / white, 1.0F) * 255.0F));
    }
  }
  WritePng(file, cloud, pixels, false);
}

}  // namespace morlo_capture
