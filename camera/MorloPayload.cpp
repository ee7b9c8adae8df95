#include "MorloPayload.h"

#include <Morlo/Array2D.h>
#include <Morlo/Point.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace MorloGenTL {

// Values are copied in host order, which is the payload's little-endian order.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Morlo::PointXYZColorRGBA) == 16 && sizeof(float) == 4);
static_assert(kPayloadParts[1].offset_per_point == 12 && kPayloadParts[2].offset_per_point == 16);

namespace {

// Points converted per step of the in-place pass: 16 KiB of staged points on the stack.
constexpr size_t kBlockPoints = 1024;

// A 32-bit float is not a number when its exponent bits are all set and its mantissa is not zero.
// 1 for a not-a-number bit pattern, else 0: an integer, so that three or together without branches.
inline uint32_t IsNaNBits(uint32_t bits) {
  return (bits & 0x7FFFFFFFu) > 0x7F800000u ? 1u : 0u;
}

// Red, green, blue, alpha in memory (little-endian alpha × 2^24 + blue × 2^16 + green × 2^8 +
// red) becomes blue, green, red, alpha: red and blue change places.
inline uint32_t RGBAToBGRa(uint32_t rgba) {
  return (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0x000000FFu) | ((rgba << 16) & 0x00FF0000u);
}

// Converts `count` staged points (x, y, z, colour as four 32-bit words each) into `count` BGRa
// colours and `count` coordinate triples, zeroed where any coordinate is not a number. Each triple
// is stored as 16 bytes whose last 4 the next triple overwrites, so the 4 bytes after the last
// triple are written too: the caller provides them. Plain indexed loops with fixed-size copies, so
// that the compiler vectorises them.
inline void ConvertStagedPoints(const uint32_t* __restrict staged, size_t count, unsigned char* xyz,
                                uint32_t* __restrict colours) {
  uint64_t keep[kBlockPoints];
  for (size_t i = 0; i < count; ++i) {
    const uint32_t nan =
        IsNaNBits(staged[4 * i]) | IsNaNBits(staged[4 * i + 1]) | IsNaNBits(staged[4 * i + 2]);
    keep[i] = nan != 0u ? 0u : ~uint64_t{0};
    colours[i] = RGBAToBGRa(staged[4 * i + 3]);
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t point[2];
    std::memcpy(point, staged + 4 * i, sizeof point);
    point[0] &= keep[i];
    point[1] &= keep[i];
    std::memcpy(xyz + 12 * i, point, sizeof point);
  }
}

// The writer for a base aligned for floats (every part is then aligned too, as the part offsets
// are multiples of 4). It needs no memory of its own: the SDK copies its points (16 bytes each)
// straight into the buffer (20 bytes a point), and one forward pass turns them into the
// coordinates at the front and the colours behind the copied array. The pass stages a block of
// points before writing the block's coordinates; the coordinates of the first m points, with the
// 4 bytes written past them, end at 12 × m + 4, never after the points of the next block start at
// 16 × m, so nothing is overwritten before it is read. The colour part lies past the copied array.
// Last, the SDK copies the SNRs into part 1, over the 4 bytes written past the last triple.
void WriteInPlace(const Morlo::PointCloud& cloud, unsigned char* base, size_t count) {
  cloud.copyData(reinterpret_cast<Morlo::PointXYZColorRGBA*>(base));
  uint32_t* const colours = reinterpret_cast<uint32_t*>(base + 16 * count);
  alignas(64) uint32_t staged[4 * kBlockPoints];
  for (size_t first = 0; first < count; first += kBlockPoints) {
    const size_t points = std::min(kBlockPoints, count - first);
    std::memcpy(staged, base + 16 * first, 16 * points);
    ConvertStagedPoints(staged, points, base + 12 * first, colours + first);
  }
  cloud.copySNRs(reinterpret_cast<float*>(base + 12 * count));
}

// The writer for a base that is not aligned for floats: a float or point pointer into it must
// never be formed, so the SDK copies into arrays of its own and every value is stored bytewise.
// It allocates per frame; consumer buffers are normally aligned and take the path above.
void WriteThroughCopies(const Morlo::PointCloud& cloud, unsigned char* base, size_t count) {
  const Morlo::Array2D<Morlo::PointXYZColorRGBA> points =
      cloud.copyData<Morlo::PointXYZColorRGBA>();
  const Morlo::Array2D<float> snrs = cloud.copySNRs();
  unsigned char* coordinates = base;
  unsigned char* snr_part = base + 12 * count;
  unsigned char* colours = base + 16 * count;
  for (size_t i = 0; i < count; ++i) {
    const Morlo::PointXYZColorRGBA& point = points[i];
    float xyz[3] = {point.point.x, point.point.y, point.point.z};
    if (point.point.isNaN()) xyz[0] = xyz[1] = xyz[2] = 0.0f;
    std::memcpy(coordinates + 12 * i, xyz, sizeof xyz);
    const float snr = snrs[i];
    std::memcpy(snr_part + 4 * i, &snr, sizeof snr);
    const unsigned char bgra[4] = {point.color.b, point.color.g, point.color.r, point.color.a};
    std::memcpy(colours + 4 * i, bgra, sizeof bgra);
  }
}

}  // namespace

size_t WritePointCloudPayload(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  if (count == 0) return 0;
  if (reinterpret_cast<uintptr_t>(base) % alignof(Morlo::PointXYZColorRGBA) == 0 &&
      reinterpret_cast<uintptr_t>(base) % alignof(float) == 0) {
    WriteInPlace(cloud, base, count);
  } else {
    WriteThroughCopies(cloud, base, count);
  }
  return PayloadBytes(cloud.width(), cloud.height());
}

}  // namespace MorloGenTL
