#include "MorloPayload.h"

#include <Morlo/Array2D.h>
#include <Morlo/Point.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MorloGenTL {

// Values are copied in host order, which is the payload's little-endian order.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Morlo::PointXYZColorRGBA) == 16 && sizeof(float) == 4);
static_assert(LayoutOf(kAllComponents).offset_per_point[1] == 12 &&
              LayoutOf(kAllComponents).offset_per_point[2] == 16);
static_assert(sizeof(Morlo::PointXYZ) == 12 && sizeof(Morlo::ColorRGBA) == 4);

namespace {

// A 32-bit float is not a number when its exponent bits are all set and its mantissa is not zero.
inline bool IsNaNBits(uint32_t bits) {
  return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

// Red, green, blue, alpha in memory (little-endian alpha × 2^24 + blue × 2^16 + green × 2^8 +
// red) becomes blue, green, red, alpha: red and blue change places.
inline uint32_t RGBAToBGRa(uint32_t rgba) {
  return (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0x000000FFu) | ((rgba << 16) & 0x00FF0000u);
}

// Converts the copied point `i` (x, y, z, colour as four 32-bit words at 16 × i) into its
// coordinates at 12 × i, zeroed where any of them is not a number, and its BGRa colour.
inline void ConvertPoint(unsigned char* base, uint32_t* colours, size_t i) {
  uint32_t point[4];
  std::memcpy(point, base + 16 * i, sizeof point);
  if (IsNaNBits(point[0]) || IsNaNBits(point[1]) || IsNaNBits(point[2]))
    point[0] = point[1] = point[2] = 0u;
  std::memcpy(base + 12 * i, point, 12);
  colours[i] = RGBAToBGRa(point[3]);
}

#if defined(__SSE2__)
// The same, four points at a time, for the whole groups of four from the first point on; returns
// how many points it converted and leaves the rest to ConvertPoint. Each triple is stored as 16
// bytes whose last 4 the next triple overwrites; the last group's extra 4 bytes fall on the next
// point's coordinates or, after the last point, on the signal-to-noise part, both written later.
size_t ConvertGroupsOfFour(unsigned char* base, uint32_t* colours, size_t count) {
  const __m128i keep_green_alpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low_byte = _mm_set1_epi32(0x000000FF);
  const __m128i third_byte = _mm_set1_epi32(0x00FF0000);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    unsigned char* const points = base + 16 * i;
    __m128 p[4];
    for (int k = 0; k < 4; ++k)
      p[k] = _mm_loadu_ps(reinterpret_cast<const float*>(points + 16 * k));
    // Colours: the fourth word of each point, red and blue exchanged.
    const __m128 high01 = _mm_unpackhi_ps(p[0], p[1]);  // z0 z1 c0 c1
    const __m128 high23 = _mm_unpackhi_ps(p[2], p[3]);  // z2 z3 c2 c3
    const __m128i rgba = _mm_castps_si128(_mm_movehl_ps(high23, high01));
    const __m128i bgra =
        _mm_or_si128(_mm_and_si128(rgba, keep_green_alpha),
                     _mm_or_si128(_mm_and_si128(_mm_srli_epi32(rgba, 16), low_byte),
                                  _mm_and_si128(_mm_slli_epi32(rgba, 16), third_byte)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + i), bgra);
    // Coordinates: every lane of x, y, z cleared when any of them is not a number. All four
    // points are loaded before the first store, and a store at 12 × j never reaches a point
    // after j.
    for (int k = 0; k < 4; ++k) {
      const __m128 nan = _mm_cmpunord_ps(p[k], p[k]);
      const __m128 any =
          _mm_or_ps(nan, _mm_or_ps(_mm_shuffle_ps(nan, nan, _MM_SHUFFLE(3, 0, 2, 1)),
                                   _mm_shuffle_ps(nan, nan, _MM_SHUFFLE(3, 1, 0, 2))));
      _mm_storeu_ps(reinterpret_cast<float*>(base + 12 * (i + k)), _mm_andnot_ps(any, p[k]));
    }
  }
  return i;
}
#endif

// The writer for a base aligned for floats (every part is then aligned too, as the part offsets
// are multiples of 4). It needs no memory of its own: the SDK copies its points (16 bytes each)
// straight into the buffer (20 bytes a point), and one forward pass turns them into the
// coordinates at the front and the colours behind the copied array. Point i is read before its
// coordinates are stored at 12 × i, and those never reach the points after it (at 16 × (i + 1)
// and later), so nothing is overwritten before it is read. The colour part lies past the copied
// array. Last, the SDK copies the SNRs into part 1, over the remains of the copied points.
void WriteInPlace(const Morlo::PointCloud& cloud, unsigned char* base, size_t count) {
  cloud.copyData(reinterpret_cast<Morlo::PointXYZColorRGBA*>(base));
  uint32_t* const colours = reinterpret_cast<uint32_t*>(base + 16 * count);
  size_t i = 0;
#if defined(__SSE2__)
  i = ConvertGroupsOfFour(base, colours, count);
#endif
  for (; i < count; ++i) ConvertPoint(base, colours, i);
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

// Fewer than all components, at a base aligned for floats: each part is copied by the SDK straight
// to its place and then, where needed, converted in place in one pass over that part alone.
void WritePartsInPlace(const Morlo::PointCloud& cloud, unsigned char* base, size_t count,
                       const PayloadLayout& layout) {
  for (uint32_t part = 0; part < layout.part_count; ++part) {
    unsigned char* const start = base + layout.offset_per_point[part] * count;
    switch (layout.components[part]) {
      case kRange: {
        cloud.copyData(reinterpret_cast<Morlo::PointXYZ*>(start));
        // Only the points without a measurement are stored again.
        for (size_t i = 0; i < count; ++i) {
          uint32_t xyz[3];
          std::memcpy(xyz, start + 12 * i, sizeof xyz);
          if (IsNaNBits(xyz[0]) || IsNaNBits(xyz[1]) || IsNaNBits(xyz[2]))
            std::memset(start + 12 * i, 0, sizeof xyz);
        }
        break;
      }
      case kConfidence:
        cloud.copySNRs(reinterpret_cast<float*>(start));
        break;
      case kIntensity: {
        cloud.copyData(reinterpret_cast<Morlo::ColorRGBA*>(start));
        for (size_t i = 0; i < count; ++i) {
          uint32_t colour;
          std::memcpy(&colour, start + 4 * i, sizeof colour);
          colour = RGBAToBGRa(colour);
          std::memcpy(start + 4 * i, &colour, sizeof colour);
        }
        break;
      }
    }
  }
}

// Any components at a base that is not aligned for floats: through copies, bytewise.
void WritePartsThroughCopies(const Morlo::PointCloud& cloud, unsigned char* base, size_t count,
                             const PayloadLayout& layout) {
  for (uint32_t part = 0; part < layout.part_count; ++part) {
    unsigned char* const start = base + layout.offset_per_point[part] * count;
    switch (layout.components[part]) {
      case kRange: {
        const Morlo::Array2D<Morlo::PointXYZ> points = cloud.copyData<Morlo::PointXYZ>();
        for (size_t i = 0; i < count; ++i) {
          float xyz[3] = {points[i].x, points[i].y, points[i].z};
          if (points[i].isNaN()) xyz[0] = xyz[1] = xyz[2] = 0.0f;
          std::memcpy(start + 12 * i, xyz, sizeof xyz);
        }
        break;
      }
      case kConfidence: {
        const Morlo::Array2D<float> snrs = cloud.copySNRs();
        std::memcpy(start, snrs.data(), 4 * count);
        break;
      }
      case kIntensity: {
        const Morlo::Array2D<Morlo::ColorRGBA> colours = cloud.copyData<Morlo::ColorRGBA>();
        for (size_t i = 0; i < count; ++i) {
          const unsigned char bgra[4] = {colours[i].b, colours[i].g, colours[i].r, colours[i].a};
          std::memcpy(start + 4 * i, bgra, sizeof bgra);
        }
        break;
      }
    }
  }
}

}  // namespace

size_t WritePointCloudPayload(const Morlo::PointCloud& cloud, unsigned char* base,
                              ComponentMask mask) {
  const size_t count = cloud.size();
  const PayloadLayout layout = LayoutOf(mask);
  if (count == 0 || layout.part_count == 0) return 0;
  const bool aligned = reinterpret_cast<uintptr_t>(base) % alignof(Morlo::PointXYZColorRGBA) == 0 &&
                       reinterpret_cast<uintptr_t>(base) % alignof(float) == 0;
  if (mask == kAllComponents) {
    if (aligned) {
      WriteInPlace(cloud, base, count);
    } else {
      WriteThroughCopies(cloud, base, count);
    }
  } else if (aligned) {
    WritePartsInPlace(cloud, base, count, layout);
  } else {
    WritePartsThroughCopies(cloud, base, count, layout);
  }
  return count * layout.bytes_per_point;
}

}  // namespace MorloGenTL
