#include "MorloPayload.h"

#include <Morlo/Array2D.h>
#include <Morlo/Point.h>

#include <bit>
#include <cstring>

namespace MorloGenTL {

// Values are copied in host order, which is the payload's little-endian order.
static_assert(std::endian::native == std::endian::little);

size_t WritePointCloudPayload(const Morlo::PointCloud& cloud, unsigned char* base) {
  const size_t count = cloud.size();
  const Morlo::Array2D<Morlo::PointXYZColorRGBA> points =
      cloud.copyData<Morlo::PointXYZColorRGBA>();
  const Morlo::Array2D<float> snrs = cloud.copySNRs();

  unsigned char* coordinates = base;
  unsigned char* snr_part = base + kPayloadParts[1].offset_per_point * count;
  unsigned char* colours = base + kPayloadParts[2].offset_per_point * count;
  for (size_t i = 0; i < count; ++i) {
    const Morlo::PointXYZColorRGBA& point = points[i];
    float xyz[3] = {point.point.x, point.point.y, point.point.z};
    if (point.point.isNaN()) xyz[0] = xyz[1] = xyz[2] = 0.0f;
    std::memcpy(coordinates + 12 * i, xyz, sizeof xyz);
    const float snr = snrs[i];
    std::memcpy(snr_part + 4 * i, &snr, sizeof snr);
    // Little-endian alpha × 2^24 + red × 2^16 + green × 2^8 + blue: blue, green, red, alpha.
    const unsigned char bgra[4] = {point.color.b, point.color.g, point.color.r, point.color.a};
    std::memcpy(colours + 4 * i, bgra, sizeof bgra);
  }
  return PayloadBytes(cloud.width(), cloud.height());
}

}  // namespace MorloGenTL
